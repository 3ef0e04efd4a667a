#include "desktop/taskbar.h"

namespace vexlo {

struct Taskbar::Impl {};

Taskbar::Taskbar() = default;
Taskbar::~Taskbar() = default;
void Taskbar::show(std::optional<int> percent) { shown_ = percent; }
void Taskbar::job_ended(bool) {
  if (attention_) attention_();
}
void Taskbar::job_started() {}

}  // namespace vexlo
