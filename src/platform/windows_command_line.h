// The command line CreateProcessW needs, built from an argv vector. Pure, so it is compiled
// and tested on every platform.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

// `program` and `args` joined by spaces, each quoted so that the C runtime's parser (and
// CommandLineToArgvW) gives back exactly these strings. The program is only wrapped in
// quotes when needed: argv[0] is parsed without backslash escapes, and a Windows path cannot
// contain a quote.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args);

// One argument quoted for the C runtime's parser: unchanged unless it is empty or contains
// a space, tab, line feed, vertical tab or quote.
void append_windows_argument(std::string& command_line, std::string_view arg);

}  // namespace vexlo
