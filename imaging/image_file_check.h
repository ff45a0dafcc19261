#pragma once
// Whether an image file is whole before anything is read from it: a PNG must reach its end chunk and
// a JPEG its end marker (the image library decodes a cut file without complaint, leaving grey or
// black rows); the header gives the size, so a run can be planned before any pixel is decoded.

#include "imaging/plane_allocation.h"

#include <string>
#include <string_view>

namespace veldor {

/// The bytes of a file, read at once (on large pages from 1 MB on).
using FileBytes = LargeVector<char>;

/// Reads the whole file at `path` into `bytes`; returns false when it cannot be opened or read.
bool readFileBytes(const std::string& path, FileBytes& bytes);

/// What a look at an image file found: `problem` is empty when the file can be used, else it says what
/// is wrong ("the file is missing", "it ends before the PNG end chunk (IEND): the file is cut short").
/// `width` and `height` are the image's size in pixels, 0 when unknown.
struct ImageFileCheck {
  std::string problem;
  int width = 0;
  int height = 0;
};

/// Returns the check of the file at `path`: missing, a folder, unreadable, or (for PNG and JPEG, told
/// by their signatures) cut short or malformed. Other formats are decoded once to learn their size and
/// whether the image library reads them.
ImageFileCheck checkImageFile(const std::string& path);

/// Returns the problem of a PNG or JPEG file at `path` that is cut short or malformed; empty for a
/// whole one and for any other file (missing, unreadable or of another format: the image reader
/// reports those).
std::string damagedImageProblem(const std::string& path);

/// Returns the check of a file's bytes: PNG and JPEG are walked chunk by chunk and segment by segment
/// to their end; other bytes give an empty problem and a size of 0 (nothing is decoded).
ImageFileCheck checkImageBytes(std::string_view bytes);

}  // namespace veldor
