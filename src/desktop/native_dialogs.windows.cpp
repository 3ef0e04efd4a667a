// Windows' common item dialog (IFileOpenDialog) for both the folder picker and the file
// dialog, owned by the program's window so that it is modal to it.
#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>

#include "desktop/native_dialogs.h"
#include "platform/os_error.h"
#include "platform/utf8.h"

namespace vexlo {
namespace {

// Releases a COM interface when it goes out of scope.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p_) p_->Release();
  }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  T** put() { return &p_; }

 private:
  T* p_ = nullptr;
};

// "<message> (HRESULT 0x80070002)"; the message is the system's when it has one.
std::string hresult_text(HRESULT hr) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "HRESULT 0x%08lX", static_cast<unsigned long>(hr));
  // An HRESULT made from a Win32 error has that error's text; FormatMessage knows most others too.
  const DWORD code = HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : static_cast<DWORD>(hr);
  std::string message = os_error_message(static_cast<int>(code));
  return message + " (" + hex + ")";
}

std::wstring to_wide(const std::string& utf8) {
  const std::u16string units = utf8_to_utf16(utf8);
  return std::wstring(units.begin(), units.end());
}

class WindowsDialogs final : public NativeDialogs {
 public:
  WindowsDialogs() = default;
  WindowsDialogs(const WindowsDialogs&) = delete;
  WindowsDialogs& operator=(const WindowsDialogs&) = delete;

  ~WindowsDialogs() override {
    // COM is per thread: undo our initialisation only on the thread that made it.
    if (com_initialised_ && GetCurrentThreadId() == com_thread_) CoUninitialize();
  }

  DialogResult pick_folder(const std::string& title, const std::filesystem::path& folder) override {
    return run("Cannot open the folder picker: ", title, FOS_PICKFOLDERS, folder, nullptr);
  }

  DialogResult open_file(const std::string& title, const DialogFilter& filter,
                         const std::filesystem::path& folder) override {
    return run("Cannot open the file dialog: ", title, FOS_FILEMUSTEXIST, folder, &filter);
  }

  DialogResult save_file(const std::string& title, const std::string& file_name, const DialogFilter& filter,
                         const std::filesystem::path& folder) override {
    return run("Cannot open the save dialog: ", title, FOS_OVERWRITEPROMPT, folder, &filter, &file_name);
  }

 private:
  DialogResult run(const char* failure_prefix, const std::string& title, FILEOPENDIALOGOPTIONS extra,
                   const std::filesystem::path& folder, const DialogFilter* filter,
                   const std::string* file_name = nullptr) {
    DialogResult result;
    const auto fail = [&](const char* step, HRESULT hr) {
      // An HRESULT is no GetLastError() code, so it stays in the message, in the form it is
      // looked up by, rather than becoming the error's code.
      result.failure = OsError{failure_prefix + std::string(step), 0, hresult_text(hr)};
      return result;
    };
    if (!com_tried_) {
      // At the first dialog, on the UI thread that shows them all. The shell's dialogs
      // need a single-threaded apartment; one already set up in another mode
      // (RPC_E_CHANGED_MODE) still lets them run, and then there is nothing of ours to undo.
      com_tried_ = true;
      com_thread_ = GetCurrentThreadId();
      const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      com_initialised_ = SUCCEEDED(init);
      if (FAILED(init) && init != RPC_E_CHANGED_MODE) com_error_ = init;
    }
    if (com_error_ != S_OK) return fail("COM could not be initialised", com_error_);

    // Both kinds share IFileDialog, which is all that is used here.
    ComPtr<IFileDialog> dialog;
    HRESULT hr =
        CoCreateInstance(file_name ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                         file_name ? IID_IFileSaveDialog : IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.put()));
    if (FAILED(hr)) return fail("the system has no file dialog", hr);

    FILEOPENDIALOGOPTIONS options = 0;
    if (FAILED(hr = dialog->GetOptions(&options))) return fail("dialog options", hr);
    if (FAILED(hr = dialog->SetOptions(options | extra | FOS_FORCEFILESYSTEM))) return fail("dialog options", hr);
    if (FAILED(hr = dialog->SetTitle(to_wide(title).c_str()))) return fail("dialog title", hr);
    if (filter) {
      const std::wstring name = to_wide(filter->name);
      // The dialog compares names without regard to letter case: "*.json" also shows A.JSON.
      const std::wstring pattern = L"*." + to_wide(filter->extension);
      const COMDLG_FILTERSPEC spec{name.c_str(), pattern.c_str()};
      if (FAILED(hr = dialog->SetFileTypes(1, &spec))) return fail("file types", hr);
      if (file_name && FAILED(hr = dialog->SetDefaultExtension(to_wide(filter->extension).c_str())))
        return fail("file types", hr);
    }
    if (file_name && FAILED(hr = dialog->SetFileName(to_wide(*file_name).c_str()))) return fail("file name", hr);
    // The folder shown when the system remembers none for the program's dialogs. A folder
    // the shell cannot name (gone meanwhile) leaves the dialog where it would open anyway.
    if (!folder.empty()) {
      ComPtr<IShellItem> start;
      if (SUCCEEDED(SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(start.put()))))
        if (FAILED(hr = dialog->SetDefaultFolder(start.get()))) return fail("starting folder", hr);
    }

    // The program's own window, active on this (the UI) thread: it stays disabled while
    // the dialog is open.
    hr = dialog->Show(GetActiveWindow());
    if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return result;
    if (FAILED(hr)) return fail("the dialog failed", hr);

    ComPtr<IShellItem> item;
    if (FAILED(hr = dialog->GetResult(item.put()))) return fail("no result", hr);
    PWSTR path = nullptr;
    if (FAILED(hr = item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return fail("the chosen item has no path", hr);
    result.path = std::filesystem::path(path);
    CoTaskMemFree(path);
    return result;
  }

  bool com_tried_ = false;
  bool com_initialised_ = false;
  DWORD com_thread_ = 0;
  HRESULT com_error_ = S_OK;
};

}  // namespace

std::unique_ptr<NativeDialogs> make_native_dialogs() { return std::make_unique<WindowsDialogs>(); }

}  // namespace vexlo
