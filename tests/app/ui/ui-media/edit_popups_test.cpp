// The texture and source editors: the source editor starts every frame from the getter and writes back through the
// setter; "Del" and "+" act on their own option only; the texture editor renames in place.

#include <gtest/gtest.h>

#include "app/ui/media_edit_popups.h"
#include "media_ui_fixture.h"

namespace ostrel::kelvo {
namespace {

using test::editor_frame;

// Members are built in this order: the service goes into the context, and the frame holds a
// reference to that context, so neither may move below its user.
class EditPopUps : public ::testing::Test {
protected:
  std::shared_ptr<test::TestService> service = std::make_shared<test::TestService>();
  PopupContext popups{service};
  ostrel::test::ImGuiHarness gui;
  ostrel::test::ImGuiHarness::Body frame = editor_frame(popups);
};

TEST_F(EditPopUps, SourceOptionsAreRemovedAndGivenBackOneByOne) {
  // Stands in for the stored source. The getter returns a copy and the setter overwrites it, so
  // each check below reads what the editor wrote back.
  MSourceType record{nullptr,
                     "cam1",
                     "config",
                     false,
                     {{"Caption", OptionText{"Stage left"}},
                      {"Note", OptionText{"spare"}},
                      {"File", OptionFilePath{std::filesystem::path("/v/a.mkv")}},
                      {"Stream", OptionUrl{"rtsp://cam1"}}}};
  int writes = 0;
  popups.push(std::make_unique<EditMSourcePopUp>([&] { return record; },
                                                 [&](const MSourceType& edited) {
                                                   record = edited;
                                                   ++writes;
                                                 }));
  EXPECT_EQ(popups.front_title(), "Edit Source cam1");
  gui.frames(3, frame);
  // No edit was made, yet three frames give three writes: the setter runs once per frame, changed
  // or not.
  EXPECT_EQ(writes, 3) << "written back every frame";
  EXPECT_TRUE(gui.shows("Stage left")) << gui.text();
  EXPECT_FALSE(gui.shows("rtsp://cam1")) << "only text options are shown";

  gui.click_label("Edit Source cam1", "Del##Note", frame);
  // "Del" empties the value but keeps the key; at() would throw if the entry were gone.
  EXPECT_FALSE(std::get<OptionText>(record.properties.at("Note")).value.has_value());
  EXPECT_EQ(std::get<OptionText>(record.properties.at("Caption")).value, "Stage left");
  gui.click_label("Edit Source cam1", "+##Note", frame);
  // "+" starts from an empty string; the removed "spare" does not come back.
  EXPECT_EQ(std::get<OptionText>(record.properties.at("Note")).value, "");
  EXPECT_EQ(std::get<OptionUrl>(record.properties.at("Stream")).value, "rtsp://cam1");

  // A change made elsewhere shows at once: nothing is kept between frames.
  std::get<OptionText>(record.properties.at("Caption")).value = "Stage right";
  // One frame is enough, as the getter is read again before drawing.
  gui.frame(frame);
  EXPECT_TRUE(gui.shows("Stage right"));
  gui.click_label("Edit Source cam1", "Close", frame);
  gui.frames(2, frame);
  EXPECT_EQ(popups.size(), 0u);
}

TEST_F(EditPopUps, ATextureIsRenamedInPlace) {
  auto texture = std::make_shared<backend::Texture>(4, "wall");
  popups.push(std::make_unique<EditTexturePopUp>(texture));
  gui.frames(3, frame);
  gui.click_label("Edit Texture", "Texture ", frame);
  // The click may put the cursor anywhere in the text, so End is held for one frame to make the
  // typed characters follow "wall".
  gui.io().KeysDown[gui.io().KeyMap[ImGuiKey_End]] = true;
  gui.frame(frame);
  gui.io().KeysDown[gui.io().KeyMap[ImGuiKey_End]] = false;
  gui.io().AddInputCharactersUTF8("_old");
  gui.frames(2, frame);
  // Checked before "Done" is clicked: the name changes while typing, with no confirming step.
  EXPECT_EQ(texture->name, "wall_old");
  gui.click_label("Edit Texture", "Done", frame);
  gui.frames(2, frame);
  EXPECT_EQ(popups.size(), 0u);
}

} // namespace
} // namespace ostrel::kelvo
