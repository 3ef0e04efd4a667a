// Stands in for a flashing tool in the tests that close the window while a job runs. Its
// arguments are ignored. In the folder named by VEXLO_LATE_WRITER_DIR it:
//   1. appends "started" to record.txt and writes one line to stdout;
//   2. waits (up to 120 s) until a file named "go" appears there;
//   3. writes 256 KB to stdout, then 256 KB to stderr (each more than a pipe holds, so a
//      reader must be there), appending "stdout ok N" / "stdout failed <code>" and the same
//      for stderr to record.txt;
//   4. appends "done" and exits with 0.
// A tool that a broken pipe kills (SIGPIPE) never gets to write "done".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <cerrno>
#endif

namespace {

std::filesystem::path g_dir;

void record(const std::string& line) {
  std::FILE* file = std::fopen((g_dir / "record.txt").string().c_str(), "ab");
  if (!file) std::exit(3);
  std::fprintf(file, "%s\n", line.c_str());
  std::fclose(file);
}

// Writes all of `bytes` to standard output (1) or standard error (2); 0, or the system's
// error code of the first failed write.
long write_stream(int stream, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
#ifdef _WIN32
    DWORD written = 0;
    HANDLE handle = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (!WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr))
      return static_cast<long>(GetLastError());
#else
    const ssize_t written = ::write(stream, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
#endif
    done += static_cast<std::size_t>(written);
  }
  return 0;
}

void write_and_record(int stream, const char* name) {
  std::string bytes;
  for (int n = 0; bytes.size() < 256 * 1024; ++n)
    bytes += std::string(name) + " line " + std::to_string(n) + " " + std::string(80, '.') + "\n";
  const long error = write_stream(stream, bytes);
  record(std::string(name) + (error == 0 ? " ok " + std::to_string(bytes.size()) : " failed " + std::to_string(error)));
}

#ifdef _WIN32
// A crash of this stand-in must not pass for a fault of the program that started it: it
// says so in the record and ends, instead of waiting for a debugger.
LONG WINAPI record_crash(EXCEPTION_POINTERS* info) {
  char line[96];
  std::snprintf(line, sizeof line, "crashed: code 0x%08lx at %p",
                static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
                info->ExceptionRecord->ExceptionAddress);
  record(line);
  ExitProcess(9);
}
#endif

}  // namespace

int main() {
  const char* dir = std::getenv("VEXLO_LATE_WRITER_DIR");
  if (!dir) return 2;
  g_dir = dir;
#ifdef _WIN32
  SetUnhandledExceptionFilter(record_crash);
#endif
  record("started");
  if (write_stream(1, "late_writer started, waiting for go\n") != 0) record("first line failed");

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!std::filesystem::exists(g_dir / "go")) {
    if (std::chrono::steady_clock::now() > deadline) {
      record("no go");
      return 4;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  record("writing");
  write_and_record(1, "stdout");
  write_and_record(2, "stderr");
  record("done");
  return 0;
}
