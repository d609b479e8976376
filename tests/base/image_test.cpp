/*
 * Checks the image code from memory layout up to files: the byte step and offset of each plane,
 * row copies between buffers of different pitch, vertical flips, then PNG and JPEG files written
 * to disk and decoded again. The layout and copy tests work purely in memory, while the tests that
 * touch the disk share a fixture that gives each test its own folder. Expected steps, offsets and
 * several error texts are spelled out as literals, so a change to the layout rules or the wording
 * fails here first.
 */
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <numeric>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "base/image.h"

namespace fs = std::filesystem;
using namespace ostrel::utils;

namespace {

// mkdtemp overwrites the six X characters in place and returns a pointer into that same buffer, so
// the template has to be a writable local string. The path copies the characters before the string
// goes away.
fs::path make_temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "kelvo-img-XXXXXX").string();
  return fs::path(mkdtemp(tmpl.data()));
}

// gtest builds a new fixture object for each test, so the member initializer below creates a fresh
// folder every time and no test sees files left by another. remove_all deletes a symlink itself
// and not its target, which matters for the link to /dev/zero made further down.
class TempDir : public ::testing::Test {
protected:
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir = make_temp_dir();
};

} // namespace

TEST(RowSteps, ComputedPerFormatAndPlane) {
  // One picture layout: `steps` holds the bytes per row of each plane, `plane_offsets` where each
  // plane begins in the single data buffer, and `bytes` the total.
  struct Case {
    const char* name;
    pixel::Format format;
    ImgSize size;
    std::vector<std::uint64_t> steps;
    std::vector<std::uint64_t> plane_offsets;
    std::uint64_t bytes;
  };
  // Worked example, yuv420p 5x4: luma takes 5 * 4 = 20 bytes, and each chroma plane has 3 samples
  // a row (5 / 2 rounded up) over 2 rows, so 6 bytes. The planes begin at 0, 20 and 26 and end at
  // 32. In yuva420p alpha is interleaved with luma, so the first plane needs 2 bytes a pixel: 4x2
  // gives a step of 8.
  const Case cases[] = {
      {"rgba8 3x2", pixel::rgba8, {3, 2}, {12}, {0}, 24},
      {"rgb8 5x1 has no 4-byte rounding", pixel::rgb8, {5, 1}, {15}, {0}, 15},
      {"depth24_stencil8", pixel::depth24_stencil8, {3, 1}, {12}, {0}, 12},
      {"rgba32f", pixel::rgba32f, {2, 2}, {32}, {0}, 64},
      {"yuv420p 5x4 rounds chroma rows up", pixel::yuv420p, {5, 4}, {5, 3, 3}, {0, 20, 26}, 32},
      {"yuv420p odd height rounds chroma rows up", pixel::yuv420p, {4, 3}, {4, 2, 2}, {0, 12, 16}, 20},
      {"yuv420p 1x1 has one chroma sample", pixel::yuv420p, {1, 1}, {1, 1, 1}, {0, 1, 2}, 3},
      {"yuva420p odd height", pixel::yuva420p, {2, 3}, {4, 1, 1}, {0, 12, 14}, 16},
      {"yuv422p", pixel::yuv422p, {4, 2}, {4, 2, 2}, {0, 8, 12}, 16},
      {"yuva420p luma-alpha plane", pixel::yuva420p, {4, 2}, {8, 2, 2}, {0, 16, 18}, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(c.size, c.format);
    ASSERT_EQ(image.meta.steps.size(), c.steps.size());
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(image.meta.steps[i], c.steps[i]);
      // The planes share one buffer, so the distance from its start is the plane's offset.
      EXPECT_EQ(image.plane_data(i) - image.data.data(), static_cast<std::ptrdiff_t>(c.plane_offsets[i]));
    }
    EXPECT_EQ(image.meta.step, c.steps[0]);
    EXPECT_EQ(image.data.size(), c.bytes);
  }
}

