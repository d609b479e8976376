// Image files at 3840 × 2160: our decoders and PNG writer beside libpng and
// libjpeg-turbo called directly, and a copy of the same pixels from memory (the
// least any decode costs: one pass over the output).
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <vector>

#include <benchmark/benchmark.h>
#include <png.h>
#include <turbojpeg.h>

#include "base/image.h"

using namespace ostrel::utils;
using Bytes = std::vector<unsigned char>;

namespace {

constexpr int W = 3840;
constexpr int H = 2160;

// Something like a rendered frame: smooth shading, hard edges, a little grain.
const Image& picture() {
  static const Image image = [] {
    Image img({W, H}, pixel::rgba8);
    // A fixed seed gives the same grain, and so the same pixels to compress, in each run.
    std::uint32_t seed = 1;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        unsigned char* p = img.data.data() + (static_cast<std::size_t>(y) * W + x) * 4;
        const double dx = x - W * 0.4;
        const double dy = y - H * 0.5;
        // The disc is centred at (1536, 1080) with radius 600, so it ends at x = 2136, short of
        // the box, which starts at x = 2496. The two never overlap.
        const bool disc = dx * dx + dy * dy < 600.0 * 600.0;
        const bool box = x > W * 0.65 && x < W * 0.85 && y > H * 0.3 && y < H * 0.7;
        seed = seed * 1664525 + 1013904223;
        // The top four bits are zero for about one pixel in 16; the next two bits then give a
        // grain of -1 to 2. The shift binds tighter than the &.
        const int grain = (seed >> 28) == 0 ? static_cast<int>(seed >> 26 & 3) - 1 : 0;
        const double shade = 0.5 + 0.5 * std::sin(x * 0.004) * std::cos(y * 0.003);
        // Shade runs from 0 to 1, so the background lies between 90 and 210.
        const int base = disc ? 200 : box ? 60 : static_cast<int>(90 + 120 * shade);
        p[0] = static_cast<unsigned char>(std::clamp(base + grain, 0, 255));
        p[1] = static_cast<unsigned char>(std::clamp((disc ? 80 : base / 2 + 40) + grain, 0, 255));
        p[2] = static_cast<unsigned char>(std::clamp((box ? 220 : 255 - base) + grain, 0, 255));
        p[3] = 255;
      }
    }
    return img;
  }();
  return image;
}

