// The system's sound for a job's end: which sound for which ending, the sound library
// opened only at the first sound, the bell where it is missing or cannot play, and the
// status bar's "Sound" through the window.
#include "desktop/ending_sound.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/app.h"
#include "support/ui_harness.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace vexlo {
namespace {

TEST(EndingSounds, EachEndingHasItsSystemSound) {
  EXPECT_STREQ(freedesktop_event_id(EndingSound::Passed), "complete");
  EXPECT_STREQ(freedesktop_event_id(EndingSound::Failed), "dialog-error");
  EXPECT_EQ(message_beep_type(EndingSound::Passed), 0x40u) << "MB_ICONINFORMATION";
  EXPECT_EQ(message_beep_type(EndingSound::Failed), 0x10u) << "MB_ICONERROR";
}

#ifdef _WIN32
TEST(EndingSounds, WindowsPlaysThroughMessageBeep) {
  SystemSounds sounds;
  sounds.play(EndingSound::Failed);
  EXPECT_EQ(sounds.last_via(), SystemSounds::Via::MessageBeep);
}
#else
bool mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(name) != std::string::npos) return true;
  return false;
}

template <typename F>
F fake(const char* name) {
  void* handle = dlopen(VEXLO_FAKE_CANBERRA, RTLD_NOW | RTLD_NOLOAD);
  return handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
}

TEST(EndingSounds, LibraryOpenedAtTheFirstSoundPlaysEachEndingsEvent) {
  int bells = 0;
  SystemSounds sounds([&] { ++bells; }, VEXLO_FAKE_CANBERRA);
  EXPECT_FALSE(mapped("fake_canberra")) << "nothing loaded before a sound is wanted";
  sounds.play(EndingSound::Passed);
  ASSERT_TRUE(mapped("fake_canberra"));
  const auto last_event = fake<const char* (*)()>("fake_canberra_last_event");
  const auto set_fail = fake<void (*)(int)>("fake_canberra_fail");
  ASSERT_TRUE(last_event && set_fail);
  EXPECT_STREQ(last_event(), "complete");
  EXPECT_EQ(sounds.last_via(), SystemSounds::Via::Library);
  sounds.play(EndingSound::Failed);
  EXPECT_STREQ(last_event(), "dialog-error");
  EXPECT_EQ(bells, 0);

  // No sound server (or no such sound in the theme): the bell instead.
  set_fail(1);
  sounds.play(EndingSound::Failed);
  EXPECT_EQ(sounds.last_via(), SystemSounds::Via::Bell);
  EXPECT_EQ(bells, 1);
  set_fail(0);
}

TEST(EndingSounds, WithoutTheLibraryTheBellRings) {
  for (const char* library : {"libvexlo-no-such-sound-library.so.0", "libm.so.6" /* loads, but no such functions */}) {
    SCOPED_TRACE(library);
    int bells = 0;
    SystemSounds sounds([&] { ++bells; }, library);
    sounds.play(EndingSound::Passed);
    sounds.play(EndingSound::Failed);
    EXPECT_EQ(bells, 2);
    EXPECT_EQ(sounds.last_via(), SystemSounds::Via::Bell);
  }
}

// Through the window: each ending's sound, none with "Sound" off, and the request for
// attention at every end.
TEST(EndingSounds, StatusBarToggleAndEachEndingThroughTheWindow) {
  testing::UiHarness h;
  ToolApp app;
  int bells = 0, attention = 0;
  app.endings.sounds = std::make_unique<SystemSounds>([&] { ++bells; }, VEXLO_FAKE_CANBERRA);
  app.taskbar.set_attention_request([&] { ++attention; });
  const auto frame = [&] { h.frame([&](ui::Frame& f) { app.update(f); }); };
  frame();
  ASSERT_NE(h.find("Sound"), nullptr);
  EXPECT_TRUE(app.endings.sound_on) << "on at every start";
  EXPECT_LT(h.find("Sound")->max.x, h.find("Clear log")->min.x);
  EXPECT_NEAR(h.find("Sound")->center().y, h.find("Clear log")->center().y, 3.0f);

  // Opened here too (the same copy the window opens), to read what it was asked.
  ASSERT_NE(dlopen(VEXLO_FAKE_CANBERRA, RTLD_NOW), nullptr);
  const auto plays = fake<int (*)()>("fake_canberra_plays");
  const auto last_event = fake<const char* (*)()>("fake_canberra_last_event");
  ASSERT_TRUE(plays && last_event);
  const struct {
    int code;
    const char* event;
  } endings[] = {{0, "complete"}, {2, "dialog-error"}, {-1, "dialog-error"}, {0, "complete"}};
  for (const auto& e : endings) {
    SCOPED_TRACE(e.code);
    const int before = plays();
    ASSERT_TRUE(app.runner.tx.send(Exited{"update_firmware.exe", e.code}));
    frame();
    EXPECT_EQ(plays(), before + 1);
    EXPECT_STREQ(last_event(), e.event);
  }
  EXPECT_EQ(attention, 4);

  ASSERT_TRUE(h.click_item("Sound", [&](ui::Frame& f) { app.update(f); }));
  EXPECT_FALSE(app.endings.sound_on);
  const int before = plays();
  ASSERT_TRUE(app.runner.tx.send(Exited{"update_firmware.exe", 1}));
  frame();
  EXPECT_EQ(plays(), before) << "switched off: no sound";
  EXPECT_EQ(bells, 0);
  EXPECT_EQ(attention, 5) << "the window still asks for attention";
}
#endif

}  // namespace
}  // namespace vexlo
