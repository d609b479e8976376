// The colour swatch with its picker, the colour button, and the four-decimal slider.

#include <string>

#include <gtest/gtest.h>

#include "app/ui/ui_constants.h"
#include "tests/app/ui/popups/imgui_harness.h"

namespace ostrel::kelvo {
namespace {

// Exact comparison is intended: the tests expect colours to be copied back unchanged, not
// recomputed.
bool same(const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

// The name of the pop-up window open at the top of ImGui's pop-up stack.
std::string open_popup_window() {
  // A pop-up that was opened but not yet begun is on the stack without a window, so both cases
  // give an empty name.
  if (GImGui->OpenPopupStack.empty() || GImGui->OpenPopupStack.back().Window == nullptr) {
    return {};
  }
  return GImGui->OpenPopupStack.back().Window->Name;
}

// Fixed position and size keep the harness's pointer sweep and the drag targets repeatable. ImGui
// wants End() for every Begin(), whatever Begin() returns.
void in_window(const char* name, const std::function<void()>& body) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(700, 500));
  ImGui::Begin(name);
  body();
  ImGui::End();
}

TEST(UiConstants, StandardButtonsShareOneHeight) {
  const float widths[] = {40, 60, 80, 130, 160};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(ui::standard_button_sizes[i].x, widths[i]);
    EXPECT_EQ(ui::standard_button_sizes[i].y, 26.0F);
  }
}

TEST(ColorPicker, PreviousSwatchRestoresTheColourTheSwatchHadWhenClicked) {
  test::ImGuiHarness ui;
  const ImVec4 start(0.2F, 0.4F, 0.6F, 1.0F);
  ImVec4 colour = start;
  ImVec4 previous(0, 0, 0, 0);
  ImVec4 other(1, 1, 1, 1);
  ImVec4 other_previous(0, 0, 0, 0);
  auto body = [&] {
    in_window("Material", [&] {
      // The returned colour is stored every frame, as a real caller would do. The numbers 0 and 1
      // keep the two pickers' ids apart although they share the prefix "col".
      colour = ui::color_picker("col", colour, previous, "Diffuse", 0);
      other = ui::color_picker("col", other, other_previous, "Specular", 1);
    });
  };
  ui.click_label("Material", "colBut0", body);
  ui.frame(body); // a new pop-up sizes itself unseen for a frame
  EXPECT_TRUE(ui.shows("COLOR PICKER "));
  EXPECT_TRUE(ui.shows("Previous"));
  // The opening click copied the current colour into previous, which began as all zeros.
  EXPECT_TRUE(same(previous, start));
  EXPECT_TRUE(same(other_previous, ImVec4(0, 0, 0, 0))) << "the second picker keeps its own pop-up closed";
  const std::string popup = open_popup_window();
  ASSERT_FALSE(popup.empty());

  // Set from outside while the pop-up is open; previous must keep the value from the click, or the
  // swatch would restore the edited colour.
  colour = ImVec4(0.9F, 0.1F, 0.1F, 1.0F); // what an edit in the picker leaves
  ui.frame(body);
  ui.click_label(popup, "colprevious0", body);
  EXPECT_TRUE(same(colour, start));
}

TEST(ColorPicker, SamePrefixAndNumberShareOnePopUp) {
  test::ImGuiHarness ui;
  ImVec4 a(0.1F, 0.1F, 0.1F, 1), b(0.5F, 0.5F, 0.5F, 1), pa, pb;
  int opened_by_b = 0;
  auto body = [&] {
    in_window("Twins", [&] {
      a = ui::color_picker("same", a, pa, "A", 3);
      b = ui::color_picker("same", b, pb, "B", 3);
      // Asked after both pickers have run in the same window, with the id made of their shared
      // prefix and number.
      opened_by_b += ImGui::IsPopupOpen("samemypicker3") ? 1 : 0;
    });
  };
  ui.click(ui.find("Twins", "sameBut3", body), body);
  EXPECT_GT(opened_by_b, 0);
  // The first and last positions agree when the heading is drawn once.
  EXPECT_EQ(ui.text().find("COLOR PICKER "), ui.text().rfind("COLOR PICKER ")) << "one pop-up body, not two";
}

TEST(ColorPickerButton, FalseOnTheOpeningClickTrueWhileThePickerChangesTheColour) {
  test::ImGuiHarness ui;
  ImVec4 colour(0.5F, 0.5F, 0.5F, 1.0F);
  int changes = 0;
  bool changed_on_open = false;
  bool record_open = false;
  auto body = [&] {
    in_window("Light", [&] {
      const bool changed = ui::color_picker_button(colour, "Ambient");
      changes += changed ? 1 : 0;
      // Recording is on just for the frames of the opening click, so later edits cannot disturb
      // this check.
      changed_on_open |= record_open && changed;
    });
  };
  record_open = true;
  ui.click_label("Light", "Ambient", body);
  record_open = false;
  EXPECT_FALSE(changed_on_open);
  EXPECT_EQ(changes, 0);
  const std::string popup = open_popup_window();
  ASSERT_FALSE(popup.empty());
  // Gives the new pop-up a frame to settle its size before its rectangle is read for the drag.
  ui.frame(body);
  ImGuiWindow* picker = ImGui::FindWindowByName(popup.c_str());
  const ImVec2 inside(picker->Rect().Min.x + 30, picker->Rect().Min.y + 30);
  const ImVec4 before = colour;
  ui.drag(inside, ImVec2(inside.x + 40, inside.y + 40), body);
  EXPECT_GT(changes, 0);
  EXPECT_FALSE(same(colour, before));
}

TEST(DragFloat, ShowsFourDecimalsAndStaysWithinItsBounds) {
  test::ImGuiHarness ui;
  float value = 2.5F;
  bool any_change = false;
  auto body = [&] {
    in_window("Slider", [&] {
      // The upper bound comes before the lower one, as the two drags show by stopping at 10 and
      // then at 0.
      const auto result = ui::drag_float("Shiness", value, 10.0F, 0.0F);
      any_change |= result.changed;
      value = result.value;
    });
  };
  ui.frame(body);
  EXPECT_TRUE(ui.shows("2.5000"));
  EXPECT_FALSE(any_change);
  const ImVec2 at = ui.find("Slider", "Shiness", body);
  ui.drag(at, ImVec2(690, at.y), body);
  EXPECT_TRUE(any_change);
  EXPECT_EQ(value, 10.0F);
  // Pulls well past the left edge of the window, in more steps, so the value has to stop at the
  // lower bound exactly.
  ui.drag(at, ImVec2(-200, at.y), body, 20);
  EXPECT_EQ(value, 0.0F);
  EXPECT_TRUE(ui.shows("0.0000"));
}

} // namespace
} // namespace ostrel::kelvo
