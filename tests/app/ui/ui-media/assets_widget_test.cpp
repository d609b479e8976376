// The "Workspace Assets" widget over recording stores and the real media registry: listing and removing
// textures, players and sources through their right-click menus, the texture dialog with its dialog answer and
// warnings, long lists that draw only the rows in view, and a saved picture of the widget.

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/media_assets/creators/register_creators.h"
#include "app/widgets/assets_ui.h"
#include "asset_store_fakes.h"
#include "base/image.h"
#include "media_ui_fixture.h"
#include "tests/app/media_assets/test_creators.h"
#include "tests/app/ui/popups/draw_snapshot.h"

namespace ostrel::kelvo {
namespace {

using test::editor_frame;
using test::NoWorkspaceMaterials;
using test::RecordingMaterials;
using test::RecordingTextures;

class AssetsWidget : public ::testing::Test {
protected:
  void SetUp() override {
    register_source_creators(media.source_creators());
    register_sink_creators(media.sink_creators());
    widget.set_popup_context(&popups);
    widget.set_app_service(service);
    widget.set_access([this] { return AssetsAccess{&materials, &textures, &meshes, &players, &streamers, &media}; });
    widget.set_rect({0, 0, 1200, 700});
  }

  void add_textures(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      textures.add_texture(
          std::make_shared<backend::Texture>(static_cast<std::uint32_t>(i), "tex" + std::to_string(i)));
    }
  }
  // The child window named `part` (child windows are named after their parents: "parent/part_id").
  static ImGuiWindow* child(const std::string& part) {
    for (ImGuiWindow* window : GImGui->Windows) {
      const std::string name = window->Name;
      const std::size_t at = name.rfind("/" + part + "_");
      if (at != std::string::npos && name.find('/', at + 1) == std::string::npos) {
        return window;
      }
    }
    return nullptr;
  }
  // A point over the button `label` in the child `part`; entries in a table are hashed from the table's id.
  ImVec2 find(const std::string& part, const std::string& label) {
    gui.frame(frame);
    ImGuiWindow* holder = child(part);
    if (holder == nullptr) {
      throw std::runtime_error("no child " + part);
    }
    std::vector<ImGuiID> ids{holder->GetID(label.c_str())};
    for (int i = 0; i < GImGui->Tables.GetMapSize(); ++i) {
      if (ImGuiTable* table = GImGui->Tables.TryGetMapData(i)) {
        ids.push_back(ImHashStr(label.c_str(), 0, table->ID));
      }
    }
    const ImRect area = holder->InnerClipRect;
    for (float y = area.Min.y + 2; y < area.Max.y; y += 6) {
      for (float x = area.Min.x + 2; x < area.Max.x; x += 12) {
        gui.io().MousePos = ImVec2(x, y);
        gui.frame(frame);
        if (std::find(ids.begin(), ids.end(), GImGui->HoveredId) != ids.end()) {
          return gui.io().MousePos;
        }
      }
    }
    throw std::runtime_error("no item " + label + " in " + part);
  }
  void right_click(ImVec2 at) {
    gui.io().MousePos = at;
    gui.frame(frame);
    gui.io().MouseDown[1] = true;
    gui.frame(frame);
    gui.io().MouseDown[1] = false;
    gui.frames(2, frame);
  }
  // Clicks `label` in the menu or pop-up opened last.
  void click_in_top_popup(const std::string& label) {
    gui.click_label(GImGui->OpenPopupStack.back().Window->Name, label, frame);
  }
  void scroll_to_end(const std::string& part) {
    ImGuiWindow* holder = child(part);
    gui.io().MousePos = holder->InnerClipRect.GetCenter();
    gui.io().MouseWheel = -10000.0F;
    gui.frame(frame);
    gui.frames(2, frame);
  }

