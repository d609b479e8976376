// Image files: PNG through libpng, JPEG through libjpeg-turbo, decoded straight
// into the Image's storage. Only these two formats are read; every size is
// checked against the limits before a pixel buffer is allocated.

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <png.h>
#include <turbojpeg.h>

#include "base/file_checks.h"
#include "base/image.h"

namespace ostrel::utils {

namespace {

bool is_png(std::span<const unsigned char> bytes) {
  static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return bytes.size() >= sizeof(signature) && std::memcmp(bytes.data(), signature, sizeof(signature)) == 0;
}

bool is_jpeg(std::span<const unsigned char> bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff;
}

// Refuses a size before anything of that size is allocated.
void check_limits(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) {
    throw std::runtime_error("image has no pixels");
  }
  if (width > image_limits::max_side || height > image_limits::max_side ||
      width * height * 4 > image_limits::max_bytes) {
    throw std::runtime_error("image of " + std::to_string(width) + " x " + std::to_string(height) + " is larger than " +
                             std::to_string(image_limits::max_side) + " x " + std::to_string(image_limits::max_side));
  }
}

// libpng reports failures by long-jumping out of its calls. The functions that
// set the jump point keep only plain data in their frames, so nothing needs
// unwinding when it happens; what they make lives in the job.
struct PngJob {
  std::span<const unsigned char> input;
  std::size_t read_at = 0;
  Image* image = nullptr;                    // decoding into
  const Image* source = nullptr;             // encoding from
  std::vector<unsigned char>* out = nullptr; // encoding into
  int colour_type = 0;
  char error[256] = {};
};

void png_job_error(png_structp png, png_const_charp message) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->error, sizeof(job->error), "%s", message);
  png_longjmp(png, 1);
}

void png_job_warning(png_structp, png_const_charp) {}

void png_job_read(png_structp png, png_bytep data, png_size_t length) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (length > job->input.size() - job->read_at) {
    png_error(png, "file cut short");
  }
  std::memcpy(data, job->input.data() + job->read_at, length);
  job->read_at += length;
}

bool allocate_rgba(PngJob& job, png_uint_32 width, png_uint_32 height) noexcept {
  try {
    check_limits(width, height);
    *job.image = Image(ImgSize{width, height}, pixel::rgba8);
    return true;
  } catch (const std::exception& e) {
    std::snprintf(job.error, sizeof(job.error), "%s", e.what());
    return false;
  }
}

