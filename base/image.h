#pragma once
// The one image type of the system: a byte buffer with its layout (size,
// pixel format, row step of every plane), plus image and file helpers.
// Images are values owned by one holder at a time; formats are constants.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel::utils {

struct ImgSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool operator==(const ImgSize&) const = default;
};

// A list with a fixed capacity and a count.
template <typename T, std::size_t N> struct FixedList {
  std::array<T, N> items{};
  std::uint64_t count = 0;

  constexpr FixedList() = default;
  constexpr FixedList(std::initializer_list<T> init) {
    if (init.size() > N) {
      throw std::length_error("FixedList capacity exceeded");
    }
    for (const T& v : init) {
      items[count++] = v;
    }
  }
  constexpr std::size_t size() const { return static_cast<std::size_t>(count); }
  constexpr bool empty() const { return count == 0; }
  constexpr const T& operator[](std::size_t i) const { return items[i]; }
  constexpr T& operator[](std::size_t i) { return items[i]; }
  constexpr const T* begin() const { return items.data(); }
  constexpr const T* end() const { return items.data() + count; }
  constexpr void push_back(const T& v) {
    if (count >= N) {
      throw std::length_error("FixedList capacity exceeded");
    }
    items[count++] = v;
  }
  constexpr bool operator==(const FixedList& o) const {
    if (count != o.count) {
      return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (!(items[i] == o.items[i])) {
        return false;
      }
    }
    return true;
  }
};

