// What a model's texture picture is comes from its bytes: other formats behind a known name are
// refused, and every format that is decoded is bounded by its header before its pixels are made.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model_fixtures.h"
#include "modelio/texture_picture.h"
#include "modelio/texture_reader.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void put_le(Bytes& b, std::size_t at, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) {
    b[at + i] = static_cast<unsigned char>(value >> (8 * i));
  }
}

// A PSD header of one 8-bit RGB layer of w x h, raw, and nothing after it: the decoder of a
// format with no bound of its own makes up every pixel.
Bytes psd(std::uint32_t w, std::uint32_t h) {
  Bytes b = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3};
  const auto be32 = [&b](std::uint32_t v) {
    for (int i = 3; i >= 0; --i) {
      b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
  };
  be32(h);
  be32(w);
  b.insert(b.end(), {0, 8, 0, 3});
  be32(0);
  be32(0);
  be32(0);
  b.insert(b.end(), {0, 0});
  return b;
}

// An uncompressed TGA header (kind 2, or 10 run-length coded) of w x h at 32 bits, with no pixels.
Bytes tga(std::uint16_t w, std::uint16_t h, unsigned char kind) {
  Bytes b(18, 0);
  b[2] = kind;
  put_le(b, 12, w, 2);
  put_le(b, 14, h, 2);
  b[16] = 32;
  return b;
}

// A 24-bit BMP header of w x h (a negative h: top row first), with no pixels.
Bytes bmp(std::int32_t w, std::int32_t h) {
  Bytes b(54, 0);
  b[0] = 'B';
  b[1] = 'M';
  put_le(b, 2, 54, 4);
  put_le(b, 10, 54, 4);
  put_le(b, 14, 40, 4);
  put_le(b, 18, static_cast<std::uint32_t>(w), 4);
  put_le(b, 22, static_cast<std::uint32_t>(h), 4);
  put_le(b, 26, 1, 2);
  put_le(b, 28, 24, 2);
  return b;
}

Bytes with_compression(Bytes bmp, std::uint32_t kind) {
  put_le(bmp, 30, kind, 4);
  return bmp;
}

Bytes cut(Bytes bytes, std::size_t keep) {
  bytes.resize(keep);
  return bytes;
}

std::string refusal(const Bytes& bytes, const std::string& format) {
  try {
    const auto image = ostrel::modelIO::decode_texture_picture(bytes, format);
    return "decoded " + std::to_string(image.meta.size.width) + " x " + std::to_string(image.meta.size.height);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

TEST(TexturePicture, OtherFormatsBehindAKnownNameAreRefused) {
  const std::string other = "not a PNG, JPEG, TGA or BMP picture";
  const struct {
    const char* name;
    Bytes bytes;
    const char* format;
  } cases[] = {
      {"psd_as_tga", psd(64, 64), ".tga"},
      {"psd_as_png", psd(64, 64), ".png"},
      {"psd_as_bmp", psd(64, 64), ".bmp"},
      {"gif_as_tga",
       text("GIF89a\x40\x00\x40\x00\x00\x00\x00,\x00\x00\x00\x00\x40\x00\x40\x00\x00\x02\x02\x44\x01\x00;"), "tga"},
      {"hdr_as_tga", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 64 +X 64\n" + std::string(64 * 64 * 4, '\x01')),
       "TGA"},
      {"ppm_as_tga", text("P6\n64 64\n255\n" + std::string(64 * 64 * 3, '\x7f')), "tga"},
      {"pic_as_tga", text("\x53\x80\xf6\x34" + std::string(84, '\0') + "PICT" + std::string(64, '\0')), "tga"},
      // A TGA only where its name says so.
      {"tga_as_png", tga(4, 4, 2), ".png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(c.bytes, c.format), other) << c.name;
  }
}

TEST(TexturePicture, HeadersClaimingMoreThanTheirFilesHoldAreRefusedBeforeDecoding) {
  const struct {
    const char* name;
    Bytes bytes;
    const char* format;
    const char* reason;
  } cases[] = {
      {"tga_largest", tga(16384, 16384, 2), "tga", "needs at least 1073741842 bytes"},
      {"tga_largest_run_length", tga(16384, 16384, 10), "tga", "needs at least 10485778 bytes"},
      {"bmp_largest", bmp(16384, 16384), "bmp", "needs at least 805306422 bytes"},
      {"bmp_largest_top_down", bmp(16384, -16384), "bmp", "needs at least 805306422 bytes"},
      // Headers cut short, the rest of them read as zeros.
      {"tga_header_cut_short", Bytes{0xff, 0, 2, 0x30, 0, 0x21, 8, 0, 1, 0xf9, 8, 8, 0, 0x20, 8, 0x0f, 0x10}, "tga",
       "needs at least 18 bytes"},
      {"bmp_header_cut_short", cut(bmp(8192, 4096), 40), "bmp", "needs at least 54 bytes"},
      {"bmp_negative_compression", with_compression(bmp(2048, 2048), 0xff1bff00), "bmp",
       "needs at least 12582966 bytes"},
      {"bmp_wider_than_the_limit", bmp(16385, 1), "bmp", "larger than"},
      {"bmp_taller_than_the_limit_top_down", bmp(1, -16385), "bmp", "larger than"},
  };
  for (const auto& c : cases) {
    const std::string why = refusal(c.bytes, c.format);
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
  }
}

// A model's folder is listed once however many of its texture names are missing.
TEST(TextureFiles, MissingNamesListTheFolderOnce) {
  const model_fixtures::TempDir dir;
  for (int i = 0; i < 50; ++i) {
    dir.write("other" + std::to_string(i) + ".txt", "x");
  }
  dir.write("Found.PNG", "x");
  ostrel::modelIO::FolderListing listing;
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(
        ostrel::modelIO::find_texture_file(dir.path(), "missing" + std::to_string(i) + ".png", listing).empty());
    EXPECT_TRUE(
        ostrel::modelIO::find_texture_file(dir.path(), "C:\\maps\\gone" + std::to_string(i) + ".png", listing).empty());
  }
  EXPECT_EQ(ostrel::modelIO::find_texture_file(dir.path(), "maps\\found.png", listing), dir.path() / "Found.PNG");
  EXPECT_EQ(listing.listings(), 1u);
}

} // namespace