TEST(RowSteps, GivenStepsAreValidated) {
  // Three rgba8 pixels need 12 bytes: a step of 16 is kept as given, padding included, while the 8
  // tried next cannot hold a row.
  EXPECT_EQ(compute_steps({16}, pixel::rgba8, {3, 1})[0], 16u);
  try {
    compute_steps({8}, pixel::rgba8, {3, 1});
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Image Width Greater than Row Step");
  }
  try {
    // 12 is wide enough for the row, so only the count of steps, two for a single plane, can be
    // refused here.
    compute_steps({12, 12}, pixel::rgba8, {3, 1});
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Step Array and No of Planes Doesn't match");
  }
  // The luma step of 5 fits, but 5 pixels need 3 chroma bytes and the second plane offers 2: each
  // plane is checked, not just the first.
  EXPECT_THROW(compute_steps({5, 2, 3}, pixel::yuv420p, {5, 4}), std::invalid_argument);
  EXPECT_NO_THROW(compute_steps({8, 4, 4}, pixel::yuv420p, {5, 4}));
  Image packed({3, 1}, pixel::rgba8);
  // Asking a one-plane picture for plane 2 gives the start of the data, whereas index 5 throws.
  EXPECT_EQ(packed.plane_data(2), packed.data.data());
  EXPECT_THROW(packed.plane_data(5), std::out_of_range);
}

TEST(PixelFormat, EqualityIgnoresPlaneChannelsOnly) {
  EXPECT_EQ(pixel::rgba8, pixel::rgba8);
  EXPECT_FALSE(pixel::rgba8 == pixel::bgra8);
  EXPECT_FALSE(pixel::yuv420p == pixel::yuv422p);
  // Works on a copy, changing one field at a time: a different channel count leaves the formats
  // equal, a different align_bits does not.
  pixel::Format f = pixel::rgba8;
  f.planes[0].channels = 1;
  EXPECT_EQ(f, pixel::rgba8);
  f.planes[0].align_bits = 32;
  EXPECT_FALSE(f == pixel::rgba8);
}

TEST(CopyRows, CopiesShorterRowAndChecksBothBuffers) {
  const ImgSize size{3, 2};
  std::vector<unsigned char> src(24);
  std::iota(src.begin(), src.end(), 1);
  // The filler 0xEE lies outside the source values 1 to 24, so a byte written into the 4 padding
  // bytes of a row would show.
  std::vector<unsigned char> dst(32, 0xEE);
  copy_rows(size, 12, src, 16, dst);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(dst[y * 16 + x], x < 12 ? src[y * 12 + x] : 0xEE) << y << "," << x;
    }
  }
  std::vector<unsigned char> back(24);
  // The way back goes from a wide row to a narrow one, 16 to 12, so the padding must be dropped
  // again.
  copy_rows(size, 16, dst, 12, back);
  EXPECT_EQ(back, src);

  // Two rows of 16 need 32 bytes. The last pixel would end at byte 28, inside these 30, yet the
  // copy is refused: whole rows count, padding included.
  std::vector<unsigned char> small(30, 0xEE);
  try {
    copy_rows(size, 12, src, 16, small);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Dest Image buffer Not Sufficient");
  }
  // The refusal comes before the first byte is written, so the target is unchanged.
  EXPECT_EQ(small, std::vector<unsigned char>(30, 0xEE));
  EXPECT_THROW(copy_rows(size, 12, std::span(src).first(20), 16, dst), std::invalid_argument);
}

