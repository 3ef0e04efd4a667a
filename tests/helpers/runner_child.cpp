// A child process for the runner's tests and benchmark. When VEXLO_CHILD_PID_FILE names a
// file, every copy (grandchildren too) first appends its process id and a line feed to it.
// When VEXLO_CHILD_PLAN is set (the window tests install this program under a tool's name,
// and the program gives it the tool's arguments), its space-separated words are the actions
// and the arguments are ignored; grandchildren do not see it.
// Each argument is one action, done in order:
//   out:TEXT  err:TEXT   write TEXT to stdout / stderr (escapes: \n \r \t \\ \xHH)
//   fill:N               write N 'x' bytes to stdout
//   lines:COUNT:LENGTH[:EVERY]  write COUNT lines of LENGTH bytes each (LF included) to
//                        stdout; with EVERY, every EVERY-th line starts with the byte
//                        0xFC (cp1252 "\u00FC"), so it is not UTF-8
//   both:COUNT           write COUNT numbered lines to each stream, alternating
//   args                 print every later argument as "[arg]" on its own line, then stop
//   cwd                  print the working directory
//   stamp                write "\r<monotonic ns> (50 %)", a progress update without LF
//   sleep:MS             sleep
//   await:PATH           wait until the file PATH (UTF-8) exists, for a test to say when;
//                        exit with 3 after a minute without
//   grandchild:MS:TEXT   start a copy of this program that holds our stdout and stderr,
//                        sleeps MS and then writes TEXT to stdout; do not wait for it
//   flood:TEXT           write TEXT and a LF to stdout for ever, as `yes` does, until a
//                        write fails or something ends us
//   daemon:TEXT          start a copy of this program that leaves our process group and
//                        session (POSIX: setsid(); Windows: it asks to break away from our
//                        job and says on stderr whether it may), holds our stdout and
//                        stderr and writes TEXT and a LF every 50 ms until a write fails;
//                        do not wait for it
//   setsid               (POSIX) a session of our own
//   repeat:MS:TEXT       write TEXT and a LF every MS ms until a write fails
//   in-job               (Windows) say on stdout whether we run in a job: "in job: yes/no"
//   signal               end by SIGTERM (POSIX only)
//   ignore-term          ignore SIGTERM from now on, as later grandchildren do (POSIX only)
//   exit:CODE            exit with CODE (unsigned 32-bit on Windows)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <signal.h>
#include <spawn.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {

void write_all(std::FILE* stream, std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'n') out += '\n';
    else if (c == 'r') out += '\r';
    else if (c == 't') out += '\t';
    else if (c == 'x' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else out += c;
  }
  return out;
}

bool take_prefix(std::string_view& text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  return true;
}

void write_lines(unsigned long count, unsigned long length, unsigned long bad_every) {
  // Whole blocks of lines per write, so the child is never the slow side of a benchmark.
  std::string line(length > 0 ? length - 1 : 0, 'y');
  line += '\n';
  std::string bad = line;
  if (bad.size() > 1) bad[0] = '\xFC';  // cp1252 for "\u00FC", not UTF-8
  const auto nth = [&](unsigned long n) -> const std::string& {
    return bad_every != 0 && n % bad_every == bad_every - 1 ? bad : line;
  };
  unsigned long per_block = length ? (64 * 1024) / length + 1 : 1;
  if (bad_every != 0) per_block = (per_block + bad_every - 1) / bad_every * bad_every;  // the same lines in each
  std::string block;
  for (unsigned long n = 0; n < per_block; ++n) block += nth(n);
  unsigned long written = 0;
  for (; count - written >= per_block; written += per_block) std::fwrite(block.data(), 1, block.size(), stdout);
  for (; written < count; ++written) std::fwrite(nth(written).data(), 1, nth(written).size(), stdout);
  std::fflush(stdout);
}

#ifdef _WIN32
// This program again with `args`, sharing its standard handles; false when it could not start.
bool start_self(const std::string& args, DWORD flags) {
  wchar_t path[32768];
  GetModuleFileNameW(nullptr, path, 32768);
  std::wstring command = L"\"" + std::wstring(path) + L"\" " + std::wstring(args.begin(), args.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(path, command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup, &info))
    return false;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}
