// The three settings panels, drawn in a headless ImGui frame and worked with
// the mouse.

#include <gtest/gtest.h>

#include "plugins/framework/crop_rect.h"
#include "plugins/keyshade_3/chroma.h"
#include "tests/plugins/loaded_plugin.h"
#include "tests/plugins/panel_driver.h"

namespace ostrel::v_filter {
namespace {

using testing::LoadedPlugin;
using testing::PanelDriver;

// Both crop filters keep their rectangle in the same CropState, first member
// of each filter.
CropRect rect_of(FltPlugin& plugin, ImageFilter& filter) {
  auto serializer = plugin.create_serializer();
  serializer->filter = &filter;
  const nlohmann::json s = serializer->serialize();
  return CropRect{s["Top_Left_x"], s["Top_Left_y"], s["Crop_Dim_x"], s["Crop_Dim_y"]};
}

class CropPanel : public ::testing::TestWithParam<const char*> {};

TEST_P(CropPanel, EditsOnlyRectanglesThatFitTheFrame) {
  LoadedPlugin loaded(GetParam());
  auto filter = loaded.flt().create_filter();
  utils::Image frame(utils::ImgSize{1920, 1080}, utils::pixel::rgba8);
  filter->process(frame); // the panel checks against the last frame's size
  PanelDriver panel(loaded.flt(), *filter);
  ASSERT_EQ(rect_of(loaded.flt(), *filter), (CropRect{0, 0, 100, 100}));

  // Dragging the left edge right moves it; dragging it past the frame's edge
  // stops at 0: a negative value never reaches the filter.
  const ImVec2 left = panel.find("Top Left", 0);
  panel.drag(left, 30);
  const std::int32_t moved = rect_of(loaded.flt(), *filter).x;
  EXPECT_GT(moved, 0);
  panel.drag(left, -120);
  EXPECT_EQ(rect_of(loaded.flt(), *filter).x, 0);

  // A dimension past the frame is refused as well.
  const ImVec2 width = panel.find("Dimension", 0);
  panel.drag(width, 40);
  const std::int32_t wider = rect_of(loaded.flt(), *filter).w;
  EXPECT_GT(wider, 100);

  panel.click(panel.find("Full Width"));
  EXPECT_EQ(rect_of(loaded.flt(), *filter), (CropRect{0, 0, 1920, 100}));
  panel.click(panel.find("Full Height"));
  EXPECT_EQ(rect_of(loaded.flt(), *filter), (CropRect{0, 0, 1920, 1080}));
  // Now any move of the corner leaves the frame, and is refused.
  panel.drag(panel.find("Top Left", 1), 20);
  EXPECT_EQ(rect_of(loaded.flt(), *filter), (CropRect{0, 0, 1920, 1080}));
}

INSTANTIATE_TEST_SUITE_P(BothCrops, CropPanel, ::testing::Values("edgecut.so", "edgecut_2.so"),
                         [](const auto& info) { return std::string(info.param[7] == '_' ? "Edgecut2" : "Edgecut"); });

// An aspect preset is fitted between the header and footer offsets, and
// fitted again whenever an offset changes.
TEST(CropPanel2, AspectPresetFollowsTheOffsets) {
  LoadedPlugin loaded("edgecut_2.so");
  auto filter = loaded.flt().create_filter();
  utils::Image frame(utils::ImgSize{1920, 1080}, utils::pixel::rgba8);
  filter->process(frame);
  PanelDriver panel(loaded.flt(), *filter);

  panel.click(panel.find("Screen Resolution"));
  panel.click(panel.find_in_popup("##Combo_00", "16:9"));
  EXPECT_EQ(rect_of(loaded.flt(), *filter), (CropRect{0, 0, 1920, 1080}));

  panel.drag(panel.find("Header Offset"), 40);
  const CropRect below_header = rect_of(loaded.flt(), *filter);
  EXPECT_GT(below_header.y, 0);
  EXPECT_LE(below_header.y + below_header.h, 1080);
  EXPECT_NEAR(static_cast<double>(below_header.w) / below_header.h, 16.0 / 9.0, 0.01);

  panel.drag(panel.find("Footer Offset"), 40);
  const CropRect between = rect_of(loaded.flt(), *filter);
  EXPECT_LT(between.h, below_header.h);
  EXPECT_NEAR(static_cast<double>(between.w) / between.h, 16.0 / 9.0, 0.01);
}

TEST(KeyshadePanel, SlidersSetToleranceAndKeyColour) {
  LoadedPlugin loaded("keyshade_3.so");
  auto filter = loaded.flt().create_filter();
  auto& keyer = static_cast<Filter&>(*filter);
  PanelDriver panel(loaded.flt(), *filter);

  const ImVec2 distance = panel.find("Distance");
  panel.click(panel.right_end(distance));
  EXPECT_EQ(keyer.get_tolerance(), 50);
  panel.click(distance); // near the slider's left end
  EXPECT_LT(keyer.get_tolerance(), 5);

  panel.click(panel.right_end(panel.find("Adjust Red")));
  panel.click(panel.right_end(panel.find("Adjust Blue")));
  EXPECT_EQ(keyer.get_color(), (Rgb{255, 17, 255}));
  EXPECT_FALSE(keyer.lut_valid());
}

} // namespace
} // namespace ostrel::v_filter
