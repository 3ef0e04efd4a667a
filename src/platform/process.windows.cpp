#include <windows.h>

#include <utility>

#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/utf8.h"
#include "platform/windows_command_line.h"

namespace vexlo {

namespace {

HANDLE as_handle(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }
std::intptr_t as_native(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

class Handle {
 public:
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return handle_; }
  HANDLE* put() {
    reset();
    return &handle_;
  }
  HANDLE release() { return std::exchange(handle_, nullptr); }
  void reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

std::wstring to_wide(std::string_view text) {
  const std::u16string units = utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

// A pipe whose read end stays ours and whose write end is inheritable, so it can be named
// in the child's handle list. A large buffer lets a chatty child run ahead of the reader.
bool make_pipe(Handle& read_end, Handle& write_end, OsError& error) {
  if (!CreatePipe(read_end.put(), write_end.put(), nullptr, 64 * 1024) ||
      !SetHandleInformation(write_end.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    error = last_os_error("cannot create a pipe");
    return false;
  }
  return true;
}

// Lists the only handles the child inherits: its own pipe ends and standard input.
class InheritList {
 public:
  explicit InheritList(HANDLE* handles, std::size_t count) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    list_ = list;
    ok_ = UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE),
                                    nullptr, nullptr) != 0;
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  ~InheritList() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  bool ok() const { return ok_; }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ok_ = false;
};

}  // namespace

ReadResult PipeReader::read(char* buffer, std::size_t size) noexcept {
  DWORD read = 0;
  const DWORD request = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
  if (ReadFile(as_handle(handle_), buffer, request, &read, nullptr)) return {read, 0};
  const DWORD error = GetLastError();
  // A pipe whose every write end is closed reports itself as broken: that is its end.
  if (error == ERROR_BROKEN_PIPE) return {0, 0};
  return {0, static_cast<int>(error)};
}

void PipeReader::close() noexcept {
  if (handle_ != kInvalid) CloseHandle(as_handle(std::exchange(handle_, kInvalid)));
}

ChildProcess::~ChildProcess() {
  if (handle_ != -1) CloseHandle(as_handle(handle_));
  if (group_ != -1) CloseHandle(as_handle(group_));
}

std::int32_t ChildProcess::wait() noexcept {
  if (handle_ == -1) return -1;
  const HANDLE process = as_handle(handle_);
  DWORD status = 0;
  if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &status)) return -1;
  return static_cast<std::int32_t>(status);
}

void ChildProcess::wait_for_exit() noexcept {
  if (handle_ != -1) WaitForSingleObject(as_handle(handle_), INFINITE);
}

// The job outlives the tool's own process while anything it started lives on; without a
// job (the system refused one) only the tool itself can be reached.
std::optional<OsError> ChildProcess::terminate() noexcept {
  if (group_ != -1 && TerminateJobObject(as_handle(group_), 1)) return std::nullopt;
  if (handle_ != -1 && !TerminateProcess(as_handle(handle_), 1)) return last_os_error("ending the tool");
  return std::nullopt;
}

std::optional<OsError> ChildProcess::kill() noexcept { return terminate(); }

bool ChildProcess::output_held() const {
  if (group_ == -1) return true;  // nothing tells: what holds the pipes is taken to be left behind
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
  if (!QueryInformationJobObject(as_handle(group_), JobObjectBasicAccountingInformation, &info, sizeof info, nullptr))
    return true;
  return info.ActiveProcesses > 0;
}

// The job holds what the tool left behind; ending it closes their ends of the pipes.
void ChildProcess::abandon_output() noexcept { terminate(); }

std::vector<std::int64_t> descendant_processes() { return {}; }

namespace {

// CreateProcessW takes neither a program nor a working directory of MAX_PATH or more
// characters, not even in extended-length form; the short (8.3) name of a long path,
// where the volume keeps them, usually fits.
std::wstring short_enough(const std::filesystem::path& path) {
  const std::wstring& native = path.native();
  if (native.size() < MAX_PATH - 12) return native;
  const std::wstring extended = path_for_system(path).native();
  DWORD n = GetShortPathNameW(extended.c_str(), nullptr, 0);
  if (n == 0) return native;
  std::wstring buffer(n, L'\0');
  n = GetShortPathNameW(extended.c_str(), buffer.data(), n);
  if (n == 0 || n >= buffer.size()) return native;
  buffer.resize(n);
  return without_extended_prefix(buffer);
}

}  // namespace

Result<ChildProcess> spawn_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                   const std::optional<std::filesystem::path>& cwd) {
  OsError error;
  Handle out_read, out_write, err_read, err_write;
  if (!make_pipe(out_read, out_write, error) || !make_pipe(err_read, err_write, error)) return error;

  // A GUI process has no standard input to pass on; the child gets the NUL device so
  // that a read from it ends at once instead of failing.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle null_input;
  *null_input.put() =
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
  if (null_input.get() == INVALID_HANDLE_VALUE) return last_os_error("cannot open the NUL device");

  HANDLE inherited[] = {null_input.get(), out_write.get(), err_write.get()};
  InheritList inherit_list(inherited, 3);
  if (!inherit_list.ok()) return last_os_error("cannot prepare the child process");

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_input.get();
  startup.StartupInfo.hStdOutput = out_write.get();
  startup.StartupInfo.hStdError = err_write.get();
  startup.lpAttributeList = inherit_list.get();

  // CreateProcessW may write into the command line, so it gets a buffer of its own.
  std::wstring command_line = to_wide(windows_command_line(path_display(program), args));
  // The job that Stop terminates. Not kill-on-close: our own end, however it comes, must
  // never end the tool. The child is put into it while still suspended, so that nothing it
  // starts can escape it.
  Handle job;
  *job.put() = CreateJobObjectW(nullptr, nullptr);

  PROCESS_INFORMATION info{};
  const std::wstring program_name = short_enough(program);
  const std::wstring cwd_name = cwd ? short_enough(*cwd) : std::wstring();
  const BOOL started = CreateProcessW(program_name.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                      cwd ? cwd_name.c_str() : nullptr, &startup.StartupInfo, &info);
  if (!started) {
    const DWORD code = GetLastError();
    // Windows reports a bad working directory with a code that names no directory;
    // look at it once the start has failed and say so.
    if (cwd) {
      const DWORD attributes = GetFileAttributesW(path_for_system(*cwd).c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) return last_os_error("working directory " + path_display(*cwd));
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return os_error(ERROR_DIRECTORY, "working directory " + path_display(*cwd));
    }
    return os_error(static_cast<int>(code));
  }
  // A system that refuses the job (an old one, inside a job that forbids nesting) still
  // runs the tool; Stop then reaches the tool alone.
  if (job.get() != nullptr && !AssignProcessToJobObject(job.get(), info.hProcess)) job.reset();
  if (ResumeThread(info.hThread) == static_cast<DWORD>(-1)) {
    const OsError resume_error = last_os_error("cannot start the child process");
    TerminateProcess(info.hProcess, 1);
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return resume_error;
  }
  CloseHandle(info.hThread);
  // Close our copies of the write ends, or the readers never see the end of the streams.
  out_write.reset();
  err_write.reset();
  const HANDLE group = job.release();
  return ChildProcess(as_native(info.hProcess), group ? as_native(group) : -1,
                      PipeReader(as_native(out_read.release())), PipeReader(as_native(err_read.release())));
}

}  // namespace vexlo