TEST(CopyFlipped, ReversesRowsAndRefusesMismatch) {
  // With one row the picture maps onto itself; with three, the outer rows swap and the middle one
  // stays.
  for (std::uint64_t rows : {1u, 3u}) {
    Image src({2, rows}, pixel::rgba8);
    std::iota(src.data.begin(), src.data.end(), 0);
    Image dst({2, rows}, pixel::rgba8);
    ASSERT_TRUE(Image::copy_flipped_to(src, dst));
    for (std::uint64_t y = 0; y < rows; ++y) {
      EXPECT_TRUE(
          std::equal(src.data.begin() + y * 8, src.data.begin() + y * 8 + 8, dst.data.begin() + (rows - 1 - y) * 8));
    }
  }
  Image a({2, 2}, pixel::rgba8);
  Image other_format({2, 2}, pixel::bgra8);
  Image other_size({2, 3}, pixel::rgba8);
  // Same size and format, but 12 bytes a row instead of 8: a flip does not convert between steps,
  // it returns false.
  Image other_step({2, 2}, pixel::rgba8, {12});
  EXPECT_FALSE(Image::copy_flipped_to(a, other_format));
  EXPECT_FALSE(Image::copy_flipped_to(a, other_size));
  EXPECT_FALSE(Image::copy_flipped_to(a, other_step));
}

TEST_F(TempDir, PngWriteAndDecodeRoundTrip) {
  Image image({5, 3}, pixel::rgba8, {24}); // padded rows must not reach the file
  for (std::uint64_t y = 0; y < 3; ++y) {
    for (std::uint64_t x = 0; x < 5; ++x) {
      unsigned char* p = image.data.data() + y * 24 + x * 4;
      p[0] = static_cast<unsigned char>(x * 40);
      p[1] = static_cast<unsigned char>(y * 80);
      p[2] = 7;
      p[3] = static_cast<unsigned char>(255 - x);
    }
  }
  const std::string path = (dir / "out.png").string();
  write_png(path, image);
  Image back = load_image(path);
  ASSERT_EQ(back.meta.size, (ImgSize{5, 3}));
  ASSERT_EQ(back.meta.format, pixel::rgba8);
  // The decoded picture is packed at 20 bytes a row while the source keeps its 24, so rows are
  // compared one by one.
  for (std::uint64_t y = 0; y < 3; ++y) {
    EXPECT_TRUE(std::equal(back.data.begin() + y * 20, back.data.begin() + y * 20 + 20, image.data.begin() + y * 24));
  }

  const auto bytes = read_binary_file(path);
  Image from_memory =
      load_image_from_memory(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  EXPECT_EQ(from_memory.data, back.data);
}

TEST_F(TempDir, GreyPngAndJpegDecodeToRgba) {
  const std::vector<unsigned char> grey{0, 128, 255, 64};
  const std::string png = (dir / "grey.png").string();
  ASSERT_NE(stbi_write_png(png.c_str(), 2, 2, 1, grey.data(), 2), 0);
  Image g = load_image(png);
  ASSERT_EQ(g.data.size(), 16u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g.data[i * 4 + 0], grey[i]);
    EXPECT_EQ(g.data[i * 4 + 1], grey[i]);
    EXPECT_EQ(g.data[i * 4 + 3], 255);
  }

  // JPEG is lossy even for a flat colour, hence the tolerance of 6 below; alpha is not stored in
  // the file and must come back as exactly 255.
  std::vector<unsigned char> rgb(16 * 8 * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = 200;
    rgb[i + 1] = 30;
    rgb[i + 2] = 90;
  }
  const std::string jpg = (dir / "flat.jpg").string();
  ASSERT_NE(stbi_write_jpg(jpg.c_str(), 16, 8, 3, rgb.data(), 95), 0);
  Image j = load_image(jpg);
  ASSERT_EQ(j.meta.size, (ImgSize{16, 8}));
  EXPECT_NEAR(j.data[0], 200, 6);
  EXPECT_NEAR(j.data[1], 30, 6);
  EXPECT_NEAR(j.data[2], 90, 6);
  EXPECT_EQ(j.data[3], 255);
}

