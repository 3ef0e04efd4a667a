#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "platform/mapped_file.h"

namespace vexlo {

Result<MappedFile> MappedFile::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_os_error();
  MappedFile file;
  std::optional<OsError> error;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = last_os_error();
  } else if (S_ISDIR(st.st_mode)) {
    error = os_error(EISDIR);  // as reading it would have said
  } else if (!S_ISREG(st.st_mode)) {
    error = OsError{{}, 0, "not a regular file"};
  } else if (st.st_size > 0) {
    const auto size = static_cast<std::size_t>(st.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) error = last_os_error();
    else file.bytes_ = {static_cast<const unsigned char*>(mapped), Release{size}};
  }
  ::close(fd);  // the mapping stays
  if (error) return std::move(*error);
  return file;
}

// munmap needs the length, which is why the deleter carries it.
void MappedFile::Release::operator()(const unsigned char* data) const {
  ::munmap(const_cast<unsigned char*>(data), size);
}

}  // namespace vexlo
