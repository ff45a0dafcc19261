// Feeds arbitrary bytes to the image file check that runs before a run starts: the structure walk, the
// PNG checksums and the JPEG decoder's complaints about damaged data. Every input gives a verdict; a
// crash, an out-of-bounds read, undefined behaviour or a hang is a fault.

#include "imaging/image_file_check.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const veldor::ImageFileCheck check = veldor::checkImageBytes(bytes);
  if (check.width < 0 || check.height < 0) __builtin_trap();
  // Bytes after a whole PNG or JPEG do not make it incomplete or damaged.
  if (check.problem.empty() && veldor::checkImageBytes(bytes + "tail").problem != check.problem) __builtin_trap();
  // The whole check (checksums, the JPEG decoder's complaints) adds to the structural one, never less.
  const veldor::ImageFileCheck structure = veldor::checkImageStructure(bytes);
  if (!structure.problem.empty() && check.problem != structure.problem) __builtin_trap();
  if (check.width != structure.width || check.height != structure.height) __builtin_trap();
  return 0;
}
