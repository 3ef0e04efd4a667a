#include <windows.h>
// After windows.h, which bcrypt.h and winternl.h build on.
#include <bcrypt.h>
#include <winternl.h>

#include <memory>

#include "platform/path_text.h"
#include "platform/sha256.h"

namespace vexlo {
namespace {

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

struct Algorithm {
  BCRYPT_ALG_HANDLE h = nullptr;
  ~Algorithm() {
    if (h) BCryptCloseAlgorithmProvider(h, 0);
  }
};

struct Hash {
  BCRYPT_HASH_HANDLE h = nullptr;
  ~Hash() {
    if (h) BCryptDestroyHash(h);
  }
};

// BCrypt answers with an NTSTATUS; our errors carry the Win32 code its text is known by.
OsError bcrypt_error(NTSTATUS status, const char* call) {
  return os_error(static_cast<int>(RtlNtStatusToDosError(status)), call);
}

}  // namespace

Result<Sha256Digest> sha256_file(const std::filesystem::path& path) {
  Handle file;
  // Shared for writing and deleting too: the operator may replace the file while we read it.
  file.h =
      CreateFileW(path_for_system(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file.h == INVALID_HANDLE_VALUE) return last_os_error();

  // Opened per file: a provider handle may be shared between threads, but a file is hashed
  // rarely and this keeps no state between calls.
  Algorithm algorithm;
  NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm.h, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  if (!BCRYPT_SUCCESS(status)) return bcrypt_error(status, "BCryptOpenAlgorithmProvider");
  Hash hash;
  // No object buffer given: BCrypt allocates the hash object itself (Windows 7 and later).
  status = BCryptCreateHash(algorithm.h, &hash.h, nullptr, 0, nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(status)) return bcrypt_error(status, "BCryptCreateHash");

  const auto buffer = std::make_unique<std::uint8_t[]>(kSha256ReadSize);
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.h, buffer.get(), static_cast<DWORD>(kSha256ReadSize), &n, nullptr)) return last_os_error();
    if (n == 0) break;
    status = BCryptHashData(hash.h, buffer.get(), n, 0);
    if (!BCRYPT_SUCCESS(status)) return bcrypt_error(status, "BCryptHashData");
  }
  Sha256Digest digest;
  status = BCryptFinishHash(hash.h, digest.data(), static_cast<ULONG>(digest.size()), 0);
  if (!BCRYPT_SUCCESS(status)) return bcrypt_error(status, "BCryptFinishHash");
  return digest;
}

}  // namespace vexlo
