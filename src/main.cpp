// Vexlo Tool: one window that flashes, uploads to and reads back a Vexlo device through
// the command-line tools shipped beside it. Takes no arguments and keeps no state.
#include <cstdio>
#include <memory>

#include "app/app.h"
#include "platform/exe_path.h"
#include "platform/single_instance.h"
#include "window_shell.h"

int main() {
  // One window per distribution folder: a second start brings the first one up instead.
  vexlo::SingleInstance::Claim claim;
  const auto instance = vexlo::SingleInstance::claim(vexlo::exe_dir(), claim);
  if (claim == vexlo::SingleInstance::Claim::Raised) return 0;
  vexlo::WindowOptions options{"Vexlo Tool", "Vexlo Tool"};
  options.instance = instance.get();
  if (auto error = vexlo::run_window(options, [] { return std::make_unique<vexlo::ToolApp>(); })) {
    std::fprintf(stderr, "Error: %s\n", error->c_str());
    return 1;
  }
  return 0;
}
