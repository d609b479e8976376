/*
 * Turns texture and sampler descriptions into fixed-size byte arrays and back, placing each field
 * at a named offset so that struct padding does not reach the bytes. The encoders start from
 * zeroed arrays and check nothing. Decoding a texture bounds the list counts while reading, then
 * tests the values against each other before it builds the image description; sampler values are
 * taken as stored. A changed offset must keep the static_asserts true.
 */
#include "app/workspace/formats/dump_records.h"

#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

namespace ostrel::kelvo {

// put and take copy memory as it lies, so on a big-endian machine the numbers would come out
// byte-swapped; the build stops there instead.
static_assert(std::endian::native == std::endian::little, "the dump's raw payloads are little-endian memory");

namespace {

// Offsets of the pixel format record.
namespace fmt_off {
// Eight one-byte channel bits fill 24 to 31 and their count follows at 32. Five planes of 24 bytes
// fill 48 to 167, so their count sits at 168 and the record ends at 176.
constexpr std::size_t kind = 0, bytes_per_block = 4, channel_count = 8, pixels_per_block = 12, is_float = 16,
                      channel_bits = 24, channel_bits_count = 32, planar = 40, planes = 48, plane_size = 24,
                      planes_count = 168;
static_assert(channel_bits + 8 == channel_bits_count);
static_assert(planes + 5 * plane_size == planes_count);
static_assert(planes_count + 8 == pixel_format_size);
} // namespace fmt_off

// Offsets of the image description.
namespace meta_off {
// Relative to the start of the description, not of the texture record: the format takes 16 to 191,
// five 8-byte steps take 192 to 231.
constexpr std::size_t width = 0, height = 8, format = 16, steps = 192, steps_count = 232, step = 240;
static_assert(format + pixel_format_size == steps);
static_assert(steps + 5 * 8 == steps_count);
static_assert(step + 8 == image_meta_size);
} // namespace meta_off

// Offsets of the texture record.
namespace tex_off {
constexpr std::size_t mip_levels = 0, target = 4, samples = 8, meta = 16, image_size = 264;
static_assert(meta + image_meta_size == image_size);
static_assert(image_size + 8 == texture_record_size);
} // namespace tex_off

namespace smp_off {
constexpr std::size_t mag = 0, min = 4, mip = 8, u = 12, v = 16, w = 20, min_lod = 24, max_lod = 28, bias = 32,
                      border = 36;
static_assert(border + 4 + 8 == sampler_record_size);
} // namespace smp_off

// The width written is that of the argument's type, so changing a member's type changes the bytes
// of the record. memcpy allows an offset of any alignment. The offset is not checked against the
// array's end.
template <typename T> void put(std::byte* base, std::size_t offset, T value) {
  std::memcpy(base + offset, &value, sizeof(T));
}

// The caller names the type, which must have the width put wrote at that offset.
template <typename T> T take(const std::byte* base, std::size_t offset) {
  T value;
  std::memcpy(&value, base + offset, sizeof(T));
  return value;
}

// p must point at pixel_format_size zeroed bytes: gaps such as the one between is_float and the
// channel bits are not written here.
void encode_format(std::byte* p, const utils::pixel::Format& f) {
  put(p, fmt_off::kind, static_cast<std::uint32_t>(f.kind));
  put(p, fmt_off::bytes_per_block, f.bytes_per_block);
  put(p, fmt_off::channel_count, f.channel_count);
  put(p, fmt_off::pixels_per_block, f.pixels_per_block);
  put(p, fmt_off::is_float, f.is_float);
  for (std::size_t i = 0; i < f.channel_bits.size(); ++i) {
    put(p, fmt_off::channel_bits + i, f.channel_bits[i]);
  }
  put(p, fmt_off::channel_bits_count, f.channel_bits.count);
  put(p, fmt_off::planar, f.planar);
  for (std::size_t i = 0; i < f.planes.size(); ++i) {
    const utils::pixel::Plane& plane = f.planes[i];
    const std::size_t at = fmt_off::planes + i * fmt_off::plane_size;
    put(p, at + 0, plane.h_num);
    put(p, at + 4, plane.h_den);
    put(p, at + 8, plane.v_num);
    put(p, at + 12, plane.v_den);
    put(p, at + 16, plane.align_bits);
    put(p, at + 20, plane.channels);
  }
  put(p, fmt_off::planes_count, f.planes.count);
}

[[noreturn]] void refuse(const std::string& what) { throw std::runtime_error("Texture record invalid: " + what); }

// The count is refused before it is stored, so a list does not claim more entries than it has room
// for: 6 planes give "plane count 6 above 5".
std::uint64_t count_within(const std::byte* p, std::size_t offset, std::uint64_t capacity, const char* what) {
  const auto count = take<std::uint64_t>(p, offset);
  if (count > capacity) {
    refuse(std::string(what) + " count " + std::to_string(count) + " above " + std::to_string(capacity));
  }
  return count;
}

utils::pixel::Format decode_format(const std::byte* p) {
  utils::pixel::Format f;
  f.kind = static_cast<utils::pixel::format_kind>(take<std::uint32_t>(p, fmt_off::kind));
  f.bytes_per_block = take<std::uint32_t>(p, fmt_off::bytes_per_block);
  f.channel_count = take<std::uint32_t>(p, fmt_off::channel_count);
  f.pixels_per_block = take<std::uint32_t>(p, fmt_off::pixels_per_block);
  f.is_float = take<std::uint8_t>(p, fmt_off::is_float);
  f.channel_bits.count = count_within(p, fmt_off::channel_bits_count, 8, "channel bits");
  for (std::size_t i = 0; i < f.channel_bits.size(); ++i) {
    f.channel_bits[i] = take<std::uint8_t>(p, fmt_off::channel_bits + i);
  }
  f.planar = take<std::uint8_t>(p, fmt_off::planar);
  f.planes.count = count_within(p, fmt_off::planes_count, 5, "plane");
  for (std::size_t i = 0; i < f.planes.size(); ++i) {
    const std::size_t at = fmt_off::planes + i * fmt_off::plane_size;
    f.planes[i] = utils::pixel::Plane{take<std::uint32_t>(p, at + 0),  take<std::uint32_t>(p, at + 4),
                                      take<std::uint32_t>(p, at + 8),  take<std::uint32_t>(p, at + 12),
                                      take<std::uint32_t>(p, at + 16), take<std::uint32_t>(p, at + 20)};
  }
  return f;
}

} // namespace

TextureRecordBytes encode_texture_record(const TextureDumpRecord& record) {
  TextureRecordBytes bytes{};
  std::byte* p = bytes.data();
  put(p, tex_off::mip_levels, record.mip_levels);
  put(p, tex_off::target, record.target);
  put(p, tex_off::samples, record.samples);
  std::byte* m = p + tex_off::meta;
  put(m, meta_off::width, record.meta.size.width);
  put(m, meta_off::height, record.meta.size.height);
  encode_format(m + meta_off::format, record.meta.format);
  for (std::size_t i = 0; i < record.meta.steps.size(); ++i) {
    put(m, meta_off::steps + i * 8, record.meta.steps[i]);
  }
  put(m, meta_off::steps_count, record.meta.steps.count);
  put(m, meta_off::step, record.meta.step);
  put(p, tex_off::image_size, record.image_size);
  return bytes;
}

// Fields are read first and checked in an order where later tests rely on earlier ones: a height
// above zero for the division, a single row step for the comparisons.
TextureDumpRecord decode_texture_record(const TextureRecordBytes& bytes) {
  const std::byte* p = bytes.data();
  TextureDumpRecord record;
  record.mip_levels = take<std::uint32_t>(p, tex_off::mip_levels);
  record.target = take<std::uint32_t>(p, tex_off::target);
  record.samples = take<std::uint32_t>(p, tex_off::samples);
  if (record.target > 1) {
    refuse("target type " + std::to_string(record.target));
  }
  if (record.samples > 6) {
    refuse("sample code " + std::to_string(record.samples));
  }
  const std::byte* m = p + tex_off::meta;
  const utils::ImgSize size{take<std::uint64_t>(m, meta_off::width), take<std::uint64_t>(m, meta_off::height)};
  const utils::pixel::Format format = decode_format(m + meta_off::format);
  utils::RowSteps steps;
  steps.count = count_within(m, meta_off::steps_count, 5, "row step");
  for (std::size_t i = 0; i < steps.size(); ++i) {
    steps[i] = take<std::uint64_t>(m, meta_off::steps + i * 8);
  }
  const auto step = take<std::uint64_t>(m, meta_off::step);
  record.image_size = take<std::uint64_t>(p, tex_off::image_size);

  // A zero height must not get past this test, as the image size test divides by it.
  if (size.width == 0 || size.height == 0 || size.width > utils::image_limits::max_side ||
      size.height > utils::image_limits::max_side) {
    refuse("size " + std::to_string(size.width) + " x " + std::to_string(size.height));
  }
  // One plane and one pixel per block make width × bytes_per_block the bytes of a row, which the
  // next test needs.
  if (format.planar != 0 || format.planes.count != 1 || steps.count != 1 || format.bytes_per_block == 0 ||
      format.pixels_per_block != 1) {
    refuse("not one packed plane");
  }
  // The row step is stored twice and both must agree. Rows may be padded: 100 pixels of 4 bytes
  // need at least 400, so 512 passes and 399 is refused.
  if (step != steps[0] || step < size.width * format.bytes_per_block) {
    refuse("row step " + std::to_string(step) + " for " + std::to_string(size.width) + " pixels");
  }
  // Dividing first keeps step * height from overflowing: the product is formed only when it is at
  // most max_bytes. With a step of 512 and 100 rows, image_size must be 51200.
  if (step > utils::image_limits::max_bytes / size.height || record.image_size != step * size.height) {
    refuse("image size " + std::to_string(record.image_size) + " for " + std::to_string(size.height) + " rows of " +
           std::to_string(step) + " bytes");
  }
  // A refusal by the constructor is turned into the same std::runtime_error as the tests above, so
  // callers have one type to catch.
  try {
    record.meta = utils::ImageMetaData(size, format, steps);
  } catch (const std::invalid_argument& e) {
    refuse(e.what());
  }
  return record;
}

SamplerRecordBytes encode_sampler_record(const backend::SamplerDesc& d) {
  // Ten 4-byte fields take 40 of the 48 bytes; the rest stays zero from this initialiser.
  SamplerRecordBytes bytes{};
  std::byte* p = bytes.data();
  put(p, smp_off::mag, d.mag_filter);
  put(p, smp_off::min, d.min_filter);
  put(p, smp_off::mip, d.mip_filter);
  put(p, smp_off::u, d.address_u);
  put(p, smp_off::v, d.address_v);
  put(p, smp_off::w, d.address_w);
  put(p, smp_off::min_lod, d.min_lod);
  put(p, smp_off::max_lod, d.max_lod);
  put(p, smp_off::bias, d.mip_lod_bias);
  put(p, smp_off::border, std::uint32_t{3});
  return bytes;
}

backend::SamplerDesc decode_sampler_record(const SamplerRecordBytes& bytes) {
  const std::byte* p = bytes.data();
  backend::SamplerDesc d;
  d.mag_filter = take<std::uint32_t>(p, smp_off::mag);
  d.min_filter = take<std::uint32_t>(p, smp_off::min);
  d.mip_filter = take<std::uint32_t>(p, smp_off::mip);
  d.address_u = take<std::uint32_t>(p, smp_off::u);
  d.address_v = take<std::uint32_t>(p, smp_off::v);
  d.address_w = take<std::uint32_t>(p, smp_off::w);
  d.min_lod = take<float>(p, smp_off::min_lod);
  d.max_lod = take<float>(p, smp_off::max_lod);
  d.mip_lod_bias = take<float>(p, smp_off::bias);
  return d;
}

} // namespace ostrel::kelvo
