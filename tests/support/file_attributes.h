// A file's Windows attributes (read-only, hidden, system) as the system keeps them. Wine
// does not refuse every call that Windows refuses, so tests read the state back instead of
// relying on a refusal.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace vexlo::test {

inline DWORD attributes_of(const std::filesystem::path& path) { return GetFileAttributesW(path.c_str()); }

// Sets them and fails the test unless the system then reports them.
inline void set_attributes(const std::filesystem::path& path, DWORD attributes) {
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), attributes)) << path.string();
  ASSERT_EQ(attributes_of(path) & attributes, attributes) << path.string() << ": the system did not keep them";
}

}  // namespace vexlo::test
#endif
