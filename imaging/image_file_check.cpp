#include "imaging/image_file_check.h"

#include "geometry/input_file.h"

#include <opencv2/imgcodecs.hpp>

#include <cctype>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <fstream>

// The JPEG library's headers need the C standard I/O declarations before them.
#include <jpeglib.h>
#include <jerror.h>
#include <zlib.h>

namespace veldor {

namespace {

const char* const kPngCutShort = "it ends before the PNG end chunk (IEND): the file is cut short";
const char* const kJpegCutShort = "it ends before the JPEG end marker (EOI): the file is cut short";

std::uint32_t bigEndian(std::string_view bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

bool isPng(std::string_view bytes) { return bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0; }

bool isJpeg(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xD8;
}

// The four letters of a PNG chunk type, or "of an unreadable type".
std::string printableType(const std::string& type) {
  for (char c : type) {
    if (!std::isalpha(static_cast<unsigned char>(c))) return "of an unreadable type";
  }
  return type;
}

// PNG: the signature, then chunks of length, type, data and CRC up to IEND, each checksum right; the
// size is in IHDR.
ImageFileCheck checkPng(std::string_view bytes) {
  ImageFileCheck check;
  std::size_t at = 8;
  while (true) {
    if (bytes.size() - at < 12) {
      check.problem = kPngCutShort;
      return check;
    }
    const std::uint32_t length = bigEndian(bytes, at, 4);
    const std::string type(bytes.substr(at + 4, 4));
    if (length > bytes.size() - at - 12) {
      check.problem = kPngCutShort;
      return check;
    }
    // The checksum covers the type and the data: a chunk that fails it holds damaged bytes.
    const auto* chunk = reinterpret_cast<const Bytef*>(bytes.data() + at + 4);
    if (crc32(crc32(0L, Z_NULL, 0), chunk, 4 + length) != bigEndian(bytes, at + 8 + length, 4)) {
      check.problem = "its PNG chunk " + printableType(type) + " at byte " + std::to_string(at) +
                      " fails its checksum (CRC): the file is damaged";
      return check;
    }
    if (type == "IHDR" && length >= 8) {
      check.width = static_cast<int>(bigEndian(bytes, at + 8, 4) & 0x7FFFFFFF);
      check.height = static_cast<int>(bigEndian(bytes, at + 12, 4) & 0x7FFFFFFF);
    }
    if (type == "IEND") return check;
    at += 12 + length;
  }
}

// The entropy-coded data after a scan header runs to the next marker that is neither a stuffed 0xFF
// (FF 00), a restart marker (FF D0..D7) nor fill (FF FF). Returns the index of that marker's FF, or the
// size of the input when it ends first.
std::size_t skipScanData(std::string_view bytes, std::size_t at) {
  while (at + 1 < bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) != 0xFF) {
      ++at;
      continue;
    }
    const unsigned char next = static_cast<unsigned char>(bytes[at + 1]);
    if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
      at += 2;
    } else if (next == 0xFF) {
      ++at;
    } else {
      return at;
    }
  }
  return bytes.size();
}

// JPEG: after the start marker, segments (marker, length, data) and scans up to the end marker; the
// size is in the start-of-frame segment.
ImageFileCheck checkJpeg(std::string_view bytes) {
  ImageFileCheck check;
  std::size_t at = 2;
  while (true) {
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) != 0xFF) ++at;  // tolerate junk
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) == 0xFF) ++at;  // fill bytes
    if (at >= bytes.size()) {
      check.problem = kJpegCutShort;
      return check;
    }
    const unsigned char marker = static_cast<unsigned char>(bytes[at++]);
    if (marker == 0xD9) return check;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length follows
    if (bytes.size() - at < 2) {
      check.problem = kJpegCutShort;
      return check;
    }
    const std::uint32_t length = bigEndian(bytes, at, 2);
    if (length < 2) {
      check.problem = "it holds a JPEG segment of impossible length: the file is damaged";
      return check;
    }
    if (length > bytes.size() - at) {
      check.problem = kJpegCutShort;
      return check;
    }
    const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (startOfFrame && length >= 7) {
      check.height = static_cast<int>(bigEndian(bytes, at + 3, 2));
      check.width = static_cast<int>(bigEndian(bytes, at + 5, 2));
    }
    at += length;
    if (marker == 0xDA) at = skipScanData(bytes, at);
  }
}

// What the JPEG decoder said when it stopped: its message, or nothing when it ran out of the memory the
// check allows it (the file is then not judged).
struct JpegProbe {
  jpeg_error_mgr manager;
  std::jmp_buf stop;
  std::string problem;
};

