#include "platform/single_instance.h"

#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <system_error>
#include <type_traits>

namespace vexlo {

std::string instance_key(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::weakly_canonical(folder, ec);
  if (ec) full = std::filesystem::absolute(folder, ec).lexically_normal();
  auto text = full.native();
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
#ifdef _WIN32
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
#endif
  // FNV-1a over the path's code units: short, and the same on every start.
  std::uint64_t hash = 14695981039346656037ull;
  for (auto c : text) {
    auto unit = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<decltype(c)>>(c));
    for (std::size_t i = 0; i < sizeof(c); ++i) {
      hash ^= (unit >> (8 * i)) & 0xFFu;
      hash *= 1099511628211ull;
    }
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
  return out;
}

bool SingleInstance::take_raise_request() {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool asked = requested_;
  requested_ = false;
  return asked;
}

void SingleInstance::raised() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    answered_ = true;
  }
  changed_.notify_all();
}

void SingleInstance::wait_for_raised(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return answered_ || stopping_; });
}

void SingleInstance::request() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requested_ = true;
    answered_ = false;
  }
  if (wake_) wake_();
}

void SingleInstance::stop_serving() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

}  // namespace vexlo
