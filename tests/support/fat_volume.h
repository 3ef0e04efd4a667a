// A FAT file system, as on a USB stick: made in an image and mounted through FUSE (fusefat)
// for as long as this lives. fusefat cannot append to a file it holds, so it serves for
// what FAT lacks (hard links, renames that never replace), not for appends. Where it cannot
// be had the case skips and says why.
#pragma once

#ifndef _WIN32
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vexlo::test {

class FatVolume {
 public:
  explicit FatVolume(const std::filesystem::path& dir) : image_(dir / "stick.img"), at_(dir / "stick") {
    std::filesystem::create_directories(at_);
    if (std::system(("truncate -s 8M '" + image_.string() + "' && mkfs.vfat '" + image_.string() + "' >/dev/null 2>&1")
                        .c_str()) != 0) {
      why_ = "no mkfs.vfat (dosfstools)";
      return;
    }
    mounted_ =
        std::system(("fusefat -o rw+ '" + image_.string() + "' '" + at_.string() + "' >/dev/null 2>&1").c_str()) == 0;
    if (!mounted_) why_ = "fusefat could not mount the image (no fusefat, or no /dev/fuse)";
  }
  FatVolume(const FatVolume&) = delete;
  FatVolume& operator=(const FatVolume&) = delete;
  ~FatVolume() {
    if (mounted_) (void)std::system(("fusermount -u '" + at_.string() + "' >/dev/null 2>&1").c_str());
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::filesystem::path& path() const { return at_; }

 private:
  std::filesystem::path image_, at_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace vexlo::test
#endif