TEST_F(TempDir, UndecodableAndUnwritableReportErrors) {
  const std::string junk = (dir / "junk.png").string();
  // Begins with the first four bytes of the PNG signature but does not complete it.
  std::ofstream(junk) << "\x89PNG not really";
  EXPECT_THROW(load_image(junk), std::runtime_error);
  EXPECT_THROW(load_image((dir / "missing.png").string()), std::runtime_error);
  const unsigned char garbage[] = {1, 2, 3, 4, 5};
  EXPECT_THROW(load_image_from_memory(garbage), std::runtime_error);
  EXPECT_THROW(load_image_from_memory({}), std::runtime_error);

  Image image({2, 2}, pixel::rgba8);
  EXPECT_THROW(write_png((dir / "no-such-folder" / "x.png").string(), image), std::runtime_error);
  // The folder exists, so the planar format is the only cause left for this failure.
  EXPECT_THROW(write_png((dir / "planar.png").string(), Image({4, 4}, pixel::yuv420p)), std::runtime_error);
}

TEST_F(TempDir, FileHelpers) {
  const fs::path file = dir / "data.bin";
  const char first[] = "first version";
  // The minus 1 leaves out the string's terminating zero.
  write_file(file, first, sizeof first - 1);
  const char second[] = "2nd";
  // Shorter than the first version, so leftover bytes of the old content would show up in the read
  // below.
  write_file(file, second, sizeof second - 1);
  EXPECT_EQ(read_text_file(file.string()), "2nd");
  const auto bytes = read_binary_file(file.string());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "2nd");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1); // no temporary left

  // A missing text file reads as empty, so a caller cannot tell the two apart; the binary reader
  // throws instead.
  EXPECT_EQ(read_text_file((dir / "missing.txt").string()), "");
  EXPECT_THROW(read_binary_file((dir / "missing.bin").string()), std::ios_base::failure);
  EXPECT_THROW(write_file(dir / "missing" / "x.bin", first, 3), std::runtime_error);
  // A null pointer is accepted when the size is zero, and still creates the file.
  write_file(dir / "empty.bin", nullptr, 0);
  EXPECT_TRUE(read_binary_file((dir / "empty.bin").string()).empty());
}

// Picture files are read only from regular files of a size a picture can have: anything else is
// refused by its cause before a byte is read, and a FIFO without a writer does not hold the reader.
TEST_F(TempDir, PictureFilesAreReadOnlyFromBoundedRegularFiles) {
  const fs::path fifo = dir / "fifo.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero.png");
  fs::create_directory(dir / "folder.png");
  // Sparse: a size past the limit without the disk space.
  const fs::path huge = dir / "huge.png";
  std::ofstream(huge).close();
  // The 64-bit operand is needed because 3 << 30 does not fit in an int.
  fs::resize_file(huge, std::uint64_t{3} << 30);
  const struct {
    fs::path path;
    const char* reason;
  } cases[] = {
      {fifo, "not a regular file"},
      {dir / "zero.png", "not a regular file"},
      {dir / "folder.png", "not a regular file"},
      {huge, "is larger than the 1074790400 bytes a picture file may have"},
      {dir / "missing.png", "No such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    // Loading runs on its own thread because opening a FIFO that has no writer can block forever,
    // which would hang the whole test run.
    auto refusal = std::async(std::launch::async, [&c] {
      try {
        load_image(c.path.string());
      } catch (const std::runtime_error& e) {
        return std::string(e.what());
      }
      return std::string("decoded");
    });
    if (refusal.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      // The future from std::async waits for its thread when destroyed, so a stuck reader has to
      // be released before the loop moves on.
      std::ofstream(fifo).close(); // lets a reader waiting on the FIFO go
      ADD_FAILURE() << "the reader waits on the file";
      refusal.wait();
      continue;
    }
    const std::string text = refusal.get();
    EXPECT_NE(text.find("Cannot open image file " + c.path.string()), std::string::npos) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
  }
  const fs::path small = dir / "small.bin";
  write_file(small, "abc", 3);
  EXPECT_EQ(read_picture_file(small), (std::vector<unsigned char>{'a', 'b', 'c'}));
}