// Warnings that mean the compressed data itself is damaged: the decoder fills what it cannot read with
// grey and goes on, and the image library passes the result on as if it were whole.
bool isDamageWarning(int code) {
  return code == JWRN_HIT_MARKER || code == JWRN_JPEG_EOF || code == JWRN_MUST_RESYNC ||
         code == JWRN_HUFF_BAD_CODE || code == JWRN_BOGUS_PROGRESSION || code == JWRN_NOT_SEQUENTIAL;
}

void stopDecoding(j_common_ptr decoder) {
  auto* probe = reinterpret_cast<JpegProbe*>(decoder->err);
  char text[JMSG_LENGTH_MAX];
  (*decoder->err->format_message)(decoder, text);
  probe->problem = decoder->err->msg_code == JERR_OUT_OF_MEMORY ? "" : text;
  std::longjmp(probe->stop, 1);
}

void onDecoderMessage(j_common_ptr decoder, int level) {
  if (level < 0 && isDamageWarning(decoder->err->msg_code)) stopDecoding(decoder);
}

// Returns the decoder's complaint about a JPEG whose segments are whole: its compressed data is decoded
// (at an eighth of the size, in grey: every bit of it is still read) and damaged data is named.
std::string jpegDecodingProblem(std::string_view bytes) {
  constexpr long kMostMemory = 256L << 20;  // more: the file is not judged
  jpeg_decompress_struct decoder;
  JpegProbe probe;
  decoder.err = jpeg_std_error(&probe.manager);
  probe.manager.error_exit = stopDecoding;
  probe.manager.emit_message = onDecoderMessage;
  if (setjmp(probe.stop) != 0) {
    jpeg_destroy_decompress(&decoder);
    if (probe.problem.empty()) return std::string();
    return "its JPEG data is damaged (" + probe.problem + ")";
  }
  jpeg_create_decompress(&decoder);
  decoder.mem->max_memory_to_use = kMostMemory;
  jpeg_mem_src(&decoder, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&decoder, TRUE);
  decoder.scale_num = 1;
  decoder.scale_denom = 8;
  decoder.out_color_space = JCS_GRAYSCALE;
  decoder.dct_method = JDCT_IFAST;
  jpeg_start_decompress(&decoder);
  // The row comes from the decoder's own pool: a jump out of the decoder frees it with the decoder.
  JSAMPARRAY row = (*decoder.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&decoder), JPOOL_IMAGE,
                                                decoder.output_width * decoder.output_components, 1);
  while (decoder.output_scanline < decoder.output_height) jpeg_read_scanlines(&decoder, row, 1);
  jpeg_finish_decompress(&decoder);
  jpeg_destroy_decompress(&decoder);
  return std::string();
}

}  // namespace

ImageFileCheck checkImageBytes(std::string_view bytes) {
  ImageFileCheck check = checkImageStructure(bytes);
  if (check.problem.empty() && isJpeg(bytes)) check.problem = jpegDecodingProblem(bytes);
  return check;
}

ImageFileCheck checkImageStructure(std::string_view bytes) {
  if (isPng(bytes)) return checkPng(bytes);
  if (isJpeg(bytes)) return checkJpeg(bytes);
  return ImageFileCheck{};
}

bool readFileBytes(const std::string& path, FileBytes& bytes) {
  bytes.clear();
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return false;
  const std::streamoff size = file.tellg();
  if (size < 0) return false;
  bytes.resize(static_cast<std::size_t>(size));
  file.seekg(0);
  return static_cast<bool>(file.read(bytes.data(), size));
}

std::string damagedImageProblem(const std::string& path) {
  FileBytes bytes;
  readFileBytes(path, bytes);
  return checkImageStructure(std::string_view(bytes.data(), bytes.size())).problem;
}

ImageFileCheck checkImageFile(const std::string& path) {
  ImageFileCheck check;
  check.problem = inputFileProblem(path);
  if (!check.problem.empty()) return check;
  FileBytes bytes;
  if (!readFileBytes(path, bytes)) {
    check.problem = "it cannot be read";
    return check;
  }
  const std::string_view view(bytes.data(), bytes.size());
  if (isPng(view) || isJpeg(view)) return checkImageBytes(view);
  // Another format: the image library decodes it once, which tells its size and whether it reads it.
  const cv::Mat image = cv::imread(path, cv::IMREAD_UNCHANGED);
  if (image.empty()) {
    check.problem = "it is not an image the image library can read";
    return check;
  }
  check.width = image.cols;
  check.height = image.rows;
  return check;
}

}  // namespace veldor
