// What the frame tells the focus order when a new frame starts: the parts of src/ui share it,
// nothing outside does.
#pragma once

namespace vexlo::ui {

// A new frame: the stops the last one recorded are the ones its keys act on.
void start_focus_stops();

}  // namespace vexlo::ui
