// The taskbar button under a real window of this thread (Windows, and Wine here).
#include "desktop/taskbar.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace vexlo {
namespace {

TEST(Taskbar, ProgressAndFlashReachTheSystemsTaskbar) {
  Taskbar taskbar;
  taskbar.show(10);
  EXPECT_FALSE(taskbar.last_call_succeeded()) << "no window of ours yet: nothing to show it on";

  WNDCLASSW cls{};
  cls.lpfnWndProc = DefWindowProcW;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = L"VexloTaskbarTest";
  ASSERT_NE(RegisterClassW(&cls), 0);
  HWND hwnd = CreateWindowExW(0, cls.lpszClassName, L"Vexlo taskbar test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                              nullptr, cls.hInstance, nullptr);
  ASSERT_NE(hwnd, nullptr);
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);

  taskbar.show(42);
  EXPECT_TRUE(taskbar.last_call_succeeded());
  taskbar.show(std::nullopt);
  EXPECT_TRUE(taskbar.last_call_succeeded());
  taskbar.job_ended(false);
  EXPECT_TRUE(taskbar.last_call_succeeded());
  EXPECT_FALSE(taskbar.error_shown());

  // A failure: red, and it stays red while nothing runs; the next job takes it away.
  taskbar.job_ended(true);
  EXPECT_TRUE(taskbar.last_call_succeeded());
  EXPECT_TRUE(taskbar.error_shown());
  taskbar.show(std::nullopt);
  EXPECT_TRUE(taskbar.error_shown());
  taskbar.job_started();
  EXPECT_TRUE(taskbar.last_call_succeeded());
  EXPECT_FALSE(taskbar.error_shown());
  // ... or its first percentage does.
  taskbar.job_ended(true);
  taskbar.show(7);
  EXPECT_TRUE(taskbar.last_call_succeeded());
  EXPECT_FALSE(taskbar.error_shown());
  DestroyWindow(hwnd);
}

}  // namespace
}  // namespace vexlo
