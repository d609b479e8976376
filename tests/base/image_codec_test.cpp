#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <zlib.h>

#include <cstdio>
#include <jpeglib.h>

#include "base/image.h"

namespace fs = std::filesystem;
using namespace ostrel::utils;
using Bytes = std::vector<unsigned char>;

namespace {

Bytes file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Image noise(std::uint64_t w, std::uint64_t h) {
  Image image({w, h}, pixel::rgba8);
  std::uint32_t s = 12345;
  for (auto& b : image.data) {
    s = s * 1103515245 + 12345;
    b = static_cast<unsigned char>(s >> 24);
  }
  return image;
}

Bytes png_of(const Image& image) {
  const fs::path path = fs::temp_directory_path() / ("kelvo-codec-" + std::to_string(::getpid()) + ".png");
  write_png(path.string(), image);
  Bytes bytes = file_bytes(path);
  fs::remove(path);
  return bytes;
}

Bytes jpeg_of(int w, int h) {
  Bytes out;
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w * h * 3));
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    rgb[i] = static_cast<unsigned char>(i * 7);
  }
  stbi_write_jpg_to_func(
      [](void* ctx, void* data, int size) {
        auto* o = static_cast<Bytes*>(ctx);
        o->insert(o->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
      },
      &out, w, h, 3, rgb.data(), 90);
  return out;
}

void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
  }
}

void append_chunk(Bytes& b, const char* type, const Bytes& data) {
  const std::size_t at = b.size();
  b.resize(at + 8);
  put_be32(b, at, static_cast<std::uint32_t>(data.size()));
  std::memcpy(b.data() + at + 4, type, 4);
  b.insert(b.end(), data.begin(), data.end());
  const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, b.data() + at + 4, static_cast<uInt>(data.size() + 4)));
  b.resize(b.size() + 4);
  put_be32(b, b.size() - 4, crc);
}

// A PNG of its header chunk, a few bytes of picture data when asked and an end
// chunk when asked, all with valid checksums, so only the decoder's own checks
// can refuse it.
Bytes png_header_only(std::uint32_t w, std::uint32_t h, bool with_end, bool with_data = false) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  b.resize(b.size() + 13 + 4);
  put_be32(b, 16, w);
  put_be32(b, 20, h);
  b[24] = 8; // bit depth
  b[25] = 6; // RGBA
  put_be32(b, 29, static_cast<std::uint32_t>(crc32(0, b.data() + 12, 17)));
  if (with_data) {
    Bytes packed(64);
    const Bytes row(8, 0);
    uLongf length = packed.size();
    compress(packed.data(), &length, row.data(), row.size());
    packed.resize(length);
    append_chunk(b, "IDAT", packed);
  }
  if (with_end) {
    const Bytes end = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    b.insert(b.end(), end.begin(), end.end());
  }
  return b;
}

Bytes jpeg_with_size(std::uint16_t w, std::uint16_t h) {
  Bytes b = jpeg_of(16, 16);
  for (std::size_t i = 0; i + 8 < b.size(); ++i) {
    if (b[i] == 0xff && (b[i + 1] == 0xc0 || b[i + 1] == 0xc2)) {
      b[i + 5] = static_cast<unsigned char>(h >> 8);
      b[i + 6] = static_cast<unsigned char>(h);
      b[i + 7] = static_cast<unsigned char>(w >> 8);
      b[i + 8] = static_cast<unsigned char>(w);
      break;
    }
  }
  return b;
}

