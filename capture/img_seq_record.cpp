/*
 * Translates between a record's description and its fixed block of header bytes. encode_header
 * writes each field at its offset, and header_layout reads the layout back from the same offsets,
 * then refuses any layout that its readers could not use. The small header_ functions pick out
 * single fields without those checks, so a reader can look at the group flags before it decides to
 * decode the layout. A changed offset or field width changes the file format for both directions
 * at once.
 */
#include "capture/img_seq_record.h"

#include <stdexcept>
#include <string>

namespace ostrel::img_seq {
namespace {

// Offsets within the header.
constexpr std::size_t at_width = 0;
constexpr std::size_t at_height = 8;
constexpr std::size_t at_kind = 16;
constexpr std::size_t at_block_bytes = 20;
constexpr std::size_t at_channels = 24;
constexpr std::size_t at_block_pixels = 28;
constexpr std::size_t at_float = 32;
constexpr std::size_t at_bits = 40;
constexpr std::size_t at_bits_count = 48;
constexpr std::size_t at_planar = 56;
constexpr std::size_t at_planes = 64;
// Six 32-bit values per plane. From 64 up to the plane count at 184 there is room for 120 / 24 = 5
// planes.
constexpr std::size_t plane_bytes = 24;
constexpr std::size_t at_plane_count = 184;
// The 40 bytes up to the step count hold five 64-bit steps.
constexpr std::size_t at_steps = 192;
constexpr std::size_t at_step_count = 232;
constexpr std::size_t at_step = 240;
constexpr std::size_t at_stamp = 248;
constexpr std::size_t at_data_size = 256;
constexpr std::size_t at_opens_next = 264;
constexpr std::size_t at_continues = 265;
constexpr std::size_t at_ends = 266;

// Builds the value byte by byte, so the result doesn't depend on the machine's byte order: 2C 01
// 00 00 gives 44 + (1 << 8) = 300. Each byte is widened to T before the shift, since shifting a
// plain int by 32 or more is undefined. The caller keeps at + sizeof(T) within the header.
template <typename T> T get(const HeaderBytes& b, std::size_t at) {
  T v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    v |= static_cast<T>(static_cast<T>(b[at + i]) << (8 * i));
  }
  return v;
}

// The argument's type decides how many bytes are written, so it has to match the type that get is
// called with for the same field. This is why the kind is cast to 32 bits and the flags are
// written as single bytes.
template <typename T> void put(HeaderBytes& b, std::size_t at, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    b[at + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
  }
}

// The sequence reader doesn't catch this, so a refused record surfaces from its constructor or
// from next().
[[noreturn]] void refuse(const std::string& why) { throw std::runtime_error("Image Record Not Supported: " + why); }

} // namespace

HeaderBytes encode_header(const RecordHeader& h) {
  // Zeroed first, so bytes that no field covers, such as the last five, are written as zero.
  HeaderBytes b{};
  const utils::ImageMetaData& m = h.layout;
  put(b, at_width, m.size.width);
  put(b, at_height, m.size.height);
  put(b, at_kind, static_cast<std::uint32_t>(m.format.kind));
  put(b, at_block_bytes, m.format.bytes_per_block);
  put(b, at_channels, m.format.channel_count);
  put(b, at_block_pixels, m.format.pixels_per_block);
  put(b, at_float, m.format.is_float);
  // Every slot is stored, including those beyond the count, and header_layout restores them all.
  for (std::size_t i = 0; i < m.format.channel_bits.items.size(); ++i) {
    put(b, at_bits + i, m.format.channel_bits.items[i]);
  }
  put(b, at_bits_count, m.format.channel_bits.count);
  put(b, at_planar, m.format.planar);
  for (std::size_t p = 0; p < m.format.planes.items.size(); ++p) {
    const utils::pixel::Plane& plane = m.format.planes.items[p];
    // This order must match the six reads in header_layout. Value 2 of plane 1 lands at 64 + 24 +
    // 2 * 4 = 96.
    const std::uint32_t values[6] = {plane.h_num, plane.h_den,      plane.v_num,
                                     plane.v_den, plane.align_bits, plane.channels};
    for (std::size_t v = 0; v < 6; ++v) {
      put(b, at_planes + p * plane_bytes + v * 4, values[v]);
    }
  }
  put(b, at_plane_count, m.format.planes.count);
  for (std::size_t i = 0; i < m.steps.items.size(); ++i) {
    put(b, at_steps + i * 8, m.steps.items[i]);
  }
  put(b, at_step_count, m.steps.count);
  put(b, at_step, m.step);
  put(b, at_stamp, h.stamp);
  // Stored as given. Unless the caller sets it to height × row step, header_layout refuses the
  // record when it is read back.
  put(b, at_data_size, h.data_size);
  put<std::uint8_t>(b, at_opens_next, h.opens_next ? 1 : 0);
  put<std::uint8_t>(b, at_continues, h.continues ? 1 : 0);
  put<std::uint8_t>(b, at_ends, h.ends ? 1 : 0);
  return b;
}

