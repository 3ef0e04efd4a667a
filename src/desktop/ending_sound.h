// The system's own sounds for a job that passed and one that failed: on Windows the
// information and the error sound (MessageBeep); elsewhere the freedesktop sound theme's
// "complete" and "dialog-error" through libcanberra, opened when first needed (the program
// needs no sound library to start), and the X bell where that library or its sound
// server is missing.
#pragma once

#include <functional>
#include <string>

namespace vexlo {

enum class EndingSound { Passed, Failed };

// The sound theme's event name for each ending, as desktop sound themes name their files.
const char* freedesktop_event_id(EndingSound sound);
// MessageBeep's type for each: MB_ICONINFORMATION and MB_ICONERROR.
inline constexpr unsigned kBeepInformation = 0x40;
inline constexpr unsigned kBeepError = 0x10;
unsigned message_beep_type(EndingSound sound);

class SystemSounds {
 public:
  // `bell` rings the display's bell (the fallback); `library` is the sound library's file
  // name, for tests.
  explicit SystemSounds(std::function<void()> bell = {}, std::string library = "libcanberra.so.0");
  ~SystemSounds();
  SystemSounds(const SystemSounds&) = delete;
  SystemSounds& operator=(const SystemSounds&) = delete;

  void play(EndingSound sound);

  // How the last play went out (for tests).
  enum class Via { Nothing, Library, Bell, MessageBeep };
  Via last_via() const { return last_via_; }

 private:
  struct Library;
  bool open_library();  // once; false when it cannot be used

  std::function<void()> bell_;
  std::string library_name_;
  bool tried_ = false;
  Library* library_ = nullptr;
  Via last_via_ = Via::Nothing;
};

}  // namespace vexlo
