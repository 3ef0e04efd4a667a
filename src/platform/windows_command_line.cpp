#include "platform/windows_command_line.h"

namespace vexlo {

namespace {
bool needs_quotes(std::string_view text) {
  return text.empty() || text.find_first_of(" \t\n\v\"") != std::string_view::npos;
}
}  // namespace

void append_windows_argument(std::string& out, std::string_view arg) {
  if (!needs_quotes(arg)) {
    out += arg;
    return;
  }
  out += '"';
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == '\\') {
      ++backslashes;
      ++i;
    }
    if (i == arg.size()) {
      // Doubled, so the closing quote we add stays a quote.
      out.append(backslashes * 2, '\\');
      break;
    }
    if (arg[i] == '"') {
      // Each backslash before a quote is escaped, then the quote itself.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      // Backslashes not followed by a quote are taken literally.
      out.append(backslashes, '\\');
    }
    out += arg[i];
  }
  out += '"';
}

std::string windows_command_line(std::string_view program, const std::vector<std::string>& args) {
  std::string out;
  if (needs_quotes(program)) {
    out += '"';
    out += program;
    out += '"';
  } else {
    out += program;
  }
  for (const std::string& arg : args) {
    out += ' ';
    append_windows_argument(out, arg);
  }
  return out;
}

}  // namespace vexlo
