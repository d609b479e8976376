// The recording set-up and the presentation-window size: profiles, bit-rate and FPS rules, the destination checks
// in their order, the settings handed to the modification tasks (and the file-sink description they make), and
// the drawn pop-up with its warnings.

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/media_assets/creators/file_sink_creator.h"
#include "app/ui/streamer_popup.h"
#include "app/ui/window_ext_popup.h"
#include "base/image.h"
#include "media_ui_fixture.h"
#include "tests/app/ui/popups/draw_snapshot.h"

namespace ostrel::kelvo {
namespace {

namespace fs = std::filesystem;
using test::editor_frame;

// Most tests here call the pop-up's methods directly and draw nothing; those that draw build their
// own frame function from the context.
class OutputPopUps : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test programs running side by side out of each other's folder, which
    // TearDown deletes with all its contents.
    folder = fs::temp_directory_path() / ("kelvo_ui_media_" + std::to_string(::getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Queued as the tasks queue it, so that it has the service; the queue keeps it.
  template <typename PopUp, typename... Args> PopUp& queued(Args&&... args) {
    auto popup = std::make_unique<PopUp>(std::forward<Args>(args)...);
    // The reference is taken before the move. Moving the unique_ptr leaves the pop-up at its
    // address, so the reference holds until the queue drops the pop-up.
    PopUp& held = *popup;
    popups.push(std::move(popup));
    return held;
  }

  std::shared_ptr<test::TestService> service = std::make_shared<test::TestService>();
  PopupContext popups{service};
  ostrel::test::ImGuiHarness gui;
  fs::path folder;
};

TEST_F(OutputPopUps, ProfilesAndTypedSettingsFollowTheirRules) {
  // The constructor's flag comes back as start in the recorded request, as the tests that create a
  // sink or a window check.
  CreateStreamerPopUp& popup = queued<CreateStreamerPopUp>(true);
  EXPECT_EQ(popup.profile_name(), "Full HD, 1920x1080, 30 FPS");
  EXPECT_EQ(popup.video().bit_rate, 10000000u);
  EXPECT_EQ(popup.fps(), 30);
  EXPECT_EQ(popup.video().reserved, 15u) << "GOP";
  EXPECT_EQ(popup.audio().at(0).bit_rate, 384000u);
  EXPECT_EQ(popup.audio().at(0).sample_rate, 48000u);
  std::vector<std::string> names;
  for (const auto& [name, profile] : popup.profiles()) {
    names.push_back(name);
  }
  // Profiles come in text order: "Full HD" before "HD Ready", and 30 FPS before 60.
  EXPECT_EQ(names.front(), "Full HD, 1920x1080, 30 FPS");
  EXPECT_EQ(names.back(), "HD Ready, 1280x720, 60 FPS");

  popup.apply_profile("HD Ready, 1280x720, 60 FPS");
  EXPECT_EQ(popup.video().bit_rate, 9500000u);
  EXPECT_EQ(popup.video().reserved, 30u);
  EXPECT_EQ(popup.video().size, (utils::ImgSize{1280, 720}));
  EXPECT_EQ(popup.video().frame_rate_den, 1u);
  // The rate is stored as frames over seconds, 60 over 1, which is the time base turned upside
  // down.
  EXPECT_EQ(popup.video().frame_rate_num, 60u) << "time base 1/60";

  popup.set_fps(25);
  // GOP is half the frame rate in whole numbers: 30 gives 15, 60 gives 30, and 25 gives 12.
  EXPECT_EQ(popup.video().reserved, 12u);
  popup.set_fps(0);
  // Zero becomes 1, but GOP is not worked out again: half of 1 would be 0, so the 12 from 25 FPS
  // stays.
  EXPECT_EQ(popup.fps(), 1);
  EXPECT_EQ(popup.video().reserved, 12u) << "a refused FPS leaves GOP";

  popup.choose_video_label("Custom");
  EXPECT_EQ(popup.video().bit_rate, 2000000u);
  popup.set_video_bit_rate(1500000);
  // The typed 1500000 is below the lowest custom rate, so 2000000 remains.
  EXPECT_EQ(popup.video().bit_rate, 2000000u);
  popup.choose_audio_label("5.1");
  EXPECT_EQ(popup.audio().at(0).bit_rate, 512000u);
  EXPECT_EQ(popup.audio().at(0).description.channel_count, 2) << "the label sets only the rate";
  popup.choose_audio_label("Custom");
  popup.set_audio_bit_rate(64000);
  // The audio rate has a floor too: 64000 comes out as 128000.
  EXPECT_EQ(popup.audio().at(0).bit_rate, 128000u);
  // The number in a label is not parsed: a label outside the list gives the custom rate, not
  // 42000000.
  EXPECT_EQ(CreateStreamerPopUp::video_bit_rate_of("42 Mbps"), 2000000);

  popup.apply_profile("Full HD, 1920x1080, 60 FPS");
  EXPECT_EQ(popup.video().bit_rate, 15000000u) << "a profile choice overwrites typed values";
  EXPECT_EQ(popup.audio().at(0).bit_rate, 384000u);
}

TEST_F(OutputPopUps, DestinationChecksRunInOrder) {
  const std::string writable = folder.string();
  const std::string missing = (folder / "not here").string();
  // An empty warning marks a row that must succeed, and destination is compared only then. Kind 0
  // joins folder and name; kind 1 takes the URL.
  struct Case {
    std::int32_t kind;
    std::string folder, name, url;
    std::string warning;
    std::string destination;
  };
  // Each failing file row passes the checks before its own. The second also has an empty name, yet
  // the folder is reported first. "take.MP4" fails because the extension is matched with its case,
  // and a folder that already ends in a slash does not get a second one.
  const std::vector<Case> cases{
      {0, "", "", "", "Destination Directory Empty Warning", ""},
      {0, missing, "", "", "No Write Permission Warning", ""},
      {0, writable, "", "", "Filename Empty Warning", ""},
      {0, writable, "take.MP4", "", "Filename Verification Warning", ""},
      {0, writable, "take.mp4", "", "", writable + "/take.mp4"},
      {0, writable + "/", "take.mp4", "", "", writable + "/take.mp4"},
      {1, "", "", "", "Destination URL Empty Warning", ""},
      {1, "", "", "rtmp://stage.local/live", "", "rtmp://stage.local/live"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " | " + c.name + " | " + c.url);
    // The service is shared by all rows, so without this the count below would include sinks of
    // earlier rows.
    service->tasks.sinks.clear();
    CreateStreamerPopUp& queued_popup = queued<CreateStreamerPopUp>(false);
    queued_popup.set_destination_kind(c.kind);
    queued_popup.set_folder(c.folder);
    queued_popup.set_file_name(c.name);
    queued_popup.set_url(c.url);
    EXPECT_EQ(queued_popup.create_stream(), c.warning);
    // A warning leaves the pop-up open, so the user can correct the entry and try again.
    EXPECT_EQ(queued_popup.is_closed(), c.warning.empty());
    if (c.warning.empty()) {
      ASSERT_EQ(service->tasks.sinks.size(), 1u);
      EXPECT_EQ(service->tasks.sinks[0].name, c.destination);
      EXPECT_TRUE(service->tasks.sinks[0].on_selected) << "no pipe: the selected object's";
    } else {
      EXPECT_TRUE(service->tasks.sinks.empty());
    }
  }
  CreateStreamerPopUp& named = queued<CreateStreamerPopUp>(false);
  named.set_folder(writable);
  named.set_file_name("take.MP4");
  named.create_stream();
  // create_stream returns the warning's title; the text that names the file is kept in message().
  EXPECT_EQ(named.message(), "Filename take.MP4 doesnt contain .mp4 extension");
}

TEST_F(OutputPopUps, AnEarlierRecordingIsReplacedOnlyWhenConfirmed) {
  // The unnamed stream closes at the end of this statement, so the file is on disk before the
  // pop-up looks for it.
  std::ofstream(folder / "take.mp4") << "an earlier recording";
  CreateStreamerPopUp& popup = queued<CreateStreamerPopUp>(true);
  popup.set_folder(folder.string());
  popup.set_file_name("take.mp4");
  EXPECT_EQ(popup.create_stream(), "Destination Exists Warning");
  EXPECT_TRUE(service->tasks.sinks.empty());
  EXPECT_FALSE(popup.is_closed());
  // Confirming creates the sink itself; create_stream is not called again, which would run into
  // the same warning.
  popup.confirm_overwrite();
  ASSERT_EQ(service->tasks.sinks.size(), 1u);
  EXPECT_TRUE(popup.is_closed());
}

TEST_F(OutputPopUps, TheHandedOnSettingsMakeAFileSinkDescription) {
  CreateStreamerPopUp& popup = queued<CreateStreamerPopUp>(true);
  popup.apply_profile("HD Ready, 1280x720, 30 FPS");
  // Must follow apply_profile, which sets the rate itself. The profile's bit rate of 6500000
  // stays, while GOP drops to 12.
  popup.set_fps(25);
  popup.set_folder(folder.string());
  popup.set_file_name("talk.mp4");
  ASSERT_EQ(popup.create_stream(), "");
  ASSERT_EQ(service->tasks.sinks.size(), 1u);
  const test::SinkCall& call = service->tasks.sinks[0];
  EXPECT_TRUE(call.start);
  EXPECT_EQ(call.video.frame_rate_num, 25u) << "time base 1/25 from the FPS field";
  EXPECT_EQ(call.video.frame_rate_den, 1u);
  EXPECT_EQ(call.video.format, utils::pixel::yuv420p);

  const std::string config = FileSinkCreator::write_config({call.name, call.video, call.audio}, "talk");
  // The configuration is a heading line followed by JSON, so parsing starts after the first line
  // break.
  const std::string json = config.substr(config.find('\n') + 1);
  const auto document = nlohmann::json::parse(json);
  EXPECT_EQ(document.at("url"), (folder / "talk.mp4").string());
  EXPECT_EQ(document["info"]["v_info"]["bit_rate"], 6500000);
  EXPECT_EQ(document["info"]["v_info"]["gop"], 12);
  // Numerator and denominator trade places here: 25 frames over 1 second is written as a time base
  // of 1 over 25.
  EXPECT_EQ(document["info"]["v_info"]["time_base"], (nlohmann::json{{"den", 25}, {"num", 1}}));
  // The entry is compared as a whole, so an added or missing key fails the test too.
  EXPECT_EQ(document["info"]["a_infos"][0], (nlohmann::json{{"bit_rate", 384000}, {"sample_rate", 48000}}));
  // Reads the written settings back and checks them; an empty string means there is no complaint.
  EXPECT_EQ(FileSinkCreator::check_settings(FileSinkCreator::read_settings(document)), "");
}

// A show's recording fills the pop-up: "Create Stream" then hands on the destination and settings it held, and the
// profile shown is the one of that size and rate, if any.
TEST_F(OutputPopUps, AShowsRecordingFillsThePopUp) {
  // The first show matches a profile in size, FPS and bit rate. The second has the same size, but
  // no profile runs at 25 FPS, so it must be shown as "Custom".
  const struct {
    std::uint32_t fps;
    std::uint32_t bit_rate;
    const char* profile;
  } shows[] = {{30, 6500000, "HD Ready, 1280x720, 30 FPS"}, {25, 3000000, "Custom"}};
  for (const auto& show : shows) {
    SCOPED_TRACE(show.profile);
    service->tasks.sinks.clear();
    RecordingSetup setup;
    // Nothing writes this file, as the tasks just record the request, so the second round does not
    // meet the overwrite warning.
    setup.destination = (folder / "show.mp4").generic_string();
    setup.video.size = {1280, 720};
    setup.video.frame_rate_num = show.fps;
    setup.video.frame_rate_den = 1;
    setup.video.bit_rate = show.bit_rate;
    setup.video.reserved = 12;
    setup.audio.resize(1);
    setup.audio.front().bit_rate = 128000;
    setup.audio.front().sample_rate = 48000;
    CreateStreamerPopUp& popup = queued<CreateStreamerPopUp>(true);
    popup.preset(setup);
    EXPECT_EQ(popup.profile_name(), show.profile);
    ASSERT_EQ(popup.create_stream(), "");
    ASSERT_EQ(service->tasks.sinks.size(), 1u);
    const test::SinkCall& call = service->tasks.sinks[0];
    // Compared as paths, because the set-up is written with forward slashes and the platform's own
    // separator may differ.
    EXPECT_EQ(fs::path(call.name), fs::path(setup.destination));
    EXPECT_EQ(call.video.size, setup.video.size);
    EXPECT_EQ(call.video.frame_rate_num, show.fps);
    EXPECT_EQ(call.video.bit_rate, show.bit_rate);
    // The show's GOP is kept as given: at 30 FPS, half the rate would have been 15.
    EXPECT_EQ(call.video.reserved, 12u);
    // The set-up above names neither a pixel format nor a channel description, yet the request
    // must carry both.
    EXPECT_EQ(call.video.format, utils::pixel::yuv420p);
    ASSERT_EQ(call.audio.size(), 1u);
    EXPECT_EQ(call.audio.front().bit_rate, 128000u);
    EXPECT_EQ(call.audio.front().description, media::planar_float_stereo());
  }
}

TEST_F(OutputPopUps, TheDrawnPopUpWarnsWithThePlainText) {
  CreateStreamerPopUp& popup = queued<CreateStreamerPopUp>(false);
  auto frame = editor_frame(popups);
  // ImGui needs a few frames to settle the size and place of a new window before a click can be
  // aimed at a label.
  gui.frames(3, frame);
  gui.click_label("Streamer PopUp", "Advanced", frame);
  gui.frames(3, frame);
  EXPECT_TRUE(gui.shows("Bit rate: 10000000")) << gui.text();
  EXPECT_TRUE(gui.shows("Sample rate: 48000"));
  EXPECT_TRUE(gui.shows("Full HD, 1920x1080, 30 FPS"));
  // The draw data belongs to the last frame and is valid until the next one begins, so the picture
  // is taken before any further click.
  utils::write_png("streamer_popup.png", ostrel::test::snapshot(*ImGui::GetDrawData()));

  gui.click_label("Streamer PopUp", "Choose Location", frame);
  ASSERT_EQ(service->requests.size(), 1u);
  EXPECT_EQ(service->requests[0].title, "Choose Destination Directory");
  // A folder is asked for, not a file; the name is typed separately.
  EXPECT_FALSE(service->requests[0].is_file);
  EXPECT_EQ(service->requests[0].file_type, 6);
  service->answer_dialog(folder.string());
  gui.frames(2, frame);
  EXPECT_TRUE(gui.shows(folder.string() + "/")) << "the chosen folder, with its separator: " << gui.text();
  // The "%s" would be taken as a placeholder if the text were used as a format string. The
  // upper-case extension is what brings up the warning that shows it.
  popup.set_file_name("100%s done.MP4");
  gui.click_label("Streamer PopUp", "Create Stream", frame);
  gui.frames(2, frame);
  EXPECT_TRUE(gui.shows("Filename 100%s done.MP4 doesnt contain .mp4 extension. Stream not created")) << gui.text();
  // The warning lies over the pop-up, so it is answered before "Close" is clicked beneath it.
  gui.click_label("Filename Verification Warning", "OK", frame);
  gui.click_label("Streamer PopUp", "Close", frame);
  gui.frames(2, frame);
  EXPECT_EQ(popups.size(), 0u);
  EXPECT_TRUE(service->tasks.sinks.empty()) << "Close creates nothing, even after warnings";
}

TEST_F(OutputPopUps, WindowSizeChoices) {
  WindowExtPopUp& popup = queued<WindowExtPopUp>(true);
  EXPECT_EQ(popup.sizes().begin()->first, "Custom");
  EXPECT_EQ(popup.sizes().rbegin()->first, "XGA, 1024x768");
  EXPECT_EQ(popup.size(), (utils::ImgSize{1920, 1080}));
  popup.choose("Custom");
  EXPECT_EQ(popup.size(), (utils::ImgSize{800, 600}));
  popup.set_custom_size(1024, 600);
  EXPECT_EQ(popup.size(), (utils::ImgSize{1024, 600}));
  popup.choose("HD, 1280x720");
  popup.choose("Custom");
  // Choosing "Custom" again starts from 800x600, not from the 1024x600 typed before.
  EXPECT_EQ(popup.size(), (utils::ImgSize{800, 600})) << "typed sizes are not kept";
  // A typed size of 0 or below, or one past any screen, would make no window.
  const std::vector<std::pair<std::array<int, 2>, utils::ImgSize>> clamps{
      {{0, -5}, {2, 2}}, {{20000, 1080}, {9999, 1080}}, {{2, 9999}, {2, 9999}}};
  // Each side is held between 2 and 9999 by itself: 20000x1080 keeps its height, and 2x9999 passes
  // unchanged as both limits are allowed.
  for (const auto& [typed, expected] : clamps) {
    popup.set_custom_size(typed[0], typed[1]);
    EXPECT_EQ(popup.size(), expected);
  }
  popup.present();
  ASSERT_EQ(service->tasks.windows.size(), 1u);
  // The size left by the last round of the loop above.
  EXPECT_EQ(service->tasks.windows[0].size, (utils::ImgSize{2, 9999}));
  EXPECT_TRUE(service->tasks.windows[0].start);
  EXPECT_TRUE(popup.is_closed());

  WindowExtPopUp& untouched = queued<WindowExtPopUp>(false);
  untouched.present();
  // With nothing chosen, the starting size is used.
  EXPECT_EQ(service->tasks.windows.back().size, (utils::ImgSize{1920, 1080}));
}

TEST_F(OutputPopUps, TheDrawnWindowSizePopUpShowsDimensionForCustom) {
  queued<WindowExtPopUp>(false);
  auto frame = editor_frame(popups);
  gui.frames(3, frame);
  EXPECT_TRUE(gui.shows("FHD, 1920x1080"));
  EXPECT_FALSE(gui.shows("800")) << "no Dimension field before Custom";
  gui.click_label("Presentation Window Size", "Select Dimension", frame);
  gui.frames(2, frame);
  // ImGui makes up the name of a combo's list window, so it is read from the open pop-up. That
  // works once the frames above have drawn the list.
  const std::string list = GImGui->OpenPopupStack.back().Window->Name;
  gui.click_label(list, "Custom", frame);
  gui.frames(2, frame);
  EXPECT_TRUE(gui.shows("800")) << gui.text();
  // The harness joins drawn texts without a gap, so the height field's 600 runs straight into its
  // label.
  EXPECT_TRUE(gui.shows("600Dimension"));
  gui.click_label("Presentation Window Size", "Present Ext Window", frame);
  ASSERT_EQ(service->tasks.windows.size(), 1u);
  EXPECT_EQ(service->tasks.windows[0].size, (utils::ImgSize{800, 600}));
  EXPECT_TRUE(service->tasks.windows[0].on_selected);
}

} // namespace
} // namespace ostrel::kelvo
