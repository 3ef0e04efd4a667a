#include "desktop/ending_sound.h"

namespace vexlo {

const char* freedesktop_event_id(EndingSound sound) {
  return sound == EndingSound::Passed ? "complete" : "dialog-error";
}

unsigned message_beep_type(EndingSound sound) { return sound == EndingSound::Passed ? kBeepInformation : kBeepError; }

}  // namespace vexlo