// libpng calls this for each piece of output; the io pointer is the vector that libpng_encode
// handed to png_set_write_fn.
void append(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// libpng at its default level and filters: the reference writer.
Bytes libpng_encode(const Image& img, int level) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // An error inside libpng jumps back here, and the caller gets an empty result. The structs are
  // created before setjmp, so both pointers still hold defined values for the clean-up.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, append, nullptr);
  // The size comes from W and H, not from img, and the rows below step by W * 4 bytes, so img must
  // be a W × H RGBA8 picture.
  png_set_IHDR(png, info, W, H, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, level);
  png_write_info(png, info);
  for (int y = 0; y < H; ++y) {
    png_write_row(png, const_cast<png_bytep>(img.data.data() + static_cast<std::size_t>(y) * W * 4));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

const Bytes& png_file() {
  static const Bytes bytes = libpng_encode(picture(), 6);
  return bytes;
}

const Bytes& jpeg_file() {
  static const Bytes bytes = [] {
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, the library allocates the output itself, which is why it is
    // released with tjFree after the copy.
    tjCompress2(tj, picture().data.data(), W, W * 4, H, TJPF_RGBA, &out, &size, TJSAMP_420, 90, 0);
    Bytes b(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return b;
  }();
  return bytes;
}

// The inputs are made before any benchmark runs, so none is timed with them.
const bool inputs_made = !png_file().empty() && !jpeg_file().empty();

// A read position in a file held in memory. The bytes are borrowed and must outlive the decode.
struct MemoryReader {
  const Bytes* bytes;
  std::size_t at = 0;
};

void read_from(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // png_error doesn't return: it jumps to the setjmp in libpng_decode, so the copy below never
  // runs past the end. With 100 bytes, at = 96 and n = 8, 104 > 100 ends the decode.
  if (r->at + n > r->bytes->size()) {
    png_error(png, "short");
  }
  std::memcpy(out, r->bytes->data() + r->at, n);
  r->at += n;
}

// libpng's own read loop with the transforms that give 8-bit RGBA.
Bytes libpng_decode(const Bytes& file) {
  MemoryReader reader{&file};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Declared ahead of setjmp, so that a jump back skips no destructor.
  Bytes pixels;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
  }
  png_set_read_fn(png, &reader, read_from);
  png_read_info(png, info);
  // Palette, low-depth grey and transparency chunks are expanded, 16 bits cut to 8, grey made RGB,
  // and opaque alpha added where there is none. The RGBA8 file from png_file needs none of these.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  // Has to follow the transforms and precede the first row, as it makes the row layout reflect
  // them. The buffer's four bytes per pixel depend on that.
  png_read_update_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  pixels.resize(static_cast<std::size_t>(w) * h * 4);
  // One pass over the rows is enough because the file is written without interlacing.
  for (png_uint_32 y = 0; y < h; ++y) {
    png_read_row(png, pixels.data() + static_cast<std::size_t>(y) * w * 4, nullptr);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return pixels;
}

void BM_DecodePng_Ours(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(load_image_from_memory(png_file()));
  }
}
void BM_DecodePng_Libpng(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(libpng_decode(png_file()));
  }
}
void BM_DecodeJpeg_Ours(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(load_image_from_memory(jpeg_file()));
  }
}
void BM_DecodeJpeg_Turbo(benchmark::State& state) {
  tjhandle tj = tjInitDecompress();
  for (auto _ : state) {
    // Allocated and zero-filled in each iteration, so that cost is part of the time; the
    // decompressor handle is made once, outside it.
    Bytes out(static_cast<std::size_t>(W) * H * 4);
    tjDecompress2(tj, jpeg_file().data(), jpeg_file().size(), out.data(), W, W * 4, H, TJPF_RGBA, 0);
    benchmark::DoNotOptimize(out);
  }
  tjDestroy(tj);
}

void BM_WritePng_Ours(benchmark::State& state) {
  const std::string path = (std::filesystem::temp_directory_path() / "kelvo-bench-4k.png").string();
  for (auto _ : state) {
    // Each iteration writes the same path again, so the time includes the file output, whereas the
    // libpng counterpart writes to a vector in memory.
    write_png(path, picture());
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
  std::filesystem::remove(path);
}
void BM_WritePng_Libpng(benchmark::State& state) {
  std::size_t size = 0;
  for (auto _ : state) {
    // The argument is the compression level. The size is kept so that the bytes counter can be set
    // beside that of our writer: time means little without it.
    size = libpng_encode(picture(), static_cast<int>(state.range(0))).size();
  }
  state.counters["bytes"] = static_cast<double>(size);
}

// Copies of one picture's worth of RGBA into fresh memory, from buffers rotated
// well beyond the last-level cache.
void BM_CopyFromMemory(benchmark::State& state) {
  constexpr std::size_t bytes = static_cast<std::size_t>(W) * H * 4;
  std::vector<Bytes> buffers(6, Bytes(bytes, 1));
  std::size_t i = 0;
  for (auto _ : state) {
    // Fresh memory each time, as in the decoders' output, so allocation and zero-filling are timed
    // along with the copy.
    Bytes out(bytes);
    std::memcpy(out.data(), buffers[i++ % buffers.size()].data(), bytes);
    benchmark::DoNotOptimize(out);
  }
}

} // namespace

BENCHMARK(BM_DecodePng_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePng_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpeg_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpeg_Turbo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePng_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePng_Libpng)->Arg(6)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFromMemory)->Unit(benchmark::kMillisecond);
