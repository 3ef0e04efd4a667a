// What the command runner tells the frame loop. Every text is valid UTF-8; output
// lines carry no line feed.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace vexlo {

struct Info { std::string text; };
struct Stdout { std::string text; };
struct Stderr { std::string text; };
struct Exited {
  std::string label;
  std::int32_t code = -1;
};

using RunnerEvent = std::variant<Info, Stdout, Stderr, Exited>;

}  // namespace vexlo
