#pragma once
// A disk of a few pages: a tmpfs mounted on a scratch folder, so that writes run out of space as on a
// full disk. Mounting needs root; tests skip with the reason when it cannot be mounted.

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace veldor::testing {

struct SmallDisk {
  explicit SmallDisk(std::size_t bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "veldor_disk_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      reason = "cannot create a scratch folder";
      return;
    }
    path = pattern;
    if (geteuid() != 0) {
      reason = "mounting a small tmpfs needs root";
      return;
    }
    const std::string options = "size=" + std::to_string(bytes);
    if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      reason = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted = true;
  }
  ~SmallDisk() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  /// Writes a filler file until the disk has no page left.
  void fill() const {
    std::ofstream filler(path / "filler", std::ios::binary);
    const std::vector<char> page(4096, 'x');
    while (filler.write(page.data(), static_cast<std::streamsize>(page.size())) && filler.flush()) {
    }
  }

  bool mounted = false;
  std::string reason;
  std::filesystem::path path;
};

}  // namespace veldor::testing
