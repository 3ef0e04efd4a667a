// libcanberra, opened with dlopen at the first sound: its few functions are declared here
// as the library's ABI has them, so that neither its headers nor the library itself are
// needed to build or to start.
#include <dlfcn.h>

#include <cstdint>
#include <utility>

#include "desktop/ending_sound.h"

namespace vexlo {

struct SystemSounds::Library {
  void* handle = nullptr;
  void* context = nullptr;
  int (*destroy)(void*) = nullptr;
  int (*play)(void*, std::uint32_t, ...) = nullptr;
};

SystemSounds::SystemSounds(std::function<void()> bell, std::string library)
    : bell_(std::move(bell)), library_name_(std::move(library)) {}

SystemSounds::~SystemSounds() {
  if (!library_) return;
  if (library_->context) library_->destroy(library_->context);
  // The library stays loaded: its sound server connection may have threads of its own.
  delete library_;
}

bool SystemSounds::open_library() {
  if (tried_) return library_ != nullptr;
  tried_ = true;
  void* handle = dlopen(library_name_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return false;
  auto lib = new Library;
  lib->handle = handle;
  auto create = reinterpret_cast<int (*)(void**)>(dlsym(handle, "ca_context_create"));
  lib->destroy = reinterpret_cast<int (*)(void*)>(dlsym(handle, "ca_context_destroy"));
  lib->play = reinterpret_cast<int (*)(void*, std::uint32_t, ...)>(dlsym(handle, "ca_context_play"));
  if (!create || !lib->destroy || !lib->play || create(&lib->context) != 0 || !lib->context) {
    delete lib;
    return false;
  }
  library_ = lib;
  return true;
}

void SystemSounds::play(EndingSound sound) {
  // The library plays on a thread of its own and returns at once; it fails when there
  // is no sound server or the theme has no such sound, and then the bell rings.
  if (open_library() && library_->play(library_->context, 0, "event.id", freedesktop_event_id(sound),
                                       "event.description", sound == EndingSound::Passed ? "Job passed" : "Job failed",
                                       static_cast<const char*>(nullptr)) == 0) {
    last_via_ = Via::Library;
    return;
  }
  last_via_ = bell_ ? Via::Bell : Via::Nothing;
  if (bell_) bell_();
}

}  // namespace vexlo
