#pragma once
// Whether an image file is whole before anything is read from it: a PNG must reach its end chunk with
// every checksum right and a JPEG its end marker with compressed data the decoder reads without a
// complaint (the image library decodes a cut or damaged file with a warning at most, leaving grey or
// black rows); the header gives the size, so a run can be planned before the picture is decoded.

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

/// Returns the check of the file at `path`: missing, not a regular file (a folder, a named pipe, a
/// device; inputFileProblem, told without opening it), unreadable, or (for PNG and JPEG, told by their
/// signatures) cut short, malformed or damaged (checkImageBytes). Other formats are decoded once to
/// learn their size and whether the image library reads them.
ImageFileCheck checkImageFile(const std::string& path);

/// Returns the problem of a PNG or JPEG file at `path` that is cut short or malformed
/// (checkImageStructure); empty for a whole one and for any other file (missing, unreadable or of
/// another format: the image reader reports those).
std::string damagedImageProblem(const std::string& path);

/// Returns the check of a file's bytes: checkImageStructure, then for a JPEG the decoder's complaint
/// about damaged compressed data ("its JPEG data is damaged (Corrupt JPEG data: premature end of data
/// segment)"), which the image library only prints as a warning. Other bytes give an empty problem and
/// a size of 0.
ImageFileCheck checkImageBytes(std::string_view bytes);

/// Returns the check of a file's bytes by their structure alone: PNG is walked chunk by chunk to its end
/// (each chunk's checksum checked), JPEG segment by segment to its end marker; nothing is decoded.
ImageFileCheck checkImageStructure(std::string_view bytes);

}  // namespace veldor