  std::shared_ptr<test::TestService> service = std::make_shared<test::TestService>();
  PopupContext popups{service};
  MediaAssets media;
  RecordingMaterials materials;
  RecordingTextures textures;
  assets::MeshStore meshes;
  NoWorkspaceMaterials no_materials;
  MaterialProvider provider{[]() -> backend::MaterialManager& { throw std::logic_error("no material library"); }};
  assets::StoreContext context{provider, no_materials, media};
  assets::PlayerStore players{context};
  assets::StreamerStore streamers{context};
  AssetsUI widget{"Workspace Assets"};
  ostrel::test::ImGuiHarness gui{ImVec2(1280, 720)};
  ostrel::test::ImGuiHarness::Body frame = editor_frame(popups, [this] { widget.run(); });
};

TEST_F(AssetsWidget, EmptyPanelsSayWhatIsMissing) {
  gui.frames(3, frame);
  EXPECT_TRUE(gui.shows("Materials"));
  EXPECT_TRUE(gui.shows("No materials found in AssetStore")) << gui.text();
  widget.set_category(2);
  gui.frames(2, frame);
  EXPECT_TRUE(gui.shows("No meshes found in AssetStore"));
  EXPECT_TRUE(gui.shows("Add New")) << "visible, but disabled: meshes cannot be added here";
  widget.set_category(3);
  gui.frames(2, frame);
  EXPECT_FALSE(gui.shows("Add New")) << "the category without a button shows an empty panel";
}

TEST_F(AssetsWidget, TexturesAreListedInRowsOfFiveAndRemovedFromTheirMenu) {
  EXPECT_EQ(AssetsUI::row_count(12, AssetsUI::table_columns), 3u);
  EXPECT_EQ(AssetsUI::row_count(9, AssetsUI::row_entries), 3u);
  add_textures(12);
  widget.set_category(1);
  gui.frames(3, frame);
  EXPECT_TRUE(gui.shows("Current Textures:"));
  EXPECT_TRUE(gui.shows("tex0")) << gui.text();
  EXPECT_TRUE(gui.shows("tex11"));
  utils::write_png("assets_textures.png", ostrel::test::snapshot(*ImGui::GetDrawData()));

  right_click(find("TexturesList", "tex3##3"));
  click_in_top_popup("Delete");
  ASSERT_EQ(textures.textures.size(), 11u);
  EXPECT_TRUE(std::none_of(textures.textures.begin(), textures.textures.end(),
                           [](const auto& texture) { return texture->name == "tex3"; }));

  right_click(find("TexturesList", "tex5##4"));
  click_in_top_popup("Edit");
  gui.frames(2, frame);
  EXPECT_EQ(popups.front_title(), "Edit Texture");
}

// In the creator layout the widget has the left column, 22 % of the window: 337 pixels at the window's default
// size, 80 % of a 1920 x 1080 monitor. Its labels and the names on its entries are drawn whole there, as in a
// wide window (a glyph cut at its window's or button's edge is not read).
TEST_F(AssetsWidget, LabelsAndEntryNamesAreWholeInTheCreatorColumn) {
  gui.io().FontGlobalScale = 16.0F / 13.0F; // the editor's font is 16 px high, the harness's 13 px
  materials.create_material("Stage");
  materials.create_material("Floor");
  add_textures(3);
  struct Case {
    const char* where;
    unsigned width;
  };
  for (const Case& c : {Case{"wide window", 1200}, Case{"creator column", 337}}) {
    SCOPED_TRACE(c.where);
    widget.set_rect({0, 0, c.width, 640});
    widget.set_category(0);
    gui.frames(3, frame);
    for (const char* text : {"Material", "Textures", "Media Streamers", "Current Materials:", "Stage", "Floor"}) {
      EXPECT_TRUE(gui.shows(text)) << text << "\n" << gui.text();
    }
    widget.set_category(1);
    gui.frames(3, frame);
    for (const char* text : {"Current Textures:", "tex0", "tex1", "tex2"}) {
      EXPECT_TRUE(gui.shows(text)) << text << "\n" << gui.text();
    }
  }
  utils::write_png("assets_creator_column.png", ostrel::test::snapshot(*ImGui::GetDrawData()));
}

TEST_F(AssetsWidget, LongListsDrawOnlyTheRowsInViewAndReachTheirEnd) {
  add_textures(500);
  widget.set_category(1);
  gui.frames(3, frame);
  EXPECT_TRUE(gui.shows("tex0"));
  EXPECT_FALSE(gui.shows("tex499")) << "rows out of view are not drawn";
  const auto drawn = ImGui::GetDrawData()->TotalVtxCount;
  scroll_to_end("TexturesList");
  // Past 256 entries a byte-sized cell number would wrap to the first entries again.
  EXPECT_TRUE(gui.shows("tex499")) << gui.text();
  EXPECT_FALSE(gui.shows("tex0tex1"));
  EXPECT_LT(ImGui::GetDrawData()->TotalVtxCount, drawn * 2) << "the end of the list costs what its start costs";
}

TEST_F(AssetsWidget, TheTextureDialogTakesTheChosenImageAndRefusesEmptyFields) {
  widget.set_category(1);
  gui.frames(3, frame);
  gui.click(find("Assets Value", "Add New"), frame);
  gui.frames(2, frame);
  gui.click_label("ChooseTextureImage", "Confirm", frame);
  gui.frames(2, frame);
  EXPECT_TRUE(gui.shows("Texture Name not given. Texture not added.")) << "the name is checked first";
  gui.click_label("Name Empty Warning", "OK", frame);

  // A real image: the path is checked when the texture is made, since it may be typed.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kelvo-walls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string wall = (folder / "wall.png").string();
  utils::write_png(wall, utils::Image(utils::ImgSize{4, 4}, utils::pixel::rgba8));
  gui.click_label("ChooseTextureImage", "Choose Image", frame);
  ASSERT_EQ(service->requests.size(), 1u);
  EXPECT_EQ(service->requests[0].title, "Choose Image");
  EXPECT_EQ(service->requests[0].filters, (std::vector<std::string>{".jpg", ".jpeg", ".png", ".bmp"}));
  EXPECT_EQ(service->requests[0].file_type, 7);
  service->answer_dialog(wall);
  gui.frames(2, frame);
  EXPECT_EQ(widget.image_path(), wall);
  EXPECT_EQ(widget.texture_name(), "wall");
  // The name from the file is selected when the field is entered: typing replaces it, and then goes on.
  gui.click_label("ChooseTextureImage", " Texture Name", frame);
  for (const char* typed : {"st", "one"}) {
    gui.io().AddInputCharactersUTF8(typed);
    gui.frame(frame);
  }
  EXPECT_EQ(widget.texture_name(), "stone");
  gui.click_label("ChooseTextureImage", "Confirm", frame);
  ASSERT_EQ(textures.imports.size(), 1u);
  EXPECT_EQ(textures.imports[0], (std::pair<std::string, std::string>{wall, "stone"}));

  // A typed path that names no file is refused, saying which.
  widget.image_chosen({true, "OK", (folder / "none.png").string()});
  EXPECT_EQ(widget.confirm_texture(), "Image File Warning");
  EXPECT_EQ(textures.imports.size(), 1u);
  std::filesystem::remove_all(folder);

  widget.set_texture_name("");
  EXPECT_EQ(widget.confirm_texture(), "Name Empty Warning");
  // Full buffers keep their terminator: a path of 400 bytes is cut to 299, its name to 99.
  const std::string stem(150, 'n');
  widget.image_chosen({true, "OK", "/" + std::string(250, 'p') + "/" + stem + ".png"});
  EXPECT_EQ(widget.image_path().size(), 299u);
  EXPECT_EQ(widget.texture_name(), stem.substr(0, 99));
  widget.image_chosen({false, "failed", ""});
  EXPECT_EQ(widget.texture_name(), stem.substr(0, 99)) << "a dialog without a path leaves both";
}

TEST_F(AssetsWidget, PlayersAndSourcesAreAddedAndRemovedInTheRegistry) {
  auto mic = std::make_shared<test::QuietSource>(1);
  media.sources().add("Microphone", MSourceType{mic, "Hall Mic", "mic", false, {}});
  auto video = std::make_shared<test::QuietSource>();
  media.sources().add(
      "File Source",
      MSourceType{video, "intro.mkv", "File Media Source\nintro.mkv", false, {{"Title", OptionText{"Intro"}}}});

  widget.set_category(6);
  gui.frames(3, frame);
  EXPECT_TRUE(gui.shows("No Players found in AssetStore"));
  gui.click(find("Assets Value", "Add New"), frame);
  gui.frames(2, frame);
  click_in_top_popup("Hall Mic##1");
  ASSERT_EQ(media.players().entries().size(), 1u) << "a source without video gets a player and no flag";
  gui.frames(2, frame);
  EXPECT_TRUE(gui.shows("Current Players:"));
  right_click(find("Media Players List", "Hall Mic##0"));
  click_in_top_popup("Delete");
  EXPECT_TRUE(media.players().entries().empty());

  widget.set_category(4);
  gui.frames(3, frame);
  EXPECT_TRUE(gui.shows("Current Sources:"));
  EXPECT_TRUE(gui.shows("intro.mkv"));
  EXPECT_FALSE(gui.shows("Hall Mic")) << "only the creators' own sources are listed";
  right_click(find("Media Source List", "intro.mkv##0"));
  click_in_top_popup("Edit");
  gui.frames(3, frame);
  EXPECT_EQ(popups.front_title(), "Edit Source intro.mkv");
  EXPECT_TRUE(gui.shows("Intro"));
  gui.click_label("Edit Source intro.mkv", "Close", frame);
  gui.frames(2, frame);
  right_click(find("Media Source List", "intro.mkv##0"));
  click_in_top_popup("Delete");
  EXPECT_TRUE(media.sources().get("File Source").empty());

  gui.frames(2, frame);
  gui.click(find("Assets Value", "Add New"), frame);
  gui.frames(2, frame);
  EXPECT_EQ(popups.front_title(), "Sources List");
}

// A source made from a file chooser is named by its whole path; its tile, which has room for about ten letters,
// shows the file's name, not the start of its folder.
TEST_F(AssetsWidget, TilesOfFilesShowTheFileName) {
  const struct {
    const char* name;
    const char* label;
  } cases[] = {{"/home/presenter/Videos/talks/intro.mkv", "intro.mkv"},
               {"Hall Mic", "Hall Mic"},
               {"clips/intro.mkv", "clips/intro.mkv"}, // not a path the choosers give: as it is
               {"/", "/"}};
  for (const auto& c : cases) {
    EXPECT_EQ(AssetsUI::tile_label(c.name), c.label) << c.name;
  }
  auto video = std::make_shared<test::QuietSource>();
  const std::string path = "/home/presenter/Videos/talks/intro.mkv";
  media.sources().add("File Source", MSourceType{video, path, "File Media Source\n" + path, false, {}});
  widget.set_category(4);
  gui.frames(3, frame);
  EXPECT_TRUE(gui.shows("intro.mkv"));
  EXPECT_FALSE(gui.shows("/home"));
}

} // namespace
} // namespace ostrel::kelvo
