// What the command runner tells the frame loop. Every text is valid UTF-8; output
// lines carry no line feed.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace vexlo {

struct Info {
  std::string text;
  bool operator==(const Info&) const = default;
};
struct Stdout {
  std::string text;
  bool operator==(const Stdout&) const = default;
};
struct Stderr {
  std::string text;
  bool operator==(const Stderr&) const = default;
};
struct Exited {
  std::string label;
  std::int32_t code = -1;
  bool operator==(const Exited&) const = default;
};

using RunnerEvent = std::variant<Info, Stdout, Stderr, Exited>;

// The line of a Stdout or Stderr event; nullptr for the others.
inline std::string* output_text(RunnerEvent& event) {
  if (auto* out = std::get_if<Stdout>(&event)) return &out->text;
  if (auto* err = std::get_if<Stderr>(&event)) return &err->text;
  return nullptr;
}

}  // namespace vexlo
