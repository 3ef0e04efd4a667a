/*
 * Maps a regular file read-only and hands the mapping to a unique_ptr whose deleter unmaps it.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/mapped_file.h"

namespace vexlo {

MappedFile MappedFile::open(const std::string& path) {
  MappedFile file;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return file;
  struct stat st {};
  // mmap refuses a length of zero, so an empty file leaves the object empty.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const auto size = static_cast<std::size_t>(st.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped != MAP_FAILED) file.bytes_ = {static_cast<const unsigned char*>(mapped), Release{size}};
  }
  ::close(fd);  // the mapping stays
  return file;
}

// munmap needs the length, which is why the deleter carries it.
void MappedFile::Release::operator()(const unsigned char* data) const {
  ::munmap(const_cast<unsigned char*>(data), size);
}

}  // namespace vexlo
