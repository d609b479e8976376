/*
 * Loads the crop plugin and checks the pixels it cuts, the rectangles its panel works out from
 * presets, and the preset table. The filter changes a frame in place and records the size the
 * frame had on arrival. The panel's apply_preset is handed only the filter, so the preset test
 * first processes a frame to give it a size to fit against. Filters and panels come from the
 * plugin's factory methods and are cast to their concrete types to reach the fields under test.
 */
#include <gtest/gtest.h>

#include "plugins/edgecut_2/edgecut2.h"
#include "tests/plugins/loaded_plugin.h"

namespace ostrel::v_filter {
namespace {

using testing::LoadedPlugin;
using testing::pattern_frame;

struct CutCase {
  const char* what;
  utils::ImgSize frame;
  CropRect rect;
  // False means the frame must come back with the same bytes and the same size.
  bool cut;
};

TEST(Edgecut2, CutsTheFrameToTheRectangle) {
  // A rectangle may touch the frame's edge but not cross it: 5 + 15 = 20 fits a width of 20, while
  // 6 + 15 = 21 does not.
  const CutCase cases[] = {
      {"initial rectangle", {120, 110}, {0, 0, 100, 100}, true},
      {"initial rectangle wider than the frame", {64, 64}, {0, 0, 100, 100}, false},
      {"reaching the right edge", {20, 10}, {5, 3, 15, 7}, true},
      {"one past the right edge", {20, 10}, {6, 3, 15, 7}, false},
      {"one past the bottom", {20, 10}, {0, 4, 5, 7}, false},
      {"empty", {20, 10}, {0, 0, 0, 0}, false},
      {"negative corner", {20, 10}, {-1, 0, 5, 5}, false},
  };
  LoadedPlugin loaded("edgecut_2.so");
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto filter = loaded.flt().create_filter();
    // The cast is unchecked, so the library loaded above has to be the one that creates an
    // Edgecut2.
    auto& crop = static_cast<Edgecut2&>(*filter);
    crop.crop.set_rect(c.rect);
    const utils::Image source = pattern_frame(c.frame.width, c.frame.height);
    // The filter writes into the frame it is given, so the comparison needs an untouched source.
    utils::Image frame = source;
    filter->process(frame);
    // The recorded size is that of the incoming frame, whether or not it is then cut.
    EXPECT_EQ(crop.get_frame_size(), c.frame);
    if (!c.cut) {
      EXPECT_EQ(frame.data, source.data);
      EXPECT_EQ(frame.meta.size, c.frame);
      continue;
    }
    const auto w = static_cast<std::uint64_t>(c.rect.w);
    const auto h = static_cast<std::uint64_t>(c.rect.h);
    // Size, step and byte count are asserted first because the loop below indexes the buffer by
    // them.
    ASSERT_EQ(frame.meta.size, (utils::ImgSize{w, h}));
    ASSERT_EQ(frame.meta.step, 4 * w);
    ASSERT_EQ(frame.data.size(), 4 * w * h);
    EXPECT_TRUE(frame.meta.format == utils::pixel::rgba8);
    for (std::uint64_t y = 0; y < h; ++y) {
      for (std::uint64_t x = 0; x < w; ++x) {
        // For the rectangle {5, 3, 15, 7} and a source step of 80, output pixel (0, 0) comes from
        // byte 3 * 80 + 4 * 5 = 260.
        const std::size_t from = (y + c.rect.y) * source.meta.step + 4 * (x + c.rect.x);
        ASSERT_TRUE(std::equal(&frame.data[y * 4 * w + 4 * x], &frame.data[y * 4 * w + 4 * x] + 4, &source.data[from]))
            << "pixel " << x << "," << y;
      }
    }
  }
}

struct PresetCase {
  const char* preset;
  std::uint64_t width;
  std::uint64_t height;
  std::int32_t header;
  std::int32_t footer;
  CropRect expected;
  // False when the rectangle lands in the "Custom" entry but the filter keeps the one it had.
  bool applied;
};

TEST(Edgecut2Panel, ApplyPreset) {
  // With offsets 100 and 50, 930 of 1080 rows remain; 930 * 16 / 9 gives 1653, and x = (1920 -
  // 1653) / 2 = 133.5 becomes 134. In 1024x768 with offsets of 40 the width is the limit: the
  // height is 576 and y = 40 + (688 - 576) / 2 = 96.
  const PresetCase cases[] = {
      {"16:9", 1920, 1080, 0, 0, {0, 0, 1920, 1080}, true},
      {"16:9", 1920, 1080, 100, 50, {134, 100, 1653, 930}, true},
      {"4:3", 1920, 1080, 0, 0, {240, 0, 1440, 1080}, true},
      {"21:9", 1920, 1080, 0, 0, {0, 129, 1920, 822}, true},
      {"16:9", 1366, 768, 0, 0, {1, 0, 1365, 768}, true},
      {"16:9", 1024, 768, 40, 40, {0, 96, 1024, 576}, true},
      {"4:3", 1024, 768, 400, 368, {512, 400, 0, 0}, true},
      {"16:9", 0, 0, 0, 0, {0, 0, 0, 0}, true},
      {"FHD, 1920x1080", 1280, 720, 0, 0, {0, 244, 960, 540}, false},
      {"SVGA, 800x600", 1920, 1080, 90, 90, {0, 172, 400, 222}, true},
  };
  LoadedPlugin loaded("edgecut_2.so");
  for (const PresetCase& c : cases) {
    SCOPED_TRACE(std::string(c.preset) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    auto ui = loaded.flt().create_exec_ui();
    auto& panel = static_cast<FilterUI&>(*ui);
    auto filter = loaded.flt().create_filter();
    auto& crop = static_cast<Edgecut2&>(*filter);
    if (c.width > 0) {
      utils::Image frame = pattern_frame(c.width, c.height);
      // The frame only serves to give the filter a size. An empty rectangle leaves it uncut, and
      // the initial rectangle is put back afterwards. The 0x0 case skips this and uses a filter
      // that has seen no frame.
      crop.crop.set_rect({0, 0, 0, 0});
      filter->process(frame);
      crop.crop.set_rect({0, 0, 100, 100});
    }
    panel.selected = c.preset;
    panel.header_offset = c.header;
    panel.footer_offset = c.footer;
    panel.apply_preset(crop);
    const Preset& custom = panel.presets.at("Custom");
    EXPECT_FALSE(custom.aspect);
    EXPECT_EQ((CropRect{custom.pos[0], custom.pos[1], custom.dim[0], custom.dim[1]}), c.expected);
    // On 1280x720 the FHD rectangle ends at row 244 + 540 = 784, past 720, so the filter stays at
    // 100 by 100.
    EXPECT_EQ(crop.crop.rect(), (c.applied ? c.expected : CropRect{0, 0, 100, 100}));
  }
}

TEST(Edgecut2Panel, PresetTableInListOrder) {
  LoadedPlugin loaded("edgecut_2.so");
  auto ui = loaded.flt().create_exec_ui();
  const auto& panel = static_cast<const FilterUI&>(*ui);
  std::vector<std::string> names;
  for (const auto& entry : panel.presets) {
    names.push_back(entry.first);
  }
  // The keys come in byte order, where '+' sorts before ',': "HD+, 1600x900" precedes "HD,
  // 1280x720".
  const std::vector<std::string> listed = {"16:9",
                                           "21:9",
                                           "4:3",
                                           "Custom",
                                           "FHD, 1920x1080",
                                           "HD+, 1600x900",
                                           "HD, 1280x720",
                                           "SVGA, 800x600",
                                           "SXGA+, 1400x1050",
                                           "SXGA, 1280x1024",
                                           "WXGA+, 1440x900",
                                           "WXGA1, 1366x768",
                                           "WXGA2, 1280x800",
                                           "WXGA2, 1366x768",
                                           "XGA, 1024x768"};
  EXPECT_EQ(names, listed);
  EXPECT_EQ(panel.selected, "Custom");
  EXPECT_EQ(panel.header_offset, 0);
  EXPECT_EQ(panel.footer_offset, 0);
}

} // namespace
} // namespace ostrel::v_filter
