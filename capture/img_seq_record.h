#pragma once
// The record header of image-sequence files: 248 bytes of image layout, then
// the stamp, the data size and the group flags; all integers little-endian.

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/image.h"

namespace ostrel::img_seq {

inline constexpr std::size_t header_size = 272;
inline constexpr std::size_t layout_size = 248;
inline constexpr std::int32_t file_version = 1;

using HeaderBytes = std::array<std::uint8_t, header_size>;

struct RecordHeader {
  utils::ImageMetaData layout;
  std::uint64_t stamp = 0;
  std::uint64_t data_size = 0;
  bool opens_next = false; // a record ending a group opens the next one
  bool continues = false;  // the record joins the current group
  bool ends = false;       // on an opening record: nothing from here on is loaded
};

HeaderBytes encode_header(const RecordHeader& header);

// All zero but for an empty packed RGBA layout: what a header holds before it is read.
HeaderBytes empty_header();

std::uint64_t header_stamp(const HeaderBytes& bytes);
std::uint64_t header_data_size(const HeaderBytes& bytes);
bool header_opens_next(const HeaderBytes& bytes);
bool header_continues(const HeaderBytes& bytes);
bool header_ends(const HeaderBytes& bytes);

// The stored layout, checked against what readers of the image rely on:
// packed 8-bit RGBA, one row step of at least width × 4, and a data size of
// exactly height × row step. Throws std::runtime_error naming the fault.
utils::ImageMetaData header_layout(const HeaderBytes& bytes);

} // namespace ostrel::img_seq