// The smallest whole grey baseline JPEG of w x h: one-bit codes for DC 0 and end-of-block, so every block takes
// two bits; `data` cuts its coded data to that many bytes and `with_end` leaves the end marker off when false.
Bytes flat_minimal_jpeg(std::uint16_t w, std::uint16_t h, std::size_t data = SIZE_MAX, bool with_end = true) {
  Bytes b = {0xff, 0xd8, 0xff, 0xdb, 0x00, 0x43, 0x00};
  b.insert(b.end(), 64, 1);
  const Bytes frame = {0xff,
                       0xc0,
                       0x00,
                       0x0b,
                       0x08,
                       static_cast<unsigned char>(h >> 8),
                       static_cast<unsigned char>(h),
                       static_cast<unsigned char>(w >> 8),
                       static_cast<unsigned char>(w),
                       0x01,
                       0x01,
                       0x11,
                       0x00};
  b.insert(b.end(), frame.begin(), frame.end());
  for (const unsigned char table : {0x00, 0x10}) {
    const Bytes huffman = {0xff, 0xc4, 0x00, 0x14, table, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00};
    b.insert(b.end(), huffman.begin(), huffman.end());
  }
  const Bytes scan = {0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3f, 0x00};
  b.insert(b.end(), scan.begin(), scan.end());
  const std::size_t blocks = std::size_t{(w + 7U) / 8U} * ((h + 7U) / 8U);
  const std::size_t whole = (2 * blocks + 7) / 8;
  b.insert(b.end(), std::min(data, whole), 0x00);
  if (data >= whole && blocks % 4 != 0) {
    b.back() = static_cast<unsigned char>(0xff >> (2 * (blocks % 4))); // the last byte padded with one-bits
  }
  if (with_end) {
    b.insert(b.end(), {0xff, 0xd9});
  }
  return b;
}

// `jpeg` with `segment` right after its start marker.
Bytes with_first_segment(Bytes jpeg, const Bytes& segment) {
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

// `jpeg` with its frame marker changed to `marker`: C2 progressive, C9 and CA arithmetic-coded.
Bytes with_frame_marker(Bytes jpeg, unsigned char marker) {
  for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
      jpeg[i + 1] = marker;
      break;
    }
  }
  return jpeg;
}

