// Vexlo Tool: one window that flashes, uploads to and reads back a Vexlo device through
// the command-line tools shipped beside it. Takes no arguments and keeps no state.
#include <cstdio>
#include <memory>

#include "app/app.h"
#include "shell/window_shell.h"

int main() {
  const vexlo::WindowOptions options{"Vexlo Tool", "Vexlo Tool"};
  if (auto error = vexlo::run_window(options, [] { return std::make_unique<vexlo::ToolApp>(); })) {
    std::fprintf(stderr, "Error: %s\n", error->c_str());
    return 1;
  }
  return 0;
}