bool decode_png_rows(PngJob& job) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, png_job_error, png_job_warning);
  if (png == nullptr) {
    std::snprintf(job.error, sizeof(job.error), "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    if (job.error[0] == '\0') {
      std::snprintf(job.error, sizeof(job.error), "out of memory");
    }
    return false;
  }
  png_set_read_fn(png, &job, png_job_read);
  png_read_info(png, info);
  // Every colour type and depth to 8-bit RGBA: palettes and low depths
  // expanded, transparency chunks to alpha, 16-bit reduced to its high byte.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (!allocate_rgba(job, png_get_image_width(png, info), png_get_image_height(png, info))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  const std::uint64_t step = job.image->meta.step;
  for (int pass = 0; pass < passes; ++pass) {
    unsigned char* row = job.image->data.data();
    for (std::uint64_t y = 0; y < job.image->meta.size.height; ++y, row += step) {
      png_read_row(png, row, nullptr);
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

Image decode_png(std::span<const unsigned char> bytes) {
  Image image;
  PngJob job;
  job.input = bytes;
  job.image = &image;
  if (!decode_png_rows(job)) {
    throw std::runtime_error(job.error);
  }
  return image;
}

// Pictures up to this many pixels (2048 x 2048) are decoded whatever the file's size: their memory is small.
constexpr std::uint64_t free_jpeg_pixels = std::uint64_t{1} << 22;
// Beyond that, a JPEG whose coding gives no bound of its own may have this many pixels for each byte of the
// file: two bits per 8 x 8 block, the least a sequential Huffman-coded picture needs.
constexpr std::uint64_t jpeg_pixels_per_byte = 256;

// The fewest bytes a whole JPEG of `width` x `height` can have, so that no picture is allocated beyond what the
// file can hold. The frame header is found as the decoder finds it (an APPn, COM or DNL segment whose length is
// below 2 is its length field alone). Each 8 x 8 block of a component needs at least one code: in sequential
// Huffman-coded files (frame markers C0 and C1) its DC code and an end-of-block code of a bit each, so the
// component with the most blocks alone needs two bits per block; in progressive Huffman-coded ones (C2) the
// first DC scan codes every block of every component with a bit at least, while later scans may skip whole
// bands. Arithmetic-coded files can code a block in a fraction of a bit, and a frame header other than the one
// the decoder read is no bound at all: both get the pixel budget.
std::uint64_t least_jpeg_bytes(std::span<const unsigned char> bytes, std::uint64_t width, std::uint64_t height) {
  const std::uint64_t pixels = width * height;
  const std::uint64_t budget =
      pixels <= free_jpeg_pixels ? 0 : (pixels - free_jpeg_pixels + jpeg_pixels_per_byte - 1) / jpeg_pixels_per_byte;
  std::size_t at = 2; // past the start-of-image marker
  while (at + 1 < bytes.size()) {
    if (bytes[at] != 0xff) {
      ++at; // stray bytes between segments: the decoder skips them too
      continue;
    }
    const unsigned marker = bytes[at + 1];
    at += 2;
    if (marker == 0xff || marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at -= marker == 0xff ? 1 : 0; // a fill byte, stray bytes, or a marker without a length
      continue;
    }
    if (marker == 0xd9 || marker == 0xda || at + 2 > bytes.size()) {
      return budget; // no frame header before the picture data
    }
    const std::size_t length = std::size_t{bytes[at]} << 8 | bytes[at + 1];
    const bool sequential = marker == 0xc0 || marker == 0xc1;
    const bool progressive = marker == 0xc2;
    if (!sequential && !progressive) {
      const bool frame = marker >= 0xc3 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
      if (frame) {
        return budget;
      }
      at += std::max<std::size_t>(length, 2);
      continue;
    }
    if (length < 8 || at + length > bytes.size()) {
      return budget;
    }
    const unsigned char* frame = bytes.data() + at;
    const unsigned components = frame[7];
    if ((std::uint64_t{frame[3]} << 8 | frame[4]) != height || (std::uint64_t{frame[5]} << 8 | frame[6]) != width ||
        components == 0 || length < 8 + 3 * std::size_t{components}) {
      return budget;
    }
    const auto sampling = [&](unsigned c, bool vertical) {
      const unsigned factors = frame[9 + 3 * c];
      return vertical ? factors & 15U : factors >> 4U;
    };
    unsigned h_max = 0;
    unsigned v_max = 0;
    for (unsigned c = 0; c < components; ++c) {
      h_max = std::max(h_max, sampling(c, false));
      v_max = std::max(v_max, sampling(c, true));
    }
    std::uint64_t most_blocks = 0;
    std::uint64_t all_blocks = 0;
    for (unsigned c = 0; c < components; ++c) {
      const unsigned h = sampling(c, false);
      const unsigned v = sampling(c, true);
      if (h == 0 || v == 0) {
        return budget;
      }
      const std::uint64_t w_c = (width * h + h_max - 1) / h_max;
      const std::uint64_t h_c = (height * v + v_max - 1) / v_max;
      const std::uint64_t blocks = ((w_c + 7) / 8) * ((h_c + 7) / 8);
      most_blocks = std::max(most_blocks, blocks);
      all_blocks += blocks;
    }
    return sequential ? (2 * most_blocks + 7) / 8 : (all_blocks + 7) / 8;
  }
  return budget;
}

struct TjHandle {
  tjhandle h;
  explicit TjHandle(tjhandle handle) : h(handle) {}
  TjHandle(const TjHandle&) = delete;
  TjHandle& operator=(const TjHandle&) = delete;
  ~TjHandle() {
    if (h != nullptr) {
      tjDestroy(h);
    }
  }
};

Image decode_jpeg(std::span<const unsigned char> bytes) {
  if (bytes.size() > std::numeric_limits<unsigned long>::max()) {
    throw std::runtime_error("JPEG data too long");
  }
  TjHandle tj(tjInitDecompress());
  if (tj.h == nullptr) {
    throw std::runtime_error(tjGetErrorStr2(nullptr));
  }
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colourspace = 0;
  if (tjDecompressHeader3(tj.h, bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height, &subsampling,
                          &colourspace) != 0) {
    throw std::runtime_error(tjGetErrorStr2(tj.h));
  }
  if (width <= 0 || height <= 0) {
    throw std::runtime_error("image has no pixels");
  }
  check_limits(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
  // A file cut far short of what its size needs would only be found out after the picture is allocated.
  if (const std::uint64_t least =
          least_jpeg_bytes(bytes, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
      bytes.size() < least) {
    throw std::runtime_error("JPEG of " + std::to_string(width) + " x " + std::to_string(height) +
                             " is cut short: it needs at least " + std::to_string(least) + " bytes, the file has " +
                             std::to_string(bytes.size()));
  }
  Image image(ImgSize{static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)}, pixel::rgba8);
  if (tjDecompress2(tj.h, bytes.data(), static_cast<unsigned long>(bytes.size()), image.data.data(), width,
                    static_cast<int>(image.meta.step), height, TJPF_RGBA, 0) != 0) {
    // The library goes on after recoverable damage and only warns; a file cut
    // short is not recoverable: the rest of the picture would be made up.
    const std::string reason = tjGetErrorStr2(tj.h);
    if (tjGetErrorCode(tj.h) != TJERR_WARNING || reason.find("Premature end") != std::string::npos) {
      throw std::runtime_error(reason);
    }
  }
  return image;
}

Image decode(std::span<const unsigned char> bytes) {
  if (is_png(bytes)) {
    return decode_png(bytes);
  }
  if (is_jpeg(bytes)) {
    return decode_jpeg(bytes);
  }
  throw std::runtime_error("not a PNG or JPEG file");
}

void png_job_append(png_structp png, png_bytep data, png_size_t length) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  job->out->insert(job->out->end(), data, data + length);
}

void png_job_flush(png_structp) {}

bool encode_png(PngJob& job) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, png_job_error, png_job_warning);
  if (png == nullptr) {
    std::snprintf(job.error, sizeof(job.error), "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    if (job.error[0] == '\0') {
      std::snprintf(job.error, sizeof(job.error), "out of memory");
    }
    return false;
  }
  const ImageMetaData& m = job.source->meta;
  png_set_write_fn(png, &job, png_job_append, png_job_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(m.size.width), static_cast<png_uint_32>(m.size.height), 8,
               job.colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Level 4 choosing per row between the up and Paeth filters: on rendered,
  // shaded and fractal 4K pictures 3-30% larger than zlib's default level with
  // every filter tried, in 40% of its time.
  png_set_compression_level(png, 4);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP | PNG_FILTER_PAETH);
  png_write_info(png, info);
  const unsigned char* row = job.source->data.data();
  for (std::uint64_t y = 0; y < m.size.height; ++y, row += m.step) {
    png_write_row(png, const_cast<png_bytep>(row));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

std::vector<unsigned char> read_whole_file(const std::string& path) {
  kelvo::require_regular_file(path);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    throw std::runtime_error("Cannot open image file " + path);
  }
  std::vector<unsigned char> bytes;
  unsigned char chunk[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof(chunk), file.get())) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  if (std::ferror(file.get()) != 0) {
    throw std::runtime_error("Cannot open image file " + path + ": read error");
  }
  return bytes;
}

} // namespace

