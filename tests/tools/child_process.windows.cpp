/*
 * Starts a program with CreateProcessW, which takes one command line instead of an argument array,
 * so the arguments are first quoted and joined in a way the child's runtime can split again. Both
 * output streams arrive through inheritable pipes: a helper thread drains stderr while the calling
 * thread drains stdout. The process handle is waited on after both drains end, so a full pipe does
 * not hold the child up.
 */
#include "tools/child_process.h"

#include <windows.h>

#include <cstdlib>
#include <optional>
#include <thread>

namespace vexlo::test {

namespace {

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  // The first call only measures: with a null buffer it returns the number of UTF-16 units, which
  // sizes the string the second call fills.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// The quoting that CommandLineToArgvW and the C runtime undo: backslashes are literal
// except before a quote, where they and the quote are escaped.
void append_quoted(std::wstring& cmd, const std::wstring& arg) {
  // An empty argument has to go through the quoting below, since without its quotes it would
  // vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    cmd += arg;
    return;
  }
  cmd += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes 1 * 2 + 1 = 3: two stand for the literal backslash and
    // the third escapes the quote.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    cmd.append(backslashes, L'\\');
    backslashes = 0;
    cmd += c;
  }
  // Trailing backslashes are doubled because the closing quote follows them; a single one would
  // escape that quote and run into the next argument.
  cmd.append(backslashes * 2, L'\\');
  cmd += L'"';
}

std::string last_error_text() { return "Windows error " + std::to_string(GetLastError()); }

}  // namespace

ChildResult run_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd) {
  ChildResult r;
  std::wstring cmd;
  append_quoted(cmd, program.wstring());
  for (const auto& a : args) {
    cmd += L' ';
    append_quoted(cmd, widen(a));
  }

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0) || !CreatePipe(&err_read, &err_write, &inherit, 0)) {
    r.spawn_error = last_error_text();
    return r;
  }
  // The security attributes made both ends of the pipe inheritable; the child is meant to get the
  // write ends only.
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  HANDLE null_in =
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = null_in;
  si.hStdOutput = out_write;
  si.hStdError = err_write;
  PROCESS_INFORMATION pi{};
  std::wstring dir = cwd.wstring();
  BOOL ok = CreateProcessW(program.wstring().c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                           dir.c_str(), &si, &pi);
  // Close our copies of the write ends, or the reads never see end of stream.
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (null_in != INVALID_HANDLE_VALUE) CloseHandle(null_in);
  if (!ok) {
    r.spawn_error = last_error_text();
    CloseHandle(out_read);
    CloseHandle(err_read);
    return r;
  }
  CloseHandle(pi.hThread);

  std::optional<std::chrono::steady_clock::time_point> first_output;
  auto drain = [&](HANDLE h, std::string& sink, bool watch_first) {
    char buf[8192];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) {
      if (watch_first && !first_output) first_output = std::chrono::steady_clock::now();
      sink.append(buf, n);
    }
    CloseHandle(h);
  };
  // Reading the pipes one after the other could deadlock once the child fills the unread one. The
  // helper passes false for watch_first, so first_output is touched by this thread alone and needs
  // no lock.
  std::thread err_reader(drain, err_read, std::ref(r.err), false);
  drain(out_read, r.out, true);
  err_reader.join();
  if (first_output) r.streamed_for = std::chrono::steady_clock::now() - *first_output;

  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  r.exit_code = GetExitCodeProcess(pi.hProcess, &code) ? static_cast<int>(code) : -1;
  CloseHandle(pi.hProcess);
  return r;
}

}  // namespace vexlo::test
