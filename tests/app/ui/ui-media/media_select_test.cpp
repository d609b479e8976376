// The sources and sinks lists with the editor's real creators: a generated video imported through "File Source"
// with the file pop-up and its dialog, the result filed in the registry and handed to the video import block,
// which adds a player to the selected object; failed imports end in an "error" pop-up with nothing filed.

#include <atomic>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/media_assets/creators/register_creators.h"
#include "app/ui/media_select_popups.h"
#include "app/widgets/video_import_ui.h"
#include "engine/scene.h"
#include "media_ui_fixture.h"
#include "tests/app/media_assets/test_creators.h"
#include "tests/engine/fake_renderer.h"
#include "tests/media/fixtures.h"

namespace ostrel::kelvo {
namespace {

using test::editor_frame;
using test::frames_until;

// "Camera Source" here: an import that fails as a camera that cannot be opened does.
class BrokenCameraCreator final : public ISourceCreator {
public:
  std::string get_name() const override { return "Broken Camera"; }
  ResultWrap create(std::string_view, std::string_view, const Properties&) override { return "unused"; }
  ResultWrap import(const std::shared_ptr<source_creator::IQuery>&) override {
    return "Cannot open camera /dev/video7";
  }
  bool owns(std::string_view) override { return false; }
};

// Makes a new silent source at once, named by the count of imports so far.
class CountingCreator final : public ISourceCreator {
public:
  std::string get_name() const override { return "Counting Source"; }
  ResultWrap create(std::string_view, std::string_view, const Properties&) override { return "unused"; }
  ResultWrap import(const std::shared_ptr<source_creator::IQuery>&) override {
    return MSourceType{std::make_shared<test::QuietSource>(), "take " + std::to_string(++imports), "count", false, {}};
  }
  bool owns(std::string_view) override { return false; }
  std::atomic<int> imports = 0;
};

class MediaSelect : public ::testing::Test {
protected:
  void SetUp() override {
    register_source_creators(assets.source_creators());
    register_sink_creators(assets.sink_creators());
    importer.set_media_assets([this]() -> MediaAssets& { return assets; });
  }
  // Unanswered questions of a failed step are broken here, so no import thread is left waiting.
  void TearDown() override { owned_popups.reset(); }

  bool showing(const std::string& title) {
    if (!frames_until(gui, frame, [&] { return popups.front_title() == title; })) {
      return false;
    }
    gui.frames(3, frame);
    return true;
  }
  // The window name of the pop-up opened last: plain ImGui pop-ups are named by their id, not their title.
  static std::string top_popup() {
    return GImGui->OpenPopupStack.empty() ? std::string() : std::string(GImGui->OpenPopupStack.back().Window->Name);
  }
  void run_importer() {
    ImGui::Begin("Video Player");
    importer.run(service, popups);
    ImGui::End();
  }