// The three flags are clear here, so a header that is never filled by a read neither continues a
// group nor opens the next.
HeaderBytes empty_header() {
  RecordHeader h;
  h.layout = utils::ImageMetaData(utils::ImgSize{0, 0}, utils::pixel::rgba8, {});
  return encode_header(h);
}

std::uint64_t header_stamp(const HeaderBytes& b) { return get<std::uint64_t>(b, at_stamp); }
std::uint64_t header_data_size(const HeaderBytes& b) { return get<std::uint64_t>(b, at_data_size); }
bool header_opens_next(const HeaderBytes& b) { return b[at_opens_next] != 0; }
bool header_continues(const HeaderBytes& b) { return b[at_continues] != 0; }
bool header_ends(const HeaderBytes& b) { return b[at_ends] != 0; }

utils::ImageMetaData header_layout(const HeaderBytes& b) {
  utils::ImageMetaData m;
  m.size = {get<std::uint64_t>(b, at_width), get<std::uint64_t>(b, at_height)};
  utils::pixel::Format& f = m.format;
  f.kind = static_cast<utils::pixel::format_kind>(get<std::uint32_t>(b, at_kind));
  f.bytes_per_block = get<std::uint32_t>(b, at_block_bytes);
  f.channel_count = get<std::uint32_t>(b, at_channels);
  f.pixels_per_block = get<std::uint32_t>(b, at_block_pixels);
  f.is_float = b[at_float];
  // Counts are checked before any list is filled: a stored count past its list would be read past it.
  const auto bits_count = get<std::uint64_t>(b, at_bits_count);
  const auto plane_count = get<std::uint64_t>(b, at_plane_count);
  const auto step_count = get<std::uint64_t>(b, at_step_count);
  if (bits_count > f.channel_bits.items.size() || plane_count > f.planes.items.size() ||
      step_count > m.steps.items.size()) {
    refuse("channel, plane or row-step count out of range");
  }
  for (std::size_t i = 0; i < f.channel_bits.items.size(); ++i) {
    f.channel_bits.items[i] = b[at_bits + i];
  }
  f.channel_bits.count = bits_count;
  f.planar = b[at_planar];
  for (std::size_t p = 0; p < f.planes.items.size(); ++p) {
    const std::size_t at = at_planes + p * plane_bytes;
    f.planes.items[p] = {get<std::uint32_t>(b, at),      get<std::uint32_t>(b, at + 4),
                         get<std::uint32_t>(b, at + 8),  get<std::uint32_t>(b, at + 12),
                         get<std::uint32_t>(b, at + 16), get<std::uint32_t>(b, at + 20)};
  }
  f.planes.count = plane_count;
  for (std::size_t i = 0; i < m.steps.items.size(); ++i) {
    m.steps.items[i] = get<std::uint64_t>(b, at_steps + i * 8);
  }
  m.steps.count = step_count;
  m.step = get<std::uint64_t>(b, at_step);

  // Frames of these images are stamped packed RGBA, so every reader takes them as such.
  if (!(f == utils::pixel::rgba8)) {
    refuse("pixel layout is not packed 8-bit RGBA");
  }
  // The count is tested first, so the step is looked at only when exactly one is in use.
  if (m.steps.count != 1 || m.steps[0] != m.step) {
    refuse("row steps do not describe one plane");
  }
  // Without this, a 0 × 2^53 image of no bytes passes every size test below.
  if ((m.size.width == 0) != (m.size.height == 0)) {
    refuse("size " + std::to_string(m.size.width) + "x" + std::to_string(m.size.height) + " is empty in one direction");
  }
  // Dividing the step avoids width * 4, which would wrap to 0 for a width of 2^62. For 1920 pixels
  // a step of 7680 passes, while 7679 / 4 = 1919 is refused.
  if (m.step / 4 < m.size.width) {
    refuse("row step " + std::to_string(m.step) + " shorter than " + std::to_string(m.size.width) + " pixels");
  }
  // For 1080 rows of 7680 bytes, n must be 8294400. One byte less fails the division test, as
  // 8294399 / 1080 = 7679; one byte more passes it and fails the product. A height of 0 skips the
  // division and requires n to be 0.
  const std::uint64_t n = header_data_size(b);
  // The first test keeps height × step from overflowing in the second.
  if ((m.size.height != 0 && m.step > n / m.size.height) || m.size.height * m.step != n) {
    refuse("data size " + std::to_string(n) + " is not " + std::to_string(m.size.height) + " rows of " +
           std::to_string(m.step) + " bytes");
  }
  return m;
}

} // namespace ostrel::img_seq
