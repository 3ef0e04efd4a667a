// SHA-256 of a file, computed by the system's own cryptography: nettle (linked in) on
// Linux, BCrypt on Windows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/os_error.h"

namespace vexlo {

using Sha256Digest = std::array<std::uint8_t, 32>;

// How much of the file is read at a time.
inline constexpr std::size_t kSha256ReadSize = 64 * 1024;

// The digest of the whole file at `path`, read front to back in pieces of kSha256ReadSize;
// the system's error when it cannot be opened or read. Others may write to, rename or delete
// the file meanwhile: the digest is then of whatever the reads met.
Result<Sha256Digest> sha256_file(const std::filesystem::path& path);

// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(const Sha256Digest& digest);

}  // namespace vexlo