// An RGB picture, flat grey or noise, through the library's own encoder (subsampled 4:2:0): progressive or
// arithmetic-coded when asked.
Bytes library_jpeg(int w, int h, bool noisy, bool progressive, bool arithmetic) {
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  c.arith_code = arithmetic ? TRUE : FALSE;
  if (progressive) {
    jpeg_simple_progression(&c);
  }
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(w) * 3, 128);
  std::uint32_t s = 12345;
  while (c.next_scanline < c.image_height) {
    for (auto& b : row) {
      s = s * 1103515245 + 12345;
      b = noisy ? static_cast<unsigned char>(s >> 24) : 128;
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

Bytes cut(Bytes b, double keep) {
  b.resize(static_cast<std::size_t>(static_cast<double>(b.size()) * keep));
  return b;
}

struct RefusedCase {
  const char* name;
  std::function<Bytes()> bytes;
  const char* reason; // a part of the error text
  friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

} // namespace

class RefusedImage : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedImage, IsAnErrorNotAPicture) {
  const Bytes bytes = GetParam().bytes();
  try {
    load_image_from_memory(bytes);
    FAIL() << "decoded";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().reason), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Decoder, RefusedImage,
    ::testing::Values(
        // Formats the program does not read, with headers that claim huge pictures.
        RefusedCase{"Tga", [] { return Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x82, 0x5a, 0x82, 0x5a, 32, 0}; },
                    "not a PNG or JPEG"},
        RefusedCase{"Bmp", [] { return Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0}; },
                    "not a PNG or JPEG"},
        RefusedCase{"Ppm",
                    [] {
                      const std::string s = "P6\n4294967298 3\n255\n";
                      return Bytes(s.begin(), s.end());
                    },
                    "not a PNG or JPEG"},
        RefusedCase{"Hdr",
                    [] {
                      const std::string s = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 23170 +X 23170\n";
                      return Bytes(s.begin(), s.end());
                    },
                    "not a PNG or JPEG"},
        RefusedCase{"PngLargerThanTheLimit", [] { return png_header_only(23170, 23170, true, true); }, "larger than"},
        RefusedCase{"PngWiderThanTheLimit", [] { return png_header_only(16385, 1, true, true); }, "larger than"},
        RefusedCase{"PngHeaderOnly", [] { return png_header_only(64, 64, true); }, ""},
        // A few bytes claiming the largest picture: refused before its gigabyte is allocated.
        RefusedCase{"PngFarTooShortForItsSize", [] { return png_header_only(16384, 16384, true, true); },
                    "needs at least 1040464 bytes"},
        RefusedCase{"PngHeaderWithoutEnd", [] { return png_header_only(64, 64, false); }, ""},
        RefusedCase{"PngCutInItsData", [] { return cut(png_of(noise(64, 64)), 0.6); }, ""},
        RefusedCase{"PngSignatureOnly", [] { return Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}; }, ""},
        RefusedCase{"JpegNineBytes", [] { return Bytes{0xff, 0xd8, 0xff, 0xdb, 0, 0x43, 0, 0xff, 0xd9}; }, ""},
        RefusedCase{"JpegCutShort", [] { return cut(jpeg_of(64, 64), 0.6); }, ""},
        RefusedCase{"JpegLargerThanTheLimit", [] { return jpeg_with_size(20000, 20000); }, "larger than"},
        // Far too short for the 16000 x 16000 they claim: refused before a gigabyte is allocated for them (the
        // one with an end marker even decoded, the rest of its picture made up).
        RefusedCase{"JpegFarTooShortForItsSize", [] { return flat_minimal_jpeg(16000, 16000, 300, false); },
                    "needs at least 1000000 bytes"},
        RefusedCase{"JpegFarTooShortWithItsEnd", [] { return flat_minimal_jpeg(16000, 16000, 300); },
                    "needs at least 1000000 bytes"},
        RefusedCase{"JpegOfAnotherSizeRelabelled", [] { return jpeg_with_size(16000, 16000); }, "is cut short"},
        // Segments of the decoder's own reading: one whose length is below 2 is its length field alone.
        RefusedCase{"JpegBehindAnEmptyApp0",
                    [] {
                      return with_first_segment(flat_minimal_jpeg(16000, 16000, 300), {0xff, 0xe0, 0x00, 0x00});
                    },
                    "needs at least 1000000 bytes"},
        RefusedCase{"JpegBehindAOneByteComment",
                    [] {
                      return with_first_segment(flat_minimal_jpeg(16000, 16000, 300), {0xff, 0xfe, 0x00, 0x01});
                    },
                    "needs at least 1000000 bytes"},
        RefusedCase{
            "JpegBehindFillBytesAndAnEmptyApp1",
            [] {
              return with_first_segment(flat_minimal_jpeg(16000, 16000, 300), {0xff, 0xff, 0xff, 0xe1, 0x00, 0x00});
            },
            "needs at least 1000000 bytes"},
        // Progressive scans code each block of each component once at the least; arithmetic-coded ones a block in
        // a fraction of a bit, so their pictures are bounded by the file's size.
        RefusedCase{"ProgressiveJpegFarTooShort",
                    [] { return with_frame_marker(flat_minimal_jpeg(16384, 16384, 30), 0xc2); },
                    "needs at least 524288 bytes"},
        RefusedCase{"ProgressiveJpegBehindAnEmptyApp0",
                    [] {
                      return with_first_segment(with_frame_marker(flat_minimal_jpeg(16384, 16384, 30), 0xc2),
                                                {0xff, 0xe0, 0x00, 0x00});
                    },
                    "needs at least 524288 bytes"},
        RefusedCase{"ArithmeticJpegFarTooShort",
                    [] { return with_frame_marker(flat_minimal_jpeg(16384, 16384, 30), 0xc9); }, "is cut short"},
        RefusedCase{"ArithmeticProgressiveJpegFarTooShort",
                    [] { return with_frame_marker(flat_minimal_jpeg(16384, 16384, 30), 0xca); }, "is cut short"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageCodec, LimitSizedPictureIsRefusedBeforeItsPixelsAreRead) {
  // 16384 × 16385 is one row over: refused from the header, with nothing allocated.
  const Bytes b = png_header_only(16384, 16385, true, true);
  EXPECT_THROW(load_image_from_memory(b), std::runtime_error);
}

