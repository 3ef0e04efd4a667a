// A file's bytes, read-only, held as long as the object lives. Where the system can, the
// file is mapped rather than read, so that only the parts looked at take memory (a font
// is megabytes, of which a few glyphs are used).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/os_error.h"

namespace vexlo {

class MappedFile {
 public:
  // The bytes of the regular file at `path` (a narrow path, as fopen takes it), empty when
  // it holds nothing; the error when it cannot be opened or read or is not a regular file.
  static Result<MappedFile> open(const std::string& path);

  const unsigned char* data() const { return bytes_.get(); }
  std::size_t size() const { return bytes_.get_deleter().size; }
  bool empty() const { return !bytes_; }

 private:
  struct Release {
    std::size_t size;  // value-initialized (0) by unique_ptr's own constructor
    void operator()(const unsigned char* data) const;
  };
  std::unique_ptr<const unsigned char, Release> bytes_;
};

}  // namespace vexlo
