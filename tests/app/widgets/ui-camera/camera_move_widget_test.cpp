// The camera-move widget in drawn frames, clicked by label: the camera it picks, points added and glided to,
// slow motion from the tab, the remote's commands (with a recording remote; the real server has its own test),
// the slide keys, and a saved picture of the widget.

#include <atomic>
#include <deque>
#include <filesystem>
#include <future>
#include <list>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/image.h"
#include "engine/surface_component.h"
#include "engine/video_player_component.h"
#include "frames/media_interfaces.h"
#include "network/present_factory.h"
#include "network/support/net_peers.h"
#include "network/support/tls_server.h"
#include "support/later.h"
#include "tests/app/ui/popups/draw_snapshot.h"
#include "tests/app/widgets/ui-camera/camera_fixture.h"
#include "tests/engine/fake_media.h"

namespace ostrel::kelvo {
namespace {

using cam_wid::CamTransform;
using Type = cam_wid::SlowMotionBlock::MovementType;
using pres_client::PresentCommand;
using test_cam::transform_of;

class RecordingRemote : public pres_client::IPresentClient {
public:
  void publish_lists(const std::list<std::string>& j, const std::list<std::string>& m,
                     const std::list<std::string>& s) override {
    jump = j;
    move = m;
    slow = s;
  }
  void publish_lists(const std::list<std::string>& j, const std::list<std::string>& s) override {
    publish_lists(j, {}, s);
  }
  void poll() override {}
  std::deque<PresentCommand> take_commands() noexcept override {
    ++takes;
    return std::exchange(queued, {});
  }
  std::string connect_hint() override { return "Connect at 100% of test"; }
  void set_failure_report(FailureReport r) override { report = std::move(r); }