#endif

void start_grandchild(const char* self, std::string_view plan) {
  const std::size_t colon = plan.find(':');
  const std::string sleep_arg = "sleep:" + std::string(plan.substr(0, colon));
  const std::string out_arg = "out:" + std::string(colon == std::string_view::npos ? "" : plan.substr(colon + 1));
#ifdef _WIN32
  (void)self;
  if (!start_self(sleep_arg + " \"" + out_arg + "\"", CREATE_NO_WINDOW)) {
    std::fprintf(stderr, "grandchild failed\n");
    std::exit(120);
  }
#else
  char* argv[] = {const_cast<char*>(self), const_cast<char*>(sleep_arg.c_str()), const_cast<char*>(out_arg.c_str()),
                  nullptr};
  pid_t pid;
  if (posix_spawn(&pid, self, nullptr, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "grandchild failed\n");
    std::exit(120);
  }
#endif
}

void start_daemon(const char* self, std::string_view text) {
  const std::string repeat_arg = "repeat:50:" + std::string(text);
#ifdef _WIN32
  (void)self;
  const std::string args = "in-job \"" + repeat_arg + "\"";
  if (start_self(args, CREATE_NO_WINDOW | CREATE_BREAKAWAY_FROM_JOB | DETACHED_PROCESS)) {
    write_all(stderr, "breakaway allowed\n");
  } else {
    write_all(stderr, "breakaway refused\n");
    if (!start_self(args, CREATE_NO_WINDOW)) {
      std::fprintf(stderr, "daemon failed\n");
      std::exit(120);
    }
  }
#else
  char setsid_arg[] = "setsid";
  char* argv[] = {const_cast<char*>(self), setsid_arg, const_cast<char*>(repeat_arg.c_str()), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, self, nullptr, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "daemon failed\n");
    std::exit(120);
  }
#endif
}

}  // namespace

#ifdef _WIN32
// The wide entry point (linked with -municode): the narrow argv would pass every argument
// through the ANSI code page and lose what it cannot show.
int wmain(int argc, wchar_t** wide_argv) {
  // Bytes exactly as given; no LF to CRLF translation.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> utf8_args;
  for (int i = 0; i < argc; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide_argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide_argv[i], -1, arg.data(), size, nullptr, nullptr);
    arg.resize(std::strlen(arg.c_str()));
    utf8_args.push_back(std::move(arg));
  }
  std::vector<char*> utf8_argv;
  for (std::string& arg : utf8_args) utf8_argv.push_back(arg.data());
  utf8_argv.push_back(nullptr);
  char** argv = utf8_argv.data();
