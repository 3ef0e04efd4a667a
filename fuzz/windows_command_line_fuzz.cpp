// libFuzzer target for the Windows command-line quoting: for any program name and any
// arguments, the line windows_command_line builds, split again by the parsing rules
// Microsoft documents, gives back exactly that program and those arguments. The rules are
// written out here twice, for the C runtime's argv (where "" inside quotes is a literal quote
// and the quotes stay open) and for CommandLineToArgvW (where it closes them): a line that
// depends on that difference fails too.
//
// Input: NUL-separated fields, the program first. A program cannot contain a quote (no
// Windows path does), so quotes are taken out of it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows_command_line.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

enum class Rules { CRuntime, CommandLineToArgvW };

std::vector<std::string> split(std::string_view line, Rules rules) {
  std::vector<std::string> argv;
  std::size_t i = 0;
  // argv[0]: quotes only switch blanks on and off; backslashes are plain characters.
  {
    std::string program;
    bool quoted = false;
    for (; i < line.size() && (quoted || !is_blank(line[i])); ++i) {
      if (line[i] == '"') quoted = !quoted;
      else program += line[i];
    }
    argv.push_back(program);
  }
  for (;;) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || !is_blank(line[i]))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        // 2n backslashes and a quote: n backslashes and a delimiter; 2n+1: n and a quote.
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          ++i;
          if (rules == Rules::CommandLineToArgvW) quoted = false;
        } else {
          quoted = !quoted;
        }
        ++i;
        continue;
      }
      arg.append(backslashes, '\\');
      if (i < line.size() && (quoted || !is_blank(line[i]))) arg += line[i++];
    }
    argv.push_back(arg);
  }
  return argv;
}

[[noreturn]] void fail(const char* rules, const std::string& line, const std::vector<std::string>& want,
                       const std::vector<std::string>& got) {
  std::fprintf(stderr, "%s: the line splits into %zu arguments, %zu were given\nline: [%s]\n", rules, got.size(),
               want.size(), line.c_str());
  for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i)
    std::fprintf(stderr, "  %zu: given [%s] got [%s]\n", i, i < want.size() ? want[i].c_str() : "-",
                 i < got.size() ? got[i].c_str() : "-");
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> fields;
  for (std::size_t start = 0;;) {
    const std::size_t nul = input.find('\0', start);
    fields.emplace_back(input.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  std::string program;
  for (char c : fields[0])
    if (c != '"') program += c;
  const std::vector<std::string> args(fields.begin() + 1, fields.end());

  const std::string line = vexlo::windows_command_line(program, args);
  std::vector<std::string> want = {program};
  want.insert(want.end(), args.begin(), args.end());
  if (auto got = split(line, Rules::CRuntime); got != want) fail("C runtime", line, want, got);
  if (auto got = split(line, Rules::CommandLineToArgvW); got != want) fail("CommandLineToArgvW", line, want, got);
  return 0;
}