  std::list<std::string> jump, move, slow;
  FailureReport report;
  std::deque<PresentCommand> queued;
  int takes = 0;
};

class FakeInput : public m_inter::Iinput {
public:
  bool mouse_input(int, int, int, int) override { return true; }
  bool key_input(int key) override {
    keys.push_back(key);
    return true;
  }
  void set_response_time(std::chrono::milliseconds) override {}
  std::chrono::milliseconds get_response_time() override { return {}; }
  std::vector<int> keys;
};

class SlideSource : public m_inter::IMediaSource {
public:
  int video_stream_count() override { return 0; }
  int audio_stream_count() override { return 0; }
  std::optional<media::VideoFrame> read_video_frame() override { return std::nullopt; }
  std::optional<media::AudioFrame> read_audio_frame() override { return std::nullopt; }
  std::set<int> get_source_types() override { return {}; }
  bool set_state(const int&) override { return true; }
  int get_state() override { return 0; }
  std::shared_ptr<media::IVideoStream> get_video_stream(unsigned) override { return nullptr; }
  std::shared_ptr<media::IAudioStream> get_audio_stream(unsigned) override { return nullptr; }
  std::optional<m_inter::Iinput*> input_handler() override {
    return with_input ? std::optional<m_inter::Iinput*>(&input) : std::nullopt;
  }
  FakeInput input;
  bool with_input = true;
};

// A player that only names its source, as the slide scan asks.
class SourcePlayer : public test::FakeMediaPlayer {
public:
  explicit SourcePlayer(std::shared_ptr<m_inter::IMediaSource> source) : source_(std::move(source)) {}
  std::weak_ptr<media::IMediaSource> get_media_source() override { return source_; }

private:
  std::shared_ptr<m_inter::IMediaSource> source_;
};

const CamTransform stage{{4, 2, -6}, {0.1F, 0.6F, 0}, {1, 1, 1}};

void set_transform(const std::shared_ptr<engine::IGameObject>& camera, const CamTransform& t) {
  cam_wid::set_camera_transform(*camera, t);
}

TEST(CameraMoveWidget, PicksTheFirstCameraAndDrawsOnlyTheComboWithoutOne) {
  test_cam::WidgetFixture fx;
  fx.frame();
  EXPECT_TRUE(fx.ui.shows("Selected Camera"));
  EXPECT_FALSE(fx.ui.shows("Connect Mobile"));
  EXPECT_EQ(fx.widget->camera(), nullptr);
  auto first = test_cam::add_camera(fx.scene, "Main Camera");
  test_cam::add_camera(fx.scene, "Side Camera");
  fx.frames(2);
  EXPECT_EQ(fx.widget->camera(), first);
  EXPECT_EQ(fx.widget->jump_block().camera(), first);
  EXPECT_EQ(fx.widget->jump_block().save_folder(), "/tmp"); // the default folder fills the empty field
  for (const char* text : {"Main Camera", "Connect Mobile", "Jump Positions", "Slow Motion", "Slide Style", "Smooth",
                           "1500ms", "Load from file", "Add Current Point"}) {
    EXPECT_TRUE(fx.ui.shows(text)) << text;
  }
}

// In the standard layout the widget has the right column, 24 % of the window: 368 pixels at 80 % of a 1920 x 1080
// monitor, 192 in an 800 x 600 window. Every label is drawn whole there (a glyph beyond the window's edge is not
// drawn at all).
TEST(CameraMoveWidget, LabelsAreWholeInTheStandardColumn) {
  for (const std::uint64_t width : {std::uint64_t{368}, std::uint64_t{192}}) {
    SCOPED_TRACE(testing::Message() << width << " pixels wide");
    test_cam::WidgetFixture fx;
    fx.ui.io().FontGlobalScale = 16.0F / 13.0F; // the editor's font is 16 px high, the harness's 13 px
    fx.widget->set_rect(WindowRect{0, 0, width, 640});
    test_cam::add_camera(fx.scene, "Main Camera");
    fx.frames(2);
    for (const char* label :
         {"Selected Camera", "Main Camera", "Slide Style", "Slide Duration", "Position Name", "Add Current Point"}) {
      EXPECT_TRUE(fx.ui.shows(label)) << label;
    }
  }
}

TEST(CameraMoveWidget, AddPointThenGoGlidesTheCamera) {
  test_cam::WidgetFixture fx;
  auto camera = test_cam::add_camera(fx.scene, "Main Camera");
  fx.frame();
  set_transform(camera, stage);
  fx.click_in_tab("Jump Positions", {std::string("Add Current Point")});
  ASSERT_EQ(fx.widget->jump_block().points().size(), 1u);
  EXPECT_EQ(static_cast<const CamTransform&>(fx.widget->jump_block().points()[0]), stage);
  set_transform(camera, {});
  fx.widget->jump_block().set_slide_style(0); // "Linear"
  fx.widget->jump_block().duration().choose(1000);
  fx.click_in_tab("Jump Positions", {0, std::string("Go")});
  EXPECT_EQ(fx.widget->jump_block().highlighted(), 0);
  ASSERT_TRUE(fx.widget->gliding());
  // Part of the way after a few frames of 100 ms, along the straight line.
  fx.frames(3);
  const glm::vec3 mid = transform_of(camera).translate;
  EXPECT_GT(mid.x, 0.0F);
  EXPECT_LT(mid.x, stage.translate.x);
  EXPECT_NEAR(mid.y / mid.x, 0.5F, 1e-4F);
  fx.frames(10);
  EXPECT_EQ(cam_wid::camera_transform(*camera), stage);
  EXPECT_FALSE(fx.widget->gliding());

  // "Del" on the only point empties the list; "Clear All" is then gone.
  fx.click_in_tab("Jump Positions", {0, std::string("Del")});
  EXPECT_TRUE(fx.widget->jump_block().points().empty());
  fx.frame();
  EXPECT_FALSE(fx.ui.shows("Clear All"));
}

TEST(CameraMoveWidget, SlowMotionTabMovesUntilStop) {
  test_cam::WidgetFixture fx;
  auto camera = test_cam::add_camera(fx.scene, "Main Camera");
  fx.frame();
  fx.click_in_tab("Slow Motion", {});
  fx.click_in_tab("Slow Motion", {std::string("Front")});
  EXPECT_EQ(fx.widget->slow_block()->move_type(), Type::Front);
  const float z = transform_of(camera).translate.z;
  fx.frames(10);
  // 0.1 units a second at 100 ms of engine frame time a frame.
  EXPECT_NEAR(transform_of(camera).translate.z - z, 0.1F, 1e-4F);
  EXPECT_FLOAT_EQ(transform_of(camera).translate.x, 0.0F);
  fx.click_in_tab("Slow Motion", {1, std::string("Stop")});
  const float stopped = transform_of(camera).translate.z;
  fx.frames(5);
  EXPECT_FLOAT_EQ(transform_of(camera).translate.z, stopped);
}

TEST(CameraMoveWidget, RemoteCommands) {
  test_cam::WidgetFixture fx;
  auto camera = test_cam::add_camera(fx.scene, "Main Camera");
  fx.frame();
  fx.widget->jump_block().add_point("Stage", stage);
  struct Case {
    PresentCommand command;
    std::vector<std::uint16_t> keys;
    bool glide;
    Type slow;
    bool timed;
  };
  const Case cases[] = {
      {{2, "jump_Stage"}, {}, true, Type::Stop, false},
      {{0, "jump_Prev"}, {cam_wid::vk_left}, false, Type::Stop, false},
      {{1, "jump_Next"}, {cam_wid::vk_right}, false, Type::Stop, false},
      {{3, "jump_"}, {}, false, Type::Stop, false},  // past the list
      {{-1, "jump_"}, {}, false, Type::Stop, false}, // negative: wraps, starts nothing
      {{0, "slow_Next"}, {cam_wid::vk_right}, false, Type::Stop, false},
      {{0, "slow_Prev"}, {cam_wid::vk_left}, false, Type::Stop, false},
      {{4, "slow_Left"}, {}, false, Type::Left, false},
      {{0, "move_Front"}, {}, false, Type::Stop, true},
      {{0, "jump"}, {}, false, Type::Stop, false},
      {{0, ""}, {}, false, Type::Stop, false},
      {{2, "Jump_Stage"}, {}, false, Type::Stop, false},
      {{0, "slow_left"}, {}, false, Type::Stop, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.command + " " + std::to_string(c.command.index));
    test_cam::WidgetFixture one;
    auto cam = test_cam::add_camera(one.scene, "Main Camera");
    one.frame();
    one.widget->jump_block().add_point("Stage", stage);
    one.widget->run_command(c.command);
    EXPECT_EQ(one.keys, c.keys);
    EXPECT_EQ(one.widget->gliding(), c.glide);
    EXPECT_EQ(one.widget->slow_block()->move_type(), c.slow);
    EXPECT_EQ(one.widget->move_block()->active(), c.timed);
  }
  (void)camera;
}

TEST(CameraMoveWidget, RemoteSlideKeysGoToTheSlideSourceWhenThereIsOne) {
  test_cam::WidgetFixture fx;
  test_cam::add_camera(fx.scene, "Main Camera");
  fx.frame();
  auto source = std::make_shared<SlideSource>();
  std::weak_ptr<m_inter::IMediaSource> target = source;
  auto& block = fx.widget->jump_block();
  block.remote_jump(target, 0);
  block.remote_jump(target, 1);
  EXPECT_EQ(source->input.keys, (std::vector<int>{38, 39}));
  EXPECT_TRUE(fx.keys.empty());
  source->with_input = false; // a source without input takes nothing, and no key goes elsewhere
  block.remote_jump(target, 1);
  EXPECT_TRUE(fx.keys.empty());
  source.reset(); // gone: the key goes to the focused window
  block.remote_jump(target, 0);
  EXPECT_EQ(fx.keys, (std::vector<std::uint16_t>{cam_wid::vk_left}));
}

// The remote's "slow_Next"/"slow_Prev" take the same way as "jump_Prev/Next": the slide source the widget found
// on the primary surface first, the focused window only without one.
TEST(CameraMoveWidget, RemoteSlowSlideKeysGoToTheSlideSourceTheWidgetFound) {
  test_cam::WidgetFixture fx;
  test_cam::add_camera(fx.scene, "Main Camera");
  auto source = std::make_shared<SlideSource>();
  auto slides = fx.scene.create_obj_named("Slides");
  auto surface = std::make_shared<SurfaceComponent>();
  slides->add_component(surface);
  slides->add_component(std::make_shared<engine::VideoPlayerComponent>(std::make_shared<SourcePlayer>(source)));
  fx.scene.add_obj(slides, nullptr);
  surface->set_primary(true);
  fx.frames(12); // the widget looks for the slide source once a second
  ASSERT_EQ(fx.widget->slide_target(), source);
  fx.widget->run_command({0, "slow_Next"});
  fx.widget->run_command({0, "slow_Prev"});
  fx.widget->run_command({1, "jump_Next"});
  EXPECT_EQ(source->input.keys, (std::vector<int>{39, 38, 39}));
  EXPECT_TRUE(fx.keys.empty());
}

TEST(CameraMoveWidget, SlideKeyIsPressedAndReleased) {
  for (const std::uint16_t key : {cam_wid::vk_left, cam_wid::vk_right}) {
    const auto events = cam_wid::arrow_key_events(key);
    EXPECT_EQ(events[0].type, platform::desktop::INPUT_KEYBOARD);
    EXPECT_EQ(events[0].ki.wVk, key);
    EXPECT_EQ(events[0].ki.dwFlags, 0u);
    EXPECT_EQ(events[1].type, platform::desktop::INPUT_KEYBOARD);
    EXPECT_EQ(events[1].ki.wVk, key);
    EXPECT_EQ(events[1].ki.dwFlags, platform::desktop::KEYEVENTF_KEYUP);
  }
}

TEST(CameraMoveWidget, ChangingCameraStopsSlowMotionButTheGlideGoesOnInTheNewOne) {
  test_cam::WidgetFixture fx;
  auto first = test_cam::add_camera(fx.scene, "Main Camera");
  auto second = test_cam::add_camera(fx.scene, "Side Camera");
  fx.frame();
  fx.widget->jump_block().duration().type_custom(10'000'000); // outlasts the clicks below (every frame is 100 ms)
  fx.widget->jump_block().start_jump(stage);
  fx.widget->slow_block()->tick_slow("Up");
  fx.frame();
  fx.ui.click_label("Camera Move Widget", "Selected Camera", fx.body());
  fx.ui.click(fx.find_path("##Combo_00", {1, std::string("Side Camera")}), fx.body());
  EXPECT_EQ(fx.widget->camera(), second);
  EXPECT_EQ(fx.widget->slow_block()->move_type(), Type::Stop);
  ASSERT_TRUE(fx.widget->gliding());
  const CamTransform left_behind = cam_wid::camera_transform(*first);
  fx.clock.advance_ms(10'000'000);
  fx.frames(2);
  EXPECT_EQ(cam_wid::camera_transform(*second), stage);
  EXPECT_EQ(cam_wid::camera_transform(*first), left_behind);
}

TEST(CameraMoveWidget, RemoteIsServedEveryFrameEvenWhileTheWidgetIsInactive) {
  test_cam::WidgetFixture fx;
  RecordingRemote* remote = nullptr;
  std::string mode_asked;
  std::string user_asked;
  fx.widget->set_client_factory([&](std::string_view user, std::string_view mode) {
    auto made = std::make_unique<RecordingRemote>();
    remote = made.get();
    mode_asked = mode;
    user_asked = user;
    return made;
  });
  auto camera = test_cam::add_camera(fx.scene, "Main Camera");
  fx.frame();
  fx.widget->jump_block().add_point("Stage 1", stage);
  fx.ui.click_label("Camera Move Widget", "Connect Mobile", fx.body());
  fx.frame();
  ASSERT_EQ(fx.popups.front_title(), "Connecting Options");
  fx.ui.click_label("Connecting Options", "Through Local", fx.body());
  fx.settle_remote();
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(mode_asked, "Through Local");
  EXPECT_EQ(user_asked, "presenter");
  EXPECT_EQ(remote->jump, (std::list<std::string>{"Prev", "Next", "Stage 1"}));
  EXPECT_EQ(remote->move, (std::list<std::string>{"Front", "Back", "Left", "Right", "Up", "Down"}));
  EXPECT_EQ(remote->slow.size(), 13u);
  EXPECT_EQ(remote->slow.back(), "Anti-clock wise");
  EXPECT_EQ(fx.popups.front_title(), "info");
  fx.frame();
  EXPECT_TRUE(fx.ui.shows("Connect at 100% of test")); // drawn as plain text
  fx.ui.click_label("info", "OK", fx.body());

  // The presentation layout leaves only the display active; the phone must still drive the camera.
  fx.widget->set_active(false);
  fx.widget->set_visible(false);
  const int takes = remote->takes;
  remote->queued.push_back({2, "jump_Stage 1"});
  fx.frames(20);
  EXPECT_GE(remote->takes, takes + 20);
  EXPECT_EQ(cam_wid::camera_transform(*camera), stage);

  // Disconnecting drops the remote; a new connection publishes the points as they are then.
  fx.widget->set_active(true);
  fx.widget->set_visible(true);
  fx.widget->jump_block().add_point("Stage 2", {});
  fx.ui.click_label("Camera Move Widget", "Disconnect Mobile Remote", fx.body());
  EXPECT_EQ(fx.widget->remote(), nullptr);
  fx.widget->connect_remote("Through Local");
  fx.settle_remote();
  EXPECT_EQ(remote->jump, (std::list<std::string>{"Prev", "Next", "Stage 1", "Stage 2"}));
}

// A gate the test opens; it opens itself after a minute, so that a widget that waits for it fails instead of
// hanging.
class Gate {
public:
  void open() {
    std::call_once(once_, [this] { promise_.set_value(); });
  }
  void wait() const { opened_.wait(); }
  bool is_open() const { return opened_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

private:
  std::once_flag once_;
  std::promise<void> promise_;
  std::shared_future<void> opened_ = promise_.get_future().share();
  test_support::Later safety_{std::chrono::seconds(60), [this] { open(); }};
};

// A remote that ends only when its gate opens, as one waiting for the relay's answer to its last request does.
class SlowToEndRemote : public RecordingRemote {
public:
  explicit SlowToEndRemote(const Gate& ended) : ended_(ended) {}
  ~SlowToEndRemote() override { ended_.wait(); }

private:
  const Gate& ended_;
};

TEST(CameraMoveWidget, ARemoteSlowToMakeOrToEndNeverHoldsTheFrame) {
  test_cam::WidgetFixture fx;
  Gate made;
  Gate ended;
  fx.widget->set_client_factory([&](std::string_view, std::string_view) {
    made.wait();
    return std::make_unique<SlowToEndRemote>(ended);
  });
  test_cam::add_camera(fx.scene, "Main Camera");
  fx.frame();
  fx.widget->connect_remote("Online Through Brimly");
  EXPECT_FALSE(made.is_open()) << "the frame waited for the remote to be made";
  fx.frames(3);
  EXPECT_TRUE(fx.ui.shows("connecting..."));
  EXPECT_FALSE(fx.ui.shows("Connect Mobile"));
  EXPECT_EQ(fx.widget->remote(), nullptr);
  made.open();
  fx.settle_remote();
  ASSERT_NE(fx.widget->remote(), nullptr);
  ASSERT_EQ(fx.popups.front_title(), "info");
  fx.frame();
  fx.ui.click_label("info", "OK", fx.body());

  fx.ui.click_label("Camera Move Widget", "Disconnect Mobile Remote", fx.body());
  EXPECT_FALSE(ended.is_open()) << "the frame waited for the remote to end";
  EXPECT_EQ(fx.widget->remote(), nullptr);
  fx.frames(3);
  EXPECT_TRUE(fx.ui.shows("disconnecting..."));
  EXPECT_FALSE(fx.ui.shows("Connect Mobile"));
  // A new connection asked meanwhile is made once the old remote is gone.
  fx.widget->connect_remote("Online Through Brimly");
  fx.frames(2);
  EXPECT_EQ(fx.widget->remote(), nullptr);
  ended.open();
  fx.settle_remote();
  EXPECT_NE(fx.widget->remote(), nullptr);
  fx.widget->disconnect_remote();
  fx.settle_remote();
  EXPECT_TRUE(fx.ui.shows("Connect Mobile"));
}

// The online remote against relays of the test's own: one that never answers the handshake, one that holds its
// answer to the lists; the widget keeps drawing through both, and the relay that went away is told in a box.
TEST(CameraMoveWidget, ARelayThatHoldsItsStepsNeverHoldsTheFrame) {
  const auto ca = test_net::make_ca("Widget Relay CA");
  const auto leaf = test_net::make_server("localhost", &ca);
  const auto trust = std::filesystem::temp_directory_path() / ("kelvo_widget_relay_" + std::to_string(::getpid()));
  test_net::write_file(trust / "ca.pem", ca.cert_pem());
  pres_client::RemoteSettings remote;
  remote.relay.host = "localhost";
  remote.relay.web_address = "https://relay.test/kelvo";
  // The relay's holding, not a time limit, decides each step here.
  remote.relay.client.step_timeout = std::chrono::milliseconds(120'000);
  remote.relay.client.extra_trust_folder = trust;

  test_cam::WidgetFixture fx;
  fx.widget->set_client_factory([&](std::string_view user, std::string_view mode) {
    return pres_client::create_present_client(user, mode, 200, remote);
  });
  test_cam::add_camera(fx.scene, "Main Camera");
  fx.frame();
  {
    // The handshake is never answered; the listener's closing resets it.
    auto silent = std::make_unique<test_net::SilentListener>();
    remote.relay.port = std::to_string(silent->port());
    fx.widget->connect_remote("Online Through Brimly");
    fx.frames(3);
    EXPECT_TRUE(fx.widget->connecting());
    EXPECT_TRUE(fx.ui.shows("connecting..."));
    silent.reset();
    fx.settle_remote();
    EXPECT_EQ(fx.widget->remote(), nullptr);
    EXPECT_EQ(fx.popups.front_title(), "error");
    fx.frame();
    EXPECT_TRUE(fx.ui.shows("Presentation Client Connection Error")) << fx.ui.text();
    fx.ui.click_label("error", "OK", fx.body());
  }

  Gate answer;
  std::atomic<bool> held{false};
  test_net::TlsServer relay(leaf, {ca}, [&](const test_net::TlsRequest&) -> std::optional<std::string> {
    held = true;
    answer.wait();
    return std::string("null");
  });
  remote.relay.port = std::to_string(relay.port());
  fx.widget->connect_remote("Online Through Brimly");
  fx.settle_remote();
  ASSERT_NE(fx.widget->remote(), nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!held && std::chrono::steady_clock::now() < deadline) {
    fx.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(held) << "the lists never reached the relay";
  fx.widget->disconnect_remote();
  EXPECT_FALSE(answer.is_open()) << "the frame waited for the relay's answer";
  fx.frames(2);
  EXPECT_TRUE(fx.ui.shows("disconnecting..."));
  answer.open();
  fx.settle_remote();
  EXPECT_TRUE(fx.ui.shows("Connect Mobile"));
  std::filesystem::remove_all(trust);
}

TEST(CameraMoveWidget, RemoteThatCannotBeMadeIsShownAsAnError) {
  test_cam::WidgetFixture fx;
  fx.widget->set_client_factory([](std::string_view, std::string_view) -> std::unique_ptr<pres_client::IPresentClient> {
    throw std::runtime_error("Presentation Client Connection Error");
  });
  test_cam::add_camera(fx.scene, "Main Camera");
  fx.frame();
  fx.widget->connect_remote("Online Through Brimly");
  fx.settle_remote();
  EXPECT_EQ(fx.widget->remote(), nullptr);
  EXPECT_EQ(fx.popups.front_title(), "error");
  fx.frames(2);
  EXPECT_TRUE(fx.ui.shows("Presentation Client Connection Error"));
  EXPECT_TRUE(fx.ui.shows("Connect Mobile"));
}

// The online remote sends the lists on its own task; when the relay then fails, the box says so, from that task.
TEST(CameraMoveWidget, ListsThatDidNotGoOutAreShownAsAnError) {
  test_cam::WidgetFixture fx;
  RecordingRemote* remote = nullptr;
  fx.widget->set_client_factory([&](std::string_view, std::string_view) {
    auto made = std::make_unique<RecordingRemote>();
    remote = made.get();
    return made;
  });
  test_cam::add_camera(fx.scene, "Main Camera");
  fx.frame();
  fx.widget->connect_remote("Online Through Brimly");
  fx.settle_remote();
  ASSERT_NE(remote, nullptr);
  ASSERT_TRUE(remote->report);
  ASSERT_EQ(fx.popups.front_title(), "info");
  fx.frame();
  fx.ui.click_label("info", "OK", fx.body());
  std::thread([report = remote->report] { report("Presentation Client could not send the lists: timed out"); }).join();
  fx.frames(4);
  EXPECT_EQ(fx.popups.front_title(), "error");
  EXPECT_TRUE(fx.ui.shows("Presentation Client could not send the lists: timed out")) << fx.ui.text();
  EXPECT_NE(fx.widget->remote(), nullptr); // it keeps trying
  utils::write_png((std::filesystem::current_path() / "remote_lists_error.png").string(),
                   ostrel::test::snapshot(*ImGui::GetDrawData()));
}

// The widget as the presenter sees it, saved for a look: two points, the second lit after "Go".
TEST(CameraMoveWidget, Snapshot) {
  test_cam::WidgetFixture fx;
  test_cam::add_camera(fx.scene, "Main Camera");
  fx.frame();
  fx.widget->jump_block().add_point("Wide shot", {});
  fx.widget->jump_block().add_point("Close-up 100%", stage);
  fx.click_in_tab("Jump Positions", {1, std::string("Go")});
  fx.frames(3);
  EXPECT_TRUE(fx.ui.shows("Close-up 100%"));
  const auto out = std::filesystem::current_path() / "camera_move_widget.png";
  utils::write_png(out.string(), ostrel::test::snapshot(*ImGui::GetDrawData()));
  EXPECT_GT(std::filesystem::file_size(out), 1000u);
}

} // namespace
} // namespace ostrel::kelvo
