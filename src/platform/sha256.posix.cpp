/*
 * Hashes a file by feeding each piece that read returns into one running nettle context, so memory
 * use stays at one buffer whatever the file's size.
 */
#include <fcntl.h>
#include <nettle/sha2.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/sha256.h"

namespace vexlo {

Result<Sha256Digest> sha256_file(const std::filesystem::path& path) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_os_error();

  sha256_ctx ctx;
  sha256_init(&ctx);
  const auto buffer = std::make_unique<std::uint8_t[]>(kSha256ReadSize);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.get(), kSha256ReadSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Taken before close, which may overwrite errno.
      OsError error = last_os_error();
      ::close(fd);
      return error;
    }
    if (n == 0) break;
    // Only the n bytes just read are hashed, as the last piece is usually short: 100000 bytes may
    // come as 65536, then 34464.
    sha256_update(&ctx, static_cast<std::size_t>(n), buffer.get());
  }
  ::close(fd);  // read-only: nothing of ours can be lost on a failed close
  Sha256Digest digest;
  sha256_digest(&ctx, digest.size(), digest.data());
  return digest;
}

}  // namespace vexlo
