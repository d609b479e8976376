// The inspector itself, the material editor inside its "Material" section, and the video and pipe panels, over
// the real back end's objects, stores and pop-up queue.

#include <chrono>
#include <functional>
#include <thread>

#include "backend/graph/material_properties.h"
#include "backend/graph/video_player.h"
#include "capture/pipe_filter_outputs.h"
#include "engine/material_component.h"
#include "engine/pipe_component.h"
#include "engine/video_player_component.h"
#include "inspector_fixture.h"
#include "support/silent_server.h"

namespace inspector_test {
namespace {

constexpr const char* props = "Object Properties";
namespace mat = backend::material;

TEST_F(InspectorTest, NameFieldRenamesAndAddPropertyAddsASection) {
  frame();
  EXPECT_TRUE(ui->shows("Selected Object:"));
  EXPECT_FALSE(ui->shows("Add Property"));

  tasks().creation().add_game_object();
  auto object = root_named("GameObj");
  object->set_name(std::string(120, 'n'));
  select(object);
  ASSERT_TRUE(ui->shows("Add Property"));
  click(props, id_in(window(props), {std::string("Name ")}));
  type("Stage Left");
  EXPECT_EQ(object->name(), "Stage Left");
  frame();
  EXPECT_TRUE(ui->shows("Selected Object: Stage Left"));

  EXPECT_FALSE(ui->shows("Translation"));
  click_label(props, "Add Property");
  click_label(popup_window_name(window(props), {std::string("ListComponent")}), "Translation");
  frame();
  EXPECT_TRUE(object->has_component<engine::TranslationComponent>());
  EXPECT_TRUE(ui->shows("Translation"));
}

// In the right column of an 800 x 600 editor (192 pixels) at the editor's 16 px font, as in the wide one, the
// object's name, the field labels and three-decimal numbers are drawn whole (a glyph past a window's edge is not
// drawn at all).
TEST_F(InspectorTest, NamesLabelsAndNumbersAreWholeInANarrowColumn) {
  ui->io().FontGlobalScale = 16.0F / 13.0F;
  tasks().creation().add_sphere();
  std::shared_ptr<engine::IGameObject> sphere;
  for (const auto& root : std::as_const(scene()).root_objects()) {
    if (root->name().starts_with("Sphere")) {
      sphere = root;
    }
  }
  ASSERT_TRUE(sphere);
  sphere->set_name("Sphere 1");
  sphere->get_component<engine::TranslationComponent>()->translate = {-0.5F, 10.25F, -10.5F};
  select(sphere);
  for (const std::uint64_t width : {std::uint64_t{560}, std::uint64_t{192}}) {
    SCOPED_TRACE(testing::Message() << width << " pixels wide");
    inspector->set_rect({0, 0, width, 800});
    frames(2);
    if (!ui->shows("Position")) {
      click(props, id_in(window(props), {1, std::string("Translation")}));
      frames(2);
    }
    for (const char* whole :
         {"Selected Object:", "Sphere 1", "Name", "Position", "Rotate(deg)", "Scale", "-0.500", "10.250", "-10.500"}) {
      EXPECT_TRUE(ui->shows(whole)) << whole << " in " << ui->text();
    }
  }
}

TEST_F(InspectorTest, MaterialEditorRenamesSetsTexturesAndSamplers) {
  tasks().creation().add_sphere();
  auto sphere = root_named("Sphere");
  auto component = sphere->get_component<engine::MaterialComponent>();
  ASSERT_TRUE(component && !component->materials().empty());
  std::shared_ptr<backend::Material> material = component->materials().front().lock();
  ASSERT_TRUE(material);
  const auto wood = make_texture("Wood");
  select(sphere);
  click(props, in_section(1, {std::string("Material")}));
  EXPECT_TRUE(ui->shows("Diffuse Texture: None"));
  EXPECT_FALSE(ui->shows("Edit Diff-Sampler"));

  // The diffuse swatch's picker: white becomes red at the square's corner.
  mat::set_diffuse(material->properties, mat::Color(1.0F, 1.0F, 1.0F, 1.0F));
  click(props, in_section(1, {std::string("DiffuseColor")}));
  click_full_hue(popup_window_name(window(props), {1, std::string("DiffuseColorPopup")}), "DiffuseColorPicker");
  const mat::Color diffuse = mat::get_diffuse(material->properties).value();
  EXPECT_GT(diffuse.r, 0.9F);
  EXPECT_LT(diffuse.g, 0.1F);
  // A click outside closes the picker.
  ui->click(ImVec2(540, 790), body());
  click(props, in_section(1, {std::string("Shiness")}), true);
  type("42");
  EXPECT_FLOAT_EQ(mat::get_shineness(material->properties).value_or(0.0F), 42.0F);

  click(props, in_section(1, {std::string("Edit")}));
  click(props, in_section(1, {std::string("New Name")}));
  type("Brick");
  click(props, in_section(1, {std::string("Change")}));
  EXPECT_EQ(material->get_name(), "Brick");

  click(props, in_section(1, {std::string("Change DTex")}));
  const std::string list = popup_window_name(window(props), {1, std::string("DTex")});
  click(list, id_in(window(list), {Address{wood.get()}, std::string("Wood")}));
  frame();
  ASSERT_EQ(mat::get_diffuse_texture(material->properties).value_or(nullptr), wood);
  ASSERT_TRUE(ui->shows("Edit Diff-Sampler"));
  const auto sampler = mat::get_texture_sampler(material->properties, wood);
  ASSERT_TRUE(sampler);

  click(props, in_section(1, {std::string("Edit Diff-Sampler")}));
  click_label("D_Sampler", "Change MagF");
  click_label(popup_window_name(window("D_Sampler"), {std::string("MagFilterList")}), "Nearest");
  EXPECT_EQ(sampler->get_desc().mag_filter, 0U);
  click_label("D_Sampler", "Change AddrU");
  click_label(popup_window_name(window("D_Sampler"), {std::string("AddrModeU")}), "Mirror Clamp to Edge");
  EXPECT_EQ(sampler->get_desc().address_u, 4U);
  frame();
  EXPECT_TRUE(ui->shows("Address Mode U: Mirror Clamp to Edge"));

  // A value no name exists for (a workspace file may hold one; the device refuses to make such a sampler, so it
  // stands in here) is shown as it is, and the editor goes on drawing.
  backend::SamplerDesc odd = sampler->get_desc();
  odd.mag_filter = 7;
  odd.address_v = 9;
  mat::set_texture_sampler(material->properties, wood, std::make_shared<backend::Sampler>(9999, [odd] { return odd; }));
  frames(2);
  EXPECT_TRUE(ui->shows("Mag Filter: Unknown 7"));
  EXPECT_TRUE(ui->shows("Address Mode V: Unknown 9"));
  click_label("D_Sampler", "Done");
  EXPECT_FALSE(test::ImGuiHarness::window_shown("D_Sampler"));

  // "ChangeMaterial" replaces the first material.
  app->get_assets_manager().get_material_store().create_material("Chalk");
  click(props, in_section(1, {std::string("Brick")}));
  const std::string materials = popup_window_name(window(props), {1, std::string("ChangeMaterial")});
  std::shared_ptr<backend::Material> chalk;
  for (const auto& weak : app->get_assets_manager().get_material_store().list_materials()) {
    if (auto live = weak.lock(); live && live->get_name() == "Chalk") {
      chalk = live;
    }
  }
  ASSERT_TRUE(chalk);
  click(materials, id_in(window(materials), {Address{chalk.get()}, std::string("Chalk")}));
  EXPECT_EQ(component->materials().front().lock(), chalk);
  EXPECT_EQ(component->materials().size(), 1U);
}

TEST_F(InspectorTest, VideoPanelOffersOnlyFlatTexturesAndPipePanelListsOutputs) {
  tasks().creation().add_game_object();
  auto object = root_named("GameObj");
  auto video = std::make_shared<engine::VideoPlayerComponent>();
  object->add_component(video);
  const auto frame_texture = make_texture("Frame Tex");
  std::vector<utils::Image> faces(6, utils::Image(utils::ImgSize{4, 4}, utils::pixel::rgba8));
  auto& textures = app->get_assets_manager().get_texture_store();
  textures.add_texture(textures.create_cube_texture("Cube Tex", faces));
  select(object);
  click(props, in_section(1, {std::string("Video")}));
  EXPECT_TRUE(ui->shows("Allocate Texture"));
  click(props, in_section(1, {std::string("Choose Texture")}));
  frame();
  EXPECT_TRUE(ui->shows("Frame Tex"));
  EXPECT_FALSE(ui->shows("Cube Tex"));
  const std::string list = popup_window_name(window(props), {1, std::string("ChangeTexture")});
  click(list, id_in(window(list), {Address{frame_texture.get()}, std::string("Frame Tex")}));
  EXPECT_EQ(video->get_video_player()->get_texture(), frame_texture);
  frame();
  EXPECT_TRUE(ui->shows("Video Texture"));

  // The editor's pipe: its presentation-window output is listed, and "File" queues the recording set-up.
  inspector->set_output_popups(base->makers);
  auto pipe_object = app->get_editor_objects().pipe;
  auto pipe = pipe_object->get_component<engine::PipeComponent>();
  tasks().modification().add_ext_window_filter(pipe, utils::ImgSize{64, 48}, false);
  select(pipe_object);
  click(props, in_section(1, {std::string("Pipe")}));
  EXPECT_TRUE(ui->shows("Window Ext Filter"));
  EXPECT_TRUE(ui->shows("StopStatus"));
  click(props, in_section(1, {std::string("Add Record Filter")}));
  click_label(popup_window_name(window(props), {1, std::string("Pipe Filters List")}), "File");
  ASSERT_EQ(base->made.size(), 1U);
  EXPECT_EQ(base->made[0].what, "recording");
  EXPECT_EQ(base->made[0].pipe, nullptr);
  EXPECT_FALSE(base->made[0].start);
  EXPECT_EQ(base->popups.front_title(), "Streamer PopUp");
}

// The recording panel's tests: a small recording to `url` on the editor pipe, shown in the "Pipe" section while
// stopped, then started with its "Record" button.
class RecordPanelTest : public InspectorTest {
protected:
  bool record_to(const std::string& url) {
    auto pipe_object = app->get_editor_objects().pipe;
    media::VideoInfo video;
    video.frame_rate_num = 30;
    video.frame_rate_den = 1;
    video.size = {320, 180};
    if (!tasks().modification().create_file_sink(pipe_object->get_component<engine::PipeComponent>(), url, video, {},
                                                 false)) {
      return false;
    }
    select(pipe_object);
    click(props, in_section(1, {std::string("Pipe")}));
    const bool stopped = ui->shows("StopStatus");
    click(props, in_section(1, {0, std::string("Record")}));
    return stopped;
  }
  // Editor frames, each after `step`, until the front pop-up is the error box; false after a long wait.
  bool frames_until_error_box(const std::function<void()>& step) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    while (base->popups.front_title() != "error" && std::chrono::steady_clock::now() < until) {
      step();
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return base->popups.front_title() == "error";
  }
};

// "Record" towards a server that takes the connection and never answers: the frames go on while the recording
// opens, and the error box then says the open timed out.
TEST_F(RecordPanelTest, OpensBesideTheFramesAndTheBoxSaysWhy) {
  test_support::SilentServer silent;
  ASSERT_TRUE(record_to("rtmp://127.0.0.1:" + std::to_string(silent.port()) + "/live/x"));
  int drawn_while_open = 0;
  bool saw_opening = false;
  const bool boxed = frames_until_error_box([&] {
    saw_opening = saw_opening || ui->shows("OpeningStatus");
    drawn_while_open += silent.accepted() > 0 ? 1 : 0;
  });
  silent.hang_up();
  EXPECT_TRUE(saw_opening);
  // The open waits seconds for the server; a frame takes milliseconds.
  EXPECT_GT(drawn_while_open, 10) << "the frames stopped while the recording opened";
  ASSERT_TRUE(boxed);
  frame();
  EXPECT_TRUE(ui->shows("timed out")) << ui->text();
  save_snapshot("record_timed_out.png");
  EXPECT_TRUE(ui->shows("StopStatus"));
  EXPECT_EQ(silent.accepted(), 1);
}

TEST_F(RecordPanelTest, RefusedConnectionIsNamedInTheBox) {
  ASSERT_TRUE(record_to("rtmp://127.0.0.1:" + std::to_string(test_support::free_port()) + "/live/x"));
  ASSERT_TRUE(frames_until_error_box([] {}));
  frame();
  EXPECT_TRUE(ui->shows("Connection refused")) << ui->text();
  EXPECT_TRUE(ui->shows("StopStatus"));
}

// A recording whose disk is full: it stops by itself, the box says why, once, and the editor goes on drawing.
TEST_F(RecordPanelTest, RecordingThatCannotWriteStopsAndSaysWhyOnce) {
  ASSERT_TRUE(record_to("/dev/full"));
  ASSERT_TRUE(frames_until_error_box([&] { engine->update(); }));
  // More frames of the editor: no second box.
  for (int i = 0; i < 30; ++i) {
    engine->update();
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(ui->shows("No space left on device")) << ui->text();
  EXPECT_TRUE(ui->shows("StopStatus"));
  EXPECT_EQ(base->popups.size(), 1u);
  save_snapshot("record_disk_full.png");
}

} // namespace
} // namespace inspector_test