namespace pixel {

enum class format_kind : std::uint32_t {
  r = 0,
  rg = 1,
  rgb = 2,
  rgba = 3,
  bgra = 5,
  depth = 6,
  depth_stencil = 8,
  yuv = 9,
  yuva = 10,
};

struct Plane {
  std::uint32_t h_num = 1;
  std::uint32_t h_den = 1;
  std::uint32_t v_num = 1;
  std::uint32_t v_den = 1;
  std::uint32_t align_bits = 8;
  std::uint32_t channels = 0;
};

// Plane comparison leaves `channels` out, as format equality does.
constexpr bool same_layout(const Plane& a, const Plane& b) {
  return a.h_num == b.h_num && a.h_den == b.h_den && a.v_num == b.v_num && a.v_den == b.v_den &&
         a.align_bits == b.align_bits;
}

struct Format {
  format_kind kind = format_kind::r;
  std::uint32_t bytes_per_block = 0;
  std::uint32_t channel_count = 0;
  std::uint32_t pixels_per_block = 1;
  std::uint8_t is_float = 0;
  FixedList<std::uint8_t, 8> channel_bits;
  std::uint8_t planar = 0;
  FixedList<Plane, 5> planes;
};

constexpr bool operator==(const Format& a, const Format& b) {
  if (a.kind != b.kind || a.bytes_per_block != b.bytes_per_block || a.channel_count != b.channel_count ||
      a.pixels_per_block != b.pixels_per_block || a.is_float != b.is_float || !(a.channel_bits == b.channel_bits) ||
      a.planar != b.planar || a.planes.count != b.planes.count) {
    return false;
  }
  for (std::size_t i = 0; i < a.planes.size(); ++i) {
    if (!same_layout(a.planes[i], b.planes[i])) {
      return false;
    }
  }
  return true;
}

namespace detail {
constexpr Plane full(std::uint32_t channels) { return Plane{1, 1, 1, 1, 8, channels}; }
constexpr Plane sub(std::uint32_t h_den, std::uint32_t v_den) { return Plane{1, h_den, 1, v_den, 8, 1}; }

constexpr Format packed(format_kind kind, std::uint32_t bytes, bool is_float, FixedList<std::uint8_t, 8> bits) {
  Format f;
  f.kind = kind;
  f.bytes_per_block = bytes;
  f.channel_count = static_cast<std::uint32_t>(bits.count);
  f.pixels_per_block = 1;
  f.is_float = is_float ? 1 : 0;
  f.channel_bits = bits;
  f.planar = 0;
  f.planes = {full(static_cast<std::uint32_t>(bits.count))};
  return f;
}

constexpr Format planar(format_kind kind, std::uint32_t bytes, std::uint32_t pixels, FixedList<Plane, 5> planes) {
  Format f;
  f.kind = kind;
  f.bytes_per_block = bytes;
  f.channel_count = kind == format_kind::yuva ? 4 : 3;
  f.pixels_per_block = pixels;
  f.is_float = 0;
  f.channel_bits =
      kind == format_kind::yuva ? FixedList<std::uint8_t, 8>{8, 8, 8, 8} : FixedList<std::uint8_t, 8>{8, 8, 8};
  f.planar = 1;
  f.planes = planes;
  return f;
}
} // namespace detail

using K = format_kind;

inline constexpr Format r8 = detail::packed(K::r, 1, false, {8});
inline constexpr Format r16 = detail::packed(K::r, 2, false, {16});
inline constexpr Format r32f = detail::packed(K::r, 4, true, {32});
inline constexpr Format rg8 = detail::packed(K::rg, 2, false, {8, 8});
inline constexpr Format rg16 = detail::packed(K::rg, 4, false, {16, 16});
inline constexpr Format rg32f = detail::packed(K::rg, 8, true, {32, 32});
inline constexpr Format rgb8 = detail::packed(K::rgb, 3, false, {8, 8, 8});
inline constexpr Format rgba8 = detail::packed(K::rgba, 4, false, {8, 8, 8, 8});
inline constexpr Format rgba16 = detail::packed(K::rgba, 8, false, {16, 16, 16, 16});
inline constexpr Format rgba32f = detail::packed(K::rgba, 16, true, {32, 32, 32, 32});
inline constexpr Format bgra8 = detail::packed(K::bgra, 4, false, {8, 8, 8, 8});
inline constexpr Format bgra16 = detail::packed(K::bgra, 8, false, {16, 16, 16, 16});
inline constexpr Format bgra32f = detail::packed(K::bgra, 16, true, {32, 32, 32, 32});
inline constexpr Format depth8 = detail::packed(K::depth, 1, false, {8});
inline constexpr Format depth16 = detail::packed(K::depth, 2, false, {16});
inline constexpr Format depth32f = detail::packed(K::depth, 4, true, {32});
inline constexpr Format depth16_stencil8 = detail::packed(K::depth_stencil, 3, false, {16, 8});
inline constexpr Format depth24_stencil8 = detail::packed(K::depth_stencil, 4, false, {24, 8});
inline constexpr Format depth32f_stencil8 = detail::packed(K::depth_stencil, 8, true, {32, 8});
inline constexpr Format yuv420p = detail::planar(K::yuv, 6, 4, {detail::full(1), detail::sub(2, 2), detail::sub(2, 2)});
inline constexpr Format yuv422p = detail::planar(K::yuv, 4, 2, {detail::full(1), detail::sub(2, 1), detail::sub(2, 1)});
inline constexpr Format yuv444p = detail::planar(K::yuv, 3, 1, {detail::full(1), detail::full(1), detail::full(1)});
inline constexpr Format yuva420p =
    detail::planar(K::yuva, 10, 4, {detail::full(2), detail::sub(2, 2), detail::sub(2, 2)});
inline constexpr Format yuva422p =
    detail::planar(K::yuva, 6, 2, {detail::full(2), detail::sub(2, 1), detail::sub(2, 1)});
inline constexpr Format yuva444p = detail::planar(K::yuva, 4, 1, {detail::full(2), detail::full(1), detail::full(1)});

} // namespace pixel

using RowSteps = FixedList<std::uint64_t, 5>;

// Computes the row steps of every plane when `given` is empty; otherwise
// validates `given` (std::invalid_argument "Step Array and No of Planes
// Doesn't match" or "Image Width Greater than Row Step") and returns it.
RowSteps compute_steps(const RowSteps& given, const pixel::Format& format, const ImgSize& size);

// Rows of plane `plane` of an image of `height` rows; a subsampled plane's count is rounded up.
std::uint64_t plane_rows(const pixel::Format& format, std::size_t plane, std::uint64_t height);

