/*
 * Runs the crop filter from the built library over patterned frames and compares the result byte
 * by byte, then checks the panel's presets against the frame size the filter saw last. Filters and
 * panels are created by the library but reached here through casts to the classes in its header,
 * so both must be built from the same definitions. Each process() call records the frame size, and
 * the panel's fit check depends on it, so the order of frames and preset choices matters.
 */
#include <gtest/gtest.h>

#include "plugins/edgecut/edgecut.h"
#include "tests/plugins/loaded_plugin.h"

namespace ostrel::v_filter {
namespace {

using testing::LoadedPlugin;
using testing::pattern_frame;

// One rectangle tried on an 8 x 6 frame; applied is false where the filter must leave the whole
// frame as it was.
struct BlackOutCase {
  const char* what;
  CropRect rect;
  bool applied;
};

// Pixels inside the rectangle keep their bytes, all others become 0.
TEST(Edgecut, BlacksOutOutsideTheRectangle) {
  constexpr std::uint64_t W = 8;
  constexpr std::uint64_t H = 6;
  // A rectangle applies when its corner is not negative, both sides are above zero and it ends
  // within the frame. With a width of 8, x 5 and w 3 end at 8 and apply, while x 6 and w 3 end at
  // 9 and do not. In the last case 1 + 2147483647 is more than a 32-bit int holds, so the sum has
  // to be taken in a wider type.
  const BlackOutCase cases[] = {
      {"whole frame", {0, 0, 8, 6}, true},
      {"inner", {2, 1, 3, 2}, true},
      {"touching the right edge", {5, 0, 3, 6}, true},
      {"touching the bottom edge", {0, 4, 1, 2}, true},
      {"one pixel past the right edge", {6, 0, 3, 6}, false},
      {"one row past the bottom", {0, 1, 8, 6}, false},
      {"zero width", {0, 0, 0, 6}, false},
      {"zero height", {0, 0, 8, 0}, false},
      {"negative x", {-1, 0, 4, 4}, false},
      {"negative y", {0, -1, 4, 4}, false},
      {"corner beyond the frame", {8, 0, 1, 1}, false},
      {"sum overflowing 32 bits", {1, 0, 2147483647, 1}, false},
  };
  LoadedPlugin loaded("edgecut.so");
  for (const BlackOutCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto filter = loaded.flt().create_filter();
    auto& crop = static_cast<Edgecut&>(*filter);
    crop.crop.set_rect(c.rect);
    const utils::Image source = pattern_frame(W, H);
    utils::Image frame = source;
    filter->process(frame);
    // The size is recorded even when the rectangle was not applied.
    EXPECT_EQ(crop.get_frame_size(), (utils::ImgSize{W, H}));
    ASSERT_EQ(frame.data.size(), source.data.size());
    for (std::uint64_t y = 0; y < H; ++y) {
      for (std::uint64_t x = 0; x < W; ++x) {
        const auto xi = static_cast<std::int64_t>(x);
        const auto yi = static_cast<std::int64_t>(y);
        // Widened to 64 bits so that the test's own sum does not overflow in the last case.
        const bool inside = xi >= c.rect.x && xi < std::int64_t{c.rect.x} + c.rect.w && yi >= c.rect.y &&
                            yi < std::int64_t{c.rect.y} + c.rect.h;
        const std::size_t at = y * source.meta.step + 4 * x;
        for (std::size_t b = 0; b < 4; ++b) {
          // Outside the rectangle all four bytes become 0, alpha included.
          const unsigned char expected = (!c.applied || inside) ? source.data[at + b] : 0;
          ASSERT_EQ(frame.data[at + b], expected) << "pixel " << x << "," << y;
        }
      }
    }
  }
}

// Padding after each row is not touched, and a buffer shorter than its
// layout is left alone instead of being written past its end.
TEST(Edgecut, StaysInsideRowsAndBuffer) {
  LoadedPlugin loaded("edgecut.so");
  auto filter = loaded.flt().create_filter();
  static_cast<Edgecut&>(*filter).crop.set_rect({1, 1, 2, 2});

  // Four pixels take 16 bytes and a row takes 24, so bytes 16 to 23 of each row are padding; the
  // loop below checks the first and last of them.
  utils::Image padded(utils::ImgSize{4, 3}, utils::pixel::rgba8, utils::RowSteps{24});
  std::fill(padded.data.begin(), padded.data.end(), 0xAB);
  filter->process(padded);
  for (std::size_t row = 0; row < 3; ++row) {
    EXPECT_EQ(padded.data[row * 24 + 16], 0xAB);
    EXPECT_EQ(padded.data[row * 24 + 23], 0xAB);
  }
  // Pixel (0, 0) lies outside the rectangle and is cleared. Offset 24 + 4 is pixel (1, 1), the
  // rectangle's first, and keeps its value.
  EXPECT_EQ(padded.data[0], 0);
  EXPECT_EQ(padded.data[24 + 4], 0xAB);

  utils::Image short_buffer = pattern_frame(4, 3);
  // The full frame needs 3 rows of 16 bytes, 48 in all; with 40 the last row is cut in half.
  short_buffer.data.resize(40);
  const auto before = short_buffer.data;
  filter->process(short_buffer);
  EXPECT_EQ(short_buffer.data, before);
}

// A rectangle set for large frames leaves smaller frames whole.
TEST(Edgecut, SmallerFramesPassWhenTheRectangleNoLongerFits) {
  LoadedPlugin loaded("edgecut.so");
  auto filter = loaded.flt().create_filter();
  auto& crop = static_cast<Edgecut&>(*filter);
  // The rectangle ends at 100 + 1200 = 1300, past the width of 1280, and its 10 rows exceed the
  // frame's 4.
  crop.crop.set_rect({100, 0, 1200, 10});
  utils::Image frame = pattern_frame(1280, 4);
  const auto before = frame.data;
  filter->process(frame);
  EXPECT_EQ(frame.data, before);
  EXPECT_EQ(crop.get_frame_size(), (utils::ImgSize{1280, 4}));
}

TEST(EdgecutPanel, PresetsAndTheirFit) {
  LoadedPlugin loaded("edgecut.so");
  auto ui = loaded.flt().create_exec_ui();
  auto& panel = static_cast<FilterUI&>(*ui);
  std::vector<std::string> names;
  for (const auto& entry : panel.presets) {
    names.push_back(entry.first);
  }
  // The presets come out in byte order, where '+' sorts before ',' and both before digits, so HD+
  // precedes HD and WXGA+ precedes WXGA1.
  const std::vector<std::string> listed = {"Custom",          "FHD, 1920x1080",   "HD+, 1600x900",   "HD, 1280x720",
                                           "SVGA, 800x600",   "SXGA+, 1400x1050", "SXGA, 1280x1024", "WXGA+, 1440x900",
                                           "WXGA1, 1366x768", "WXGA2, 1280x800",  "XGA, 1024x768"};
  EXPECT_EQ(names, listed);
  EXPECT_EQ(panel.selected, "Custom");

  auto filter = loaded.flt().create_filter();
  auto& crop = static_cast<Edgecut&>(*filter);

  // Before any frame only the empty rectangle fits; the choice is still kept.
  EXPECT_TRUE(FilterUI::fits_frame(0, 0, 0, 0, crop));
  EXPECT_FALSE(FilterUI::fits_frame(0, 0, 1, 0, crop));
  // No frame has been seen, so the rectangle does not fit: the panel takes the selection and its
  // Custom entry changes, but the filter keeps its initial 100 x 100.
  panel.choose_preset("SVGA, 800x600", crop);
  EXPECT_EQ(panel.selected, "SVGA, 800x600");
  EXPECT_EQ(panel.presets.at("Custom"), (CropRect{0, 172, 400, 222}));
  EXPECT_EQ(crop.crop.rect(), (CropRect{0, 0, 100, 100}));

  utils::Image frame = pattern_frame(1920, 1080);
  // Gives the filter a last frame size of 1920 x 1080. The same choice now fits, as 400 wide and
  // 172 + 222 = 394 high, and so reaches the filter.
  filter->process(frame);
  panel.choose_preset("SVGA, 800x600", crop);
  EXPECT_EQ(crop.crop.rect(), (CropRect{0, 172, 400, 222}));

  struct FitCase {
    CropRect r;
    bool fits;
  };
  // An end exactly on the frame's edge fits and one pixel more does not: 1 + 1920 is 1921. An
  // empty rectangle in the far corner fits too, although process() would not apply one of zero
  // size.
  const FitCase fits[] = {
      {{0, 0, 1920, 1080}, true}, {{1, 0, 1920, 1080}, false}, {{0, 1, 1920, 1080}, false},
      {{-1, 0, 10, 10}, false},   {{0, 0, -1, 10}, false},     {{1920, 1080, 0, 0}, true},
  };
  for (const FitCase& f : fits) {
    EXPECT_EQ(FilterUI::fits_frame(f.r.x, f.r.y, f.r.w, f.r.h, crop), f.fits) << f.r.x << "," << f.r.y;
  }

  // A preset that does not fit the last frame changes only the panel.
  frame = pattern_frame(640, 360);
  filter->process(frame);
  // The new Custom rectangle is 960 wide and the last frame only 640, so the filter keeps the one
  // set by the earlier SVGA choice.
  panel.choose_preset("FHD, 1920x1080", crop);
  EXPECT_EQ(panel.presets.at("Custom"), (CropRect{0, 254, 960, 534}));
  EXPECT_EQ(crop.crop.rect(), (CropRect{0, 172, 400, 222}));
}

} // namespace
} // namespace ostrel::v_filter
