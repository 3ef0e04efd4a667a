// A stand-in for the sound library, for the tests of its lazy use: the three functions the
// program takes from it, recording what was asked. There is no sound card here to play to.
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

namespace {
std::string g_last_event;
int g_plays = 0;
int g_fail = 0;
int g_context;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) int ca_context_create(void** context) {
  *context = &g_context;
  return 0;
}

__attribute__((visibility("default"))) int ca_context_destroy(void*) { return 0; }

// Properties come as name, value pairs up to a null name; a failing server answers -1.
__attribute__((visibility("default"))) int ca_context_play(void*, std::uint32_t id, ...) {
  va_list args;
  va_start(args, id);
  for (;;) {
    const char* name = va_arg(args, const char*);
    if (!name) break;
    const char* value = va_arg(args, const char*);
    if (std::strcmp(name, "event.id") == 0) g_last_event = value ? value : "";
  }
  va_end(args);
  if (g_fail) return -1;
  ++g_plays;
  return 0;
}

__attribute__((visibility("default"))) const char* fake_canberra_last_event() { return g_last_event.c_str(); }
__attribute__((visibility("default"))) int fake_canberra_plays() { return g_plays; }
__attribute__((visibility("default"))) void fake_canberra_fail(int fail) { g_fail = fail; }
}
