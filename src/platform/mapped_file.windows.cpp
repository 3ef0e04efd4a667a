#include <cstdio>
#include <memory>

#include "platform/mapped_file.h"

namespace vexlo {

// Read whole: a mapping would keep the file locked against deletion and replacement for
// as long as the program runs.
MappedFile MappedFile::open(const std::string& path) {
  MappedFile file;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return file;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
      auto bytes = std::make_unique<unsigned char[]>(static_cast<std::size_t>(size));
      if (std::fread(bytes.get(), 1, static_cast<std::size_t>(size), f) == static_cast<std::size_t>(size))
        file.bytes_ = {bytes.release(), Release{static_cast<std::size_t>(size)}};
    }
  }
  std::fclose(f);
  return file;
}

void MappedFile::Release::operator()(const unsigned char* data) const { delete[] data; }

}  // namespace vexlo