#else
int main(int argc, char** argv) {
#endif
  if (const char* pid_file = std::getenv("VEXLO_CHILD_PID_FILE"); pid_file && *pid_file) {
    if (std::FILE* file = std::fopen(pid_file, "ab")) {
#ifdef _WIN32
      std::fprintf(file, "%lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
#else
      std::fprintf(file, "%ld\n", static_cast<long>(getpid()));
#endif
      std::fclose(file);
    }
  }
  std::vector<std::string> plan_words;
  std::vector<char*> plan_argv;
  if (const char* plan = std::getenv("VEXLO_CHILD_PLAN"); plan && *plan) {
    std::string words = plan;
#ifdef _WIN32
    _putenv_s("VEXLO_CHILD_PLAN", "");
#else
    unsetenv("VEXLO_CHILD_PLAN");
#endif
    for (std::size_t start = 0; start < words.size();) {
      const std::size_t end = std::min(words.find(' ', start), words.size());
      if (end > start) plan_words.push_back(words.substr(start, end - start));
      start = end + 1;
    }
    plan_argv.push_back(argv[0]);
    for (std::string& word : plan_words) plan_argv.push_back(word.data());
    plan_argv.push_back(nullptr);
    argv = plan_argv.data();
    argc = static_cast<int>(plan_argv.size()) - 1;
  }
  for (int i = 1; i < argc; ++i) {
    std::string_view action = argv[i];
    if (take_prefix(action, "out:")) {
      write_all(stdout, unescape(action));
    } else if (take_prefix(action, "err:")) {
      write_all(stderr, unescape(action));
    } else if (take_prefix(action, "fill:")) {
      write_all(stdout, std::string(std::strtoul(action.data(), nullptr, 10), 'x'));
    } else if (take_prefix(action, "lines:")) {
      char* rest = nullptr;
      const unsigned long count = std::strtoul(action.data(), &rest, 10);
      const unsigned long length = std::strtoul(rest + 1, &rest, 10);
      write_lines(count, length, *rest == ':' ? std::strtoul(rest + 1, nullptr, 10) : 0);
    } else if (take_prefix(action, "both:")) {
      const unsigned long count = std::strtoul(action.data(), nullptr, 10);
      const std::string padding(90, '.');
      for (unsigned long n = 0; n < count; ++n) {
        write_all(stdout, "out " + std::to_string(n) + " " + padding + "\n");
        write_all(stderr, "err " + std::to_string(n) + " " + padding + "\n");
      }
    } else if (action == "args") {
      for (++i; i < argc; ++i) {
        // Appended piece by piece: GCC 12 at -O3 warns wrongly about "[" + std::string(...).
        std::string line = "[";
        line += argv[i];
        line += "]\n";
        write_all(stdout, line);
      }
    } else if (action == "stamp") {
      // A progress update carrying the monotonic clock, for latency measurements.
      const auto ns =
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count();
      std::string update = "\r";  // appended piece by piece: GCC 12 warns wrongly about "\r" + std::string
      update += std::to_string(ns);
      update += " (50 %)";
      write_all(stdout, update);
    } else if (action == "cwd") {
      write_all(stdout, std::filesystem::current_path().string() + "\n");
    } else if (take_prefix(action, "sleep:")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoul(action.data(), nullptr, 10)));
    } else if (take_prefix(action, "await:")) {
      // A minute at most: a test that failed before saying so must not leave us behind.
      const std::filesystem::path path(std::u8string(action.begin(), action.end()));
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      std::error_code ignored;
      while (!std::filesystem::exists(path, ignored)) {
        if (std::chrono::steady_clock::now() > give_up) {
          write_all(stderr, "await: no " + std::string(action) + "\n");
          return 3;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    } else if (take_prefix(action, "grandchild:")) {
      start_grandchild(argv[0], action);
    } else if (take_prefix(action, "flood:")) {
      std::string chunk;
      while (chunk.size() < 64 * 1024) {
        chunk += action;
        chunk += '\n';
      }
      while (std::fwrite(chunk.data(), 1, chunk.size(), stdout) == chunk.size()) {
      }
      return 0;
    } else if (take_prefix(action, "daemon:")) {
      start_daemon(argv[0], action);
    } else if (action == "setsid") {
#ifndef _WIN32
      setsid();
#endif
    } else if (take_prefix(action, "repeat:")) {
      char* rest = nullptr;
      const unsigned long ms = std::strtoul(action.data(), &rest, 10);
      const std::string line = std::string(rest + 1) + "\n";
#ifndef _WIN32
      signal(SIGPIPE, SIG_DFL);
#endif
      for (;;) {
        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      }
    } else if (action == "in-job") {
#ifdef _WIN32
      BOOL in_job = FALSE;
      IsProcessInJob(GetCurrentProcess(), nullptr, &in_job);
      write_all(stdout, in_job ? "in job: yes\n" : "in job: no\n");
#endif
    } else if (action == "signal") {
#ifndef _WIN32
      raise(SIGTERM);
#endif
      return 121;
    } else if (action == "ignore-term") {
#ifndef _WIN32
      signal(SIGTERM, SIG_IGN);
#endif
    } else if (take_prefix(action, "exit:")) {
      const auto code = static_cast<std::uint32_t>(std::strtoul(action.data(), nullptr, 10));
#ifdef _WIN32
      ExitProcess(code);
#else
      std::exit(static_cast<int>(code));
#endif
    } else {
      std::fprintf(stderr, "runner_child: unknown action %s\n", argv[i]);
      return 125;
    }
  }
  return 0;
}