Image load_image(const std::string& path) {
  const std::vector<unsigned char> bytes = read_whole_file(path);
  try {
    return decode(bytes);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("Cannot decode image file " + path + ": " + e.what());
  }
}

Image load_image_from_memory(std::span<const unsigned char> bytes) {
  if (bytes.empty()) {
    throw std::runtime_error("Cannot decode image from memory: invalid length");
  }
  try {
    return decode(bytes);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string("Cannot decode image from memory: ") + e.what());
  }
}

void write_png(const std::string& path, const Image& image) {
  static constexpr int colour_types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                         PNG_COLOR_TYPE_RGBA};
  const auto& m = image.meta;
  if (m.format.planar || m.size.width == 0 || m.size.height == 0 || m.format.channel_count == 0 ||
      m.format.channel_count > 4 || m.format.bytes_per_block != m.format.channel_count ||
      m.size.width > image_limits::max_side || m.size.height > image_limits::max_side ||
      m.step < m.size.width * m.format.channel_count || image.data.size() < m.step * m.size.height) {
    throw std::runtime_error("Cannot write PNG " + path + ": unsupported image");
  }
  std::vector<unsigned char> encoded;
  encoded.reserve(static_cast<std::size_t>(m.step * m.size.height / 2));
  PngJob job;
  job.source = &image;
  job.out = &encoded;
  job.colour_type = colour_types[m.format.channel_count - 1];
  if (!encode_png(job)) {
    throw std::runtime_error("Cannot encode PNG " + path + ": " + job.error);
  }
  write_file(path, encoded.data(), encoded.size());
}

} // namespace ostrel::utils