class ImageMetaData {
public:
  ImageMetaData() = default;
  ImageMetaData(const ImgSize& size, const pixel::Format& format, const RowSteps& steps);

  // Bytes of all planes together.
  std::uint64_t byte_size() const;

  ImgSize size;
  pixel::Format format;
  RowSteps steps;
  std::uint64_t step = 0;
};

// Planes lie one after another in `data`, plane 0 first, without gaps.
template <typename Storage> class BasicImage {
public:
  BasicImage() = default;
  BasicImage(const ImgSize& size, const pixel::Format& format, const RowSteps& steps = {}) : meta(size, format, steps) {
    data.resize(static_cast<std::size_t>(meta.byte_size()));
  }

  // Start of plane `index`; every index of a packed image is the buffer's
  // start. Throws std::out_of_range for an index beyond the plane capacity.
  unsigned char* plane_data(std::size_t index) { return data.data() + plane_offset(index); }
  const unsigned char* plane_data(std::size_t index) const { return data.data() + plane_offset(index); }

  // Vertically flipped copy of the first plane into `dst`. False, with `dst`
  // untouched, when size, format or steps differ.
  static bool copy_flipped_to(const BasicImage& src, BasicImage& dst);

  Storage data;
  ImageMetaData meta;

private:
  std::size_t plane_offset(std::size_t index) const;
};

using Image = BasicImage<std::vector<unsigned char>>;

// Copies `size.height` rows of min(src_step, dst_step) bytes. Throws
// std::invalid_argument when either buffer is shorter than its step × height
// ("Dest Image buffer Not Sufficient", "Source Image buffer Not Sufficient").
void copy_rows(const ImgSize& size, std::uint64_t src_step, std::span<const unsigned char> src, std::uint64_t dst_step,
               std::span<unsigned char> dst);

// Largest picture the decoders accept: a side of 16384 pixels, 1 GiB of RGBA; and the largest
// picture file read, room for such a picture stored uncompressed with its headers.
namespace image_limits {
inline constexpr std::uint64_t max_side = 16384;
inline constexpr std::uint64_t max_bytes = std::uint64_t{1} << 30;
inline constexpr std::uint64_t max_file_bytes = max_bytes + (std::uint64_t{1} << 20);
} // namespace image_limits

// The bytes of the picture file at `path`, the one reader of every picture file: only a regular
// file (a link is followed; a FIFO, device or folder is refused without waiting on it), and only
// up to image_limits::max_file_bytes, its size checked before anything is read. Throws
// std::runtime_error naming the path and the cause.
std::vector<unsigned char> read_picture_file(const std::filesystem::path& path);

// Decode a PNG or JPEG file (read with read_picture_file), or such bytes, into
// pixel::rgba8. Throws std::runtime_error when the file cannot be read, is of
// another format, is larger than image_limits, is cut short or cannot be
// decoded. A PNG or JPEG is cut short when it has fewer bytes than its picture
// needs at the least (a PNG's data compressed at deflate's best ratio);
// an arithmetic-coded one beyond 2048 x 2048 needs a byte for each 256
// pixels beyond that.
Image load_image(const std::string& path);
Image load_image_from_memory(std::span<const unsigned char> bytes);

// Writes a packed image of one to four 8-bit channels as PNG (grey, grey and
// alpha, RGB, RGBA), its bytes as they are. Throws std::runtime_error when
// nothing was written.
void write_png(const std::string& path, const Image& image);

// Whole file as text; empty when the file cannot be opened. A read error
// throws std::runtime_error "Error Reading File <path>".
std::string read_text_file(const std::string& path);

// Whole file as bytes; throws std::ios_base::failure when missing or short.
std::vector<char> read_binary_file(const std::string& path);

// Replaces the file with the bytes: written beside it under a temporary name,
// synced, and renamed over it, the folder then synced, so a failed write
// leaves the old file whole and a finished one lasts a power cut. Throws
// std::runtime_error on failure.
void write_file(const std::filesystem::path& path, const void* bytes, std::size_t length);

extern template class BasicImage<std::vector<unsigned char>>;

} // namespace ostrel::utils