  ostrel::test::FakeBackendScope backend;
  MediaAssets assets;
  std::shared_ptr<test::TestService> service = std::make_shared<test::TestService>();
  std::unique_ptr<PopupContext> owned_popups = std::make_unique<PopupContext>(service);
  PopupContext& popups = *owned_popups;
  VideoImportUI importer;
  ostrel::test::ImGuiHarness gui;
  ostrel::test::ImGuiHarness::Body frame = editor_frame(popups, [this] { run_importer(); });
};

TEST_F(MediaSelect, AGeneratedVideoBecomesAPlayerOfTheSelectedObject) {
  engine::Scene scene{{}};
  auto sphere = scene.create_obj_named("Sphere");
  gui.frames(3, frame);
  EXPECT_TRUE(gui.shows("Direct Select"));
  EXPECT_TRUE(gui.shows("Select Object to Import")) << "nothing selected: no Import button";
  service->tasks.selected = sphere;

  gui.click_label("Video Player", "Import", frame);
  ASSERT_TRUE(showing("Sources List"));
  gui.frame(frame);
  EXPECT_TRUE(gui.shows("File Source")) << gui.text();
  gui.click_label(top_popup(), "File Source", frame);
  ASSERT_TRUE(showing("File Selection PopUp")) << "the import asks for its file";
  gui.click_label("File Selection PopUp", "Choose File", frame);
  const std::string video = media::test::numbered_video(1);
  service->answer_dialog(video);
  gui.frames(2, frame);
  gui.click_label("File Selection PopUp", "Import", frame);

  ASSERT_TRUE(frames_until(gui, frame, [&] { return !service->tasks.players.empty(); }));
  const auto files = assets.sources().get("File Source");
  ASSERT_EQ(files.size(), 1u) << "filed under the creator's name before the event";
  EXPECT_EQ(files[0].name, video);
  EXPECT_EQ(files[0].source->video_stream_count(), 1);
  const test::PlayerCall& call = service->tasks.players[0];
  EXPECT_EQ(call.object, sphere);
  EXPECT_EQ(call.source, files[0].source);
  EXPECT_FALSE(call.play) << "a recorded file's kind value is 0";
  EXPECT_FALSE(importer.has_pending_source());
}

TEST_F(MediaSelect, AFailedImportShowsItsErrorAndFilesNothing) {
  assets.source_creators().push_back(std::make_unique<BrokenCameraCreator>());
  importer.start_direct_import(popups);
  ASSERT_TRUE(showing("Sources List"));
  gui.click_label(top_popup(), "Broken Camera", frame);
  ASSERT_TRUE(showing("error"));
  gui.frame(frame);
  EXPECT_TRUE(gui.shows("Cannot open camera /dev/video7")) << gui.text();
  EXPECT_TRUE(assets.sources().creator_names().empty());
  EXPECT_TRUE(importer.has_pending_source()) << "no result: the block keeps waiting";

  // The file sink cannot be made by asking; the sinks list reports it the same way.
  auto sinks = std::make_unique<SinksSelect>(&popups);
  sinks->set_media_assets([this]() -> MediaAssets& { return assets; });
  popups.push(std::move(sinks));
  gui.click_label("error", "OK", frame);
  ASSERT_TRUE(showing("Sinks List"));
  gui.frame(frame);
  EXPECT_TRUE(gui.shows("File Sink")) << gui.text();
  gui.click_label(top_popup(), "File Sink", frame);
  ASSERT_TRUE(showing("error"));
  gui.frame(frame);
  EXPECT_TRUE(gui.shows("File Sink Import Not Implemented")) << gui.text();
  EXPECT_TRUE(assets.sinks().creator_names().empty());
}

// A file the import cannot open is named in the error box, whether chosen or typed, so the user knows which.
TEST_F(MediaSelect, AFileThatCannotBeOpenedIsNamedInTheErrorBox) {
  const std::string missing = "/no/such/folder/talk.mp4";
  const std::string not_media = (std::filesystem::temp_directory_path() / "kelvo-not-media.mp4").string();
  std::ofstream(not_media) << "not a video";
  for (const std::string& file : {missing, not_media}) {
    SCOPED_TRACE(file);
    importer.start_direct_import(popups);
    ASSERT_TRUE(showing("Sources List"));
    gui.click_label(top_popup(), "File Source", frame);
    ASSERT_TRUE(showing("File Selection PopUp"));
    gui.click_label("File Selection PopUp", "Choose File", frame);
    service->answer_dialog(file);
    gui.frames(2, frame);
    gui.click_label("File Selection PopUp", "Import", frame);
    ASSERT_TRUE(showing("error"));
    gui.frame(frame);
    EXPECT_TRUE(gui.shows("Error in Opening Input Format Stream")) << gui.text();
    EXPECT_TRUE(gui.shows("File: " + file)) << gui.text();
    gui.click_label("error", "OK", frame);
    gui.frames(2, frame);
  }
  std::filesystem::remove(not_media);
}

TEST_F(MediaSelect, ARegisteredSourceIsPlayedAtOnceFromTheRegistryList) {
  assets.source_creators().push_back(std::make_unique<test::TestSourceCreator>());
  auto quiet = std::make_shared<test::QuietSource>();
  assets.sources().add("Test Source", MSourceType{quiet, "Hall Cam", "test live", true, {}});
  engine::Scene scene{{}};
  service->tasks.selected = scene.create_obj_named("Screen Plane");
  importer.set_import_type(VideoImportUI::from_media_source);
  gui.frames(3, frame);
  gui.click_label("Video Player", "Import", frame);
  gui.frames(2, frame);
  ASSERT_FALSE(top_popup().empty()) << "I SourcesPop is open";
  gui.click_label(top_popup(), "Hall Cam##0", frame);
  ASSERT_EQ(service->tasks.players.size(), 1u);
  EXPECT_EQ(service->tasks.players[0].source, quiet);
  EXPECT_TRUE(service->tasks.players[0].play) << "a live source starts at once";
}

TEST_F(MediaSelect, ASecondDirectImportReplacesThePendingOne) {
  assets.source_creators().push_back(std::make_unique<CountingCreator>());
  engine::Scene scene{{}};
  service->tasks.selected = scene.create_obj_named("Cube");
  importer.start_direct_import(popups);
  importer.start_direct_import(popups);
  for (int list = 0; list < 2; ++list) {
    ASSERT_TRUE(showing("Sources List"));
    gui.click_label(top_popup(), "Counting Source", frame);
    gui.frames(2, frame);
  }
  ASSERT_TRUE(frames_until(gui, frame, [&] { return assets.sources().get("Counting Source").size() == 2; }));
  gui.frames(3, frame);
  ASSERT_EQ(service->tasks.players.size(), 1u) << "only the second import's source is played";
  EXPECT_EQ(service->tasks.players[0].source, assets.sources().get("Counting Source").at(1).source);
}

} // namespace
} // namespace ostrel::kelvo