// The bound for short JPEG files is what a whole file of that size needs at the least: the smallest possible
// coding of a flat picture, flat pictures of an ordinary encoder (also progressive and arithmetic-coded ones),
// and an arithmetic-coded photograph-like picture larger than the pixel budget's free part, still load.
TEST(ImageCodec, HighlyCompressedJpegsStillLoad) {
  struct Case {
    const char* name;
    Bytes bytes;
    ImgSize size;
    unsigned char r, g, b;
  };
  std::vector<unsigned char> rgb(std::size_t{2048} * 1536 * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = 40;
    rgb[i + 1] = 180;
    rgb[i + 2] = 90;
  }
  Bytes encoded;
  stbi_write_jpg_to_func(
      [](void* ctx, void* data, int size) {
        auto* o = static_cast<Bytes*>(ctx);
        o->insert(o->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
      },
      &encoded, 2048, 1536, 3, rgb.data(), 50);
  const Case cases[] = {
      {"two bits a block", flat_minimal_jpeg(2048, 2048), {2048, 2048}, 128, 128, 128},
      {"progressive, flat", library_jpeg(4096, 2048, false, true, false), {4096, 2048}, 128, 128, 128},
      {"arithmetic-coded, flat", library_jpeg(2048, 2048, false, false, true), {2048, 2048}, 128, 128, 128},
      {"arithmetic-coded and progressive, flat",
       library_jpeg(2048, 1024, false, true, true),
       {2048, 1024},
       128,
       128,
       128},
      {"two bits a block, partial blocks", flat_minimal_jpeg(1001, 999), {1001, 999}, 128, 128, 128},
      {"flat colour, subsampled", encoded, {2048, 1536}, 40, 180, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = load_image_from_memory(c.bytes);
    ASSERT_EQ(image.meta.size, c.size);
    const std::size_t last = image.data.size() - 4;
    for (const std::size_t at : {std::size_t{0}, last}) {
      EXPECT_NEAR(image.data[at], c.r, 3);
      EXPECT_NEAR(image.data[at + 1], c.g, 3);
      EXPECT_NEAR(image.data[at + 2], c.b, 3);
    }
  }
  const Image noisy = load_image_from_memory(library_jpeg(3000, 2000, true, false, true));
  EXPECT_EQ(noisy.meta.size, (ImgSize{3000, 2000}));
}

// The bound for short PNG files is deflate's best ratio: the flattest picture, compressed as tightly as zlib can,
// still loads.
TEST(ImageCodec, FlatPngAtDeflatesBestRatioStillLoads) {
  const std::uint32_t side = 4096;
  Bytes png = png_header_only(side, side, false);
  png[24] = 1; // bit depth
  png[25] = 0; // grey
  put_be32(png, 29, static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17)));
  const Bytes rows(std::size_t{side} * (1 + side / 8), 0);
  Bytes packed(compressBound(static_cast<uLong>(rows.size())));
  uLongf length = packed.size();
  ASSERT_EQ(compress2(packed.data(), &length, rows.data(), static_cast<uLong>(rows.size()), 9), Z_OK);
  packed.resize(length);
  append_chunk(png, "IDAT", packed);
  append_chunk(png, "IEND", {});
  const Image image = load_image_from_memory(png);
  EXPECT_EQ(image.meta.size, (ImgSize{side, side}));
  EXPECT_EQ(image.data[0], 0);
  EXPECT_EQ(image.data[3], 255);
}

TEST(ImageCodec, PngRoundTripKeepsEveryChannelCount) {
  const Image rgba = noise(33, 17);
  const Bytes back = [&] {
    const Image decoded = load_image_from_memory(png_of(rgba));
    return Bytes(decoded.data.begin(), decoded.data.end());
  }();
  EXPECT_EQ(back, Bytes(rgba.data.begin(), rgba.data.end()));
  EXPECT_THROW(write_png((fs::temp_directory_path() / "kelvo-codec-16.png").string(), Image({2, 2}, pixel::r16)),
               std::runtime_error);

  // Grey and RGB files come back as RGBA with full alpha.
  Image grey({3, 2}, pixel::r8);
  grey.data = {0, 10, 20, 30, 40, 250};
  const fs::path path = fs::temp_directory_path() / "kelvo-codec-grey.png";
  write_png(path.string(), grey);
  const Image g = load_image(path.string());
  fs::remove(path);
  ASSERT_EQ(g.meta.size, (ImgSize{3, 2}));
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(g.data[i * 4 + 0], grey.data[i]);
    EXPECT_EQ(g.data[i * 4 + 2], grey.data[i]);
    EXPECT_EQ(g.data[i * 4 + 3], 255);
  }
}
