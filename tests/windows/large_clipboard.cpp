// A large copy reaches the Windows clipboard whole: the program sets no limit of its own
// there, so 50 MB of log text (CRLF line ends and letters beyond ASCII) put on it through
// GLFW, as the log's Copy does, is read back from the clipboard by the system's own calls.
#include <windows.h>

#include <GLFW/glfw3.h>

#include <cstdio>
#include <string>

namespace {

// The clipboard's Unicode text in UTF-8, as another program pasting it gets it.
std::string clipboard_text() {
  std::string out;
  if (!OpenClipboard(nullptr)) return out;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
      const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
      if (bytes > 1) {
        out.resize(static_cast<std::size_t>(bytes));
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), bytes, nullptr, nullptr);
        out.pop_back();  // the terminating NUL
      }
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return out;
}

}  // namespace

int main() {
  if (!glfwInit()) {
    std::fprintf(stderr, "FAIL: no window system\n");
    return 1;
  }
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(64, 64, "large clipboard", nullptr, nullptr);
  if (!window) {
    std::fprintf(stderr, "FAIL: no window\n");
    return 1;
  }
  const std::string line = "Writing at 0x0001a000... (42 %) C:\\Users\\J\xC3\xBCrgen \xE2\x82\xAC\r\n";
  std::string text;
  while (text.size() < 50'000'000) text += line;
  glfwSetClipboardString(window, text.c_str());
  const std::string back = clipboard_text();
  std::printf("copied %zu bytes, read back %zu\n", text.size(), back.size());
  glfwDestroyWindow(window);
  glfwTerminate();
  if (back != text) {
    std::fprintf(stderr, "FAIL: the clipboard does not hold the text copied\n");
    return 1;
  }
  std::printf("PASS\n");
  return 0;
}
