#include <windows.h>

#include <utility>

#include "desktop/ending_sound.h"

namespace vexlo {

static_assert(kBeepInformation == MB_ICONINFORMATION && kBeepError == MB_ICONERROR);

struct SystemSounds::Library {};

SystemSounds::SystemSounds(std::function<void()> bell, std::string library)
    : bell_(std::move(bell)), library_name_(std::move(library)) {}
SystemSounds::~SystemSounds() = default;
bool SystemSounds::open_library() { return false; }

void SystemSounds::play(EndingSound sound) {
  // Asynchronous: the sound is queued and this returns at once.
  last_via_ = MessageBeep(message_beep_type(sound)) ? Via::MessageBeep : Via::Nothing;
}

}  // namespace vexlo
