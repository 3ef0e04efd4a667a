#include "runner/device_identity.h"

#include <cstddef>

namespace vexlo {
namespace {

// The line without colour codes (ESC [ ... letter), the carriage returns of a redrawn line
// and the spaces around it: some tools colour their chip line, and pad their labels.
std::string plain_text(std::string_view line) {
  const std::size_t cr = line.rfind('\r');
  if (cr != std::string_view::npos && cr + 1 < line.size()) line.remove_prefix(cr + 1);
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      i += 2;
      while (i < line.size() && !((line[i] >= '@' && line[i] <= '~') && line[i] != '[')) ++i;
      continue;
    }
    if (line[i] != '\r') out += line[i];
  }
  const std::size_t b = out.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const std::size_t e = out.find_last_not_of(" \t");
  return out.substr(b, e - b + 1);
}

// What follows `label` at the start of `text`, spaces skipped; none when `text` does not
// start with it or nothing follows.
std::optional<std::string> after(std::string_view text, std::string_view label) {
  if (text.substr(0, label.size()) != label) return std::nullopt;
  text.remove_prefix(label.size());
  const std::size_t b = text.find_first_not_of(" \t");
  if (b == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(b));
}

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Six pairs of hexadecimal digits joined by colons, nothing else.
bool is_mac(std::string_view text) {
  if (text.size() != 17) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i % 3 == 2) {
      if (text[i] != ':') return false;
    } else if (!hex_digit(text[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

void DeviceIdentity::take_line(std::string_view line) {
  // None of the four labels fits in fewer than four bytes.
  if (line.size() < 4) return;
  // Most lines start with none of the labels' letters (progress, stub chatter): those that
  // need no colour codes or carriage returns taken out are refused on their first letter.
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return;
  const char c = line[first];
  if (c != 'S' && c != 'C' && c != 'M' && c != 'H' && c != '\x1b' && line.find('\r') == std::string_view::npos) return;
  const std::string text = plain_text(line);
  if (!port) {
    if (auto rest = after(text, "Serial port ")) {
      // Some versions end the line with a colon before what they say about the port.
      if (!rest->empty() && rest->back() == ':') rest->pop_back();
      if (rest->find(' ') == std::string::npos && !rest->empty()) port = std::move(*rest);
      return;
    }
  }
  if (!chip) {
    if (auto rest = after(text, "Chip is ")) {
      chip = std::move(*rest);
      return;
    }
    if (auto rest = after(text, "Chip type:")) {
      chip = std::move(*rest);
      return;
    }
  }
  if (!mac) {
    if (auto rest = after(text, "MAC:"); rest && is_mac(*rest)) {
      mac = std::move(*rest);
      return;
    }
  }
  if (text == "Hash of data verified.") verified = true;
}

}  // namespace vexlo
