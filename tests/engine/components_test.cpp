/*
 * Checks scene components from two sides: through their own getters, and through the records they
 * keep in a fake renderer under their handles. A component makes its record when constructed and
 * erases it when destroyed, so a `FakeBackendScope` has to exist before any component is built.
 * Clones get a record of their own, except that video player components share one. The video
 * player tests also pass in a media player that writes down its calls, to show which state changes
 * reach it.
 */
#include <gtest/gtest.h>

#include <glm/gtc/constants.hpp>

#include "backend/pass_base/camera.h"
#include "engine/camera_component.h"
#include "engine/graphics_component.h"
#include "engine/light_component.h"
#include "engine/mesh_component.h"
#include "engine/pipe_component.h"
#include "engine/screen_component.h"
#include "engine/skybox_component.h"
#include "engine/video_player_component.h"
#include "fake_media.h"
#include "tests/engine/fake_renderer.h"
#include "tests/engine/test_support.h"

namespace ostrel::engine {
namespace {

using test::FakeBackendScope;

// Different `tag` variables give unequal pointers, which is all the tests compare. The result owns
// only the small `int`, so releasing it leaves `tag` alone, and it must never be dereferenced as a
// texture.
std::shared_ptr<backend::Texture> fake_texture(int& tag) {
  // The fake renderer never looks inside a texture; an aliasing pointer gives it an identity.
  return std::shared_ptr<backend::Texture>(std::make_shared<int>(0), reinterpret_cast<backend::Texture*>(&tag));
}

TEST(LightComponent, DefaultsAndCloneCopyEveryField) {
  FakeBackendScope backend;
  LightComponent light;
  EXPECT_EQ(light.get_color(), glm::vec3(1.0f));
  EXPECT_EQ(light.get_intensity(), 1.0f);
  EXPECT_EQ(light.get_type(), 0);
  EXPECT_EQ(light.get_direction(), glm::vec3(0, 0, 1));
  EXPECT_EQ(light.get_constant_factor(), 1.0f);
  EXPECT_EQ(light.get_linear_factor(), 0.05f);
  EXPECT_EQ(light.get_quadratic_factor(), 0.0f);
  EXPECT_EQ(light.get_cutoff(), 0.3925f);
  EXPECT_EQ(light.get_outer_cutoff(), 0.628f);
  EXPECT_TRUE(light.is_light_on());
  EXPECT_TRUE(light.is_shadow_enabled());

  // The values set here differ from the defaults checked above, so a clone that was merely
  // default-built would fail.
  light.set_color({0.2f, 0.3f, 0.4f});
  light.set_type(2);
  light.set_cutoff(0.5f);
  light.set_shadow_enabled(false);
  auto copy = std::static_pointer_cast<LightComponent>(light.clone());
  EXPECT_NE(copy->get_handle(), light.get_handle());
  EXPECT_EQ(copy->get_color(), glm::vec3(0.2f, 0.3f, 0.4f));
  EXPECT_EQ(copy->get_type(), 2);
  EXPECT_EQ(copy->get_cutoff(), 0.5f);
  EXPECT_FALSE(copy->is_shadow_enabled());
  // One record for the light and one for its clone: later changes to either do not reach the other
  // through a shared handle.
  EXPECT_EQ(backend.renderer().lights.records.size(), 2u);
}

TEST(CameraComponent, DefaultsAndFieldOfViewInDegrees) {
  FakeBackendScope backend;
  CameraComponent camera(1920, 1080);
  EXPECT_EQ(camera.get_fovy(), 45.0f);
  EXPECT_EQ(camera.get_near_plane(), 0.1f);
  EXPECT_EQ(camera.get_far_plane(), 200.0f);
  EXPECT_EQ(camera.get_up_vector(), glm::vec3(0, 1, 0));
  EXPECT_EQ(camera.get_front_vector(), glm::vec3(0, 0, 1));
  EXPECT_EQ(camera.get_dimension(), (std::array<std::uint32_t, 2>{1920, 1080}));
  EXPECT_TRUE(camera.is_capture_enabled());
  EXPECT_EQ(camera.get_bg_color(), glm::vec4(0.0f));

  camera.set_fovy(60.5f);
  EXPECT_EQ(camera.get_fovy(), 60.5f);
  // The record holds degrees, and only `fovy_radians` converts them: 60.5 * pi / 180 is about
  // 1.056. The tolerance of 1e-12 is too tight for a conversion done in `float`.
  const auto& record = backend.renderer().cameras.records.at(camera.get_handle());
  EXPECT_DOUBLE_EQ(record.fovy, 60.5);
  EXPECT_NEAR(backend::fovy_radians(record), 60.5 * glm::pi<double>() / 180.0, 1e-12);
}

TEST(CameraComponent, CloneKeepsEveryProperty) {
  FakeBackendScope backend;
  CameraComponent camera(640, 480);
  // Each value set from here on differs from its default, for example 0.5 against 0.1 for the near
  // plane, so a property forgotten by `clone` shows up below.
  camera.set_near_plane(0.5f);
  camera.set_far_plane(50.0f);
  camera.set_capture_enabled(false);
  camera.set_fovy(30.0f);
  camera.set_front_vector({1, 0, 0});
  camera.set_bg_color({1, 0, 0, 1});
  auto copy = std::static_pointer_cast<CameraComponent>(camera.clone());
  EXPECT_NE(copy->get_handle(), camera.get_handle());
  EXPECT_EQ(copy->get_near_plane(), 0.5f);
  EXPECT_EQ(copy->get_far_plane(), 50.0f);
  EXPECT_FALSE(copy->is_capture_enabled());
  EXPECT_EQ(copy->get_fovy(), 30.0f);
  EXPECT_EQ(copy->get_front_vector(), glm::vec3(1, 0, 0));
  EXPECT_EQ(copy->get_dimension(), (std::array<std::uint32_t, 2>{640, 480}));
  EXPECT_EQ(copy->get_bg_color(), glm::vec4(1, 0, 0, 1));
}

TEST(ScreenComponent, NamedAndClonedBySize) {
  FakeBackendScope backend;
  ScreenComponent screen(320.0f, 200.0f);
  screen.set_type(1);
  EXPECT_EQ(backend.renderer().screens.impls.at(screen.get_handle())->title, "Screen");
  auto copy = std::static_pointer_cast<ScreenComponent>(screen.clone());
  EXPECT_EQ(copy->get_size(), (std::array<float, 2>{320.0f, 200.0f}));
  // The original has type 1, but a clone takes over the size alone and starts with type 0.
  EXPECT_EQ(copy->get_type(), 0);
}

TEST(PipeComponent, ConnectsCameraAndScreenAndOwnsFilters) {
  FakeBackendScope backend;
  auto camera = std::make_shared<CameraComponent>(64, 64);
  auto screen = std::make_shared<ScreenComponent>(64.0f, 64.0f);
  struct PassFilter : backend::Filter {
    void init(std::unique_ptr<backend::IFilterCommon>&&) override {}
  };
  auto filter = std::make_unique<PassFilter>();
  // Kept to compare identity after the `unique_ptr` has been moved into the pipe. It is valid only
  // while the pipe lives.
  auto* raw = filter.get();
  {
    PipeComponent pipe(camera, screen);
    auto& data = *backend.renderer().pipes.data.at(pipe.get_pipe()->id);
    EXPECT_EQ(data.camera_id, camera->get_handle());
    EXPECT_EQ(data.screen_id, screen->get_handle());
    pipe.add_filter(std::move(filter));
    EXPECT_EQ(pipe.get_filters(), std::vector<backend::Filter*>{raw});
  }
  // Leaving the block destroyed the pipe and with it its record, while the camera and the screen
  // are still alive.
  EXPECT_TRUE(backend.renderer().pipes.records.empty());
  // A pipe refuses to be built without a camera, so later code need not deal with one that has
  // none.
  EXPECT_THROW(PipeComponent(nullptr, screen), std::invalid_argument);
}

// Components made while the renderer lives and destroyed after it was released touch nothing.
TEST(RendererRecords, ComponentsOutlivingTheRendererReleaseNothing) {
  // Held by pointers so that the test can choose the order of destruction and let the renderer go
  // first, the reverse of what scoping would give.
  auto backend = std::make_unique<FakeBackendScope>();
  auto light = std::make_unique<LightComponent>();
  auto camera = std::make_shared<CameraComponent>(8, 8);
  auto screen = std::make_shared<ScreenComponent>(8.0f, 8.0f);
  auto pipe = std::make_unique<PipeComponent>(camera, screen);
  auto player = std::make_unique<VideoPlayerComponent>();
  backend.reset();
  EXPECT_EQ(backend::get_backend(), nullptr);
  // Each destructor has to find that there is no backend and skip erasing its record. The pipe
  // goes first, so that resetting the camera and the screen really destroys them.
  EXPECT_NO_THROW({
    pipe.reset();
    camera.reset();
    screen.reset();
    light.reset();
    player.reset();
  });
}

TEST(RendererRecords, DestructorsEraseTheirRecords) {
  FakeBackendScope backend;
  auto& fake = backend.renderer();
  {
    test::LogCapture log;
    LightComponent light;
    CameraComponent camera(8, 8);
    ScreenComponent screen(8.0f, 8.0f);
    VideoPlayerComponent player;
    // One record for each of the four components. The block's end destroys them, and every table
    // must then be empty.
    EXPECT_EQ(fake.lights.records.size() + fake.cameras.records.size() + fake.screens.records.size() +
                  fake.players.records.size(),
              4u);
  }
  EXPECT_TRUE(fake.lights.records.empty());
  EXPECT_TRUE(fake.cameras.records.empty());
  EXPECT_TRUE(fake.screens.records.empty());
  EXPECT_TRUE(fake.players.records.empty());
}

// Keeps a stopped flag the way the component needs to read it: a paused player does not count as
// stopped. A test may also set the flag directly to act out a clip that ended by itself, which
// leaves no entry in `calls`.
struct RecordingPlayer : test::FakeMediaPlayer {
  void play() override {
    calls.push_back("play");
    stopped = false;
  }
  void pause() override {
    calls.push_back("pause");
    stopped = false;
  }
  void stop() override {
    calls.push_back("stop");
    stopped = true;
  }
  bool is_stopped() override { return stopped; }
  std::vector<std::string> calls;
  bool stopped = true;
};

// In a list of states: the player's clip ends there, and the player stops by itself.
constexpr std::int32_t clip_ends = -1;

// State 0 plays, 1 pauses and 2, the initial state, stops. Repeating the current state makes no
// call, with one exception: play is repeated when the media player reports that it has stopped.
// For 7 then 2, the unknown 7 is stored without a call, and the move to 2 then stops the player
// because the stored state was not 2.
TEST(VideoPlayerComponent, StateTransitions) {
  FakeBackendScope backend;
  struct Case {
    std::vector<std::int32_t> states;
    std::vector<std::string> calls;
    std::int32_t final_state;
  };
  const std::vector<Case> cases = {
      {{0}, {"play"}, 0},
      {{0, 0}, {"play"}, 0},
      {{0, 1}, {"play", "pause"}, 1},
      {{2}, {}, 2},
      {{7, 2}, {"stop"}, 2},
      {{1, 0, 2}, {"pause", "play", "stop"}, 2},
      // Play after the end plays again, though the state still reads play.
      {{0, clip_ends, 0}, {"play", "play"}, 0},
  };
  for (const auto& c : cases) {
    // A new player and component for each case, so neither calls nor state carry over from the one
    // before.
    auto media = std::make_shared<RecordingPlayer>();
    VideoPlayerComponent component(media);
    for (auto state : c.states) {
      if (state == clip_ends) {
        media->stopped = true;
      } else {
        component.set_state(state);
      }
    }
    EXPECT_EQ(media->calls, c.calls);
    EXPECT_EQ(component.get_state(), c.final_state);
  }
}

TEST(VideoPlayerComponent, WithoutMediaPlayerStateStaysAndIsLogged) {
  FakeBackendScope backend;
  test::LogCapture log;
  VideoPlayerComponent component(nullptr);
  EXPECT_EQ(log.count("Media Player Empty while adding to Video Player Component"), 1);
  component.set_state(0);
  // The request to play is not stored when there is no media player, so the state keeps telling
  // the truth and remains 2.
  EXPECT_EQ(component.get_state(), 2);
  EXPECT_EQ(log.count("Media Player Empty"), 1);
}

TEST(VideoPlayerComponent, SetMediaPlayerStopsTheOldOneWhenPlaying) {
  FakeBackendScope backend;
  auto first = std::make_shared<RecordingPlayer>();
  auto second = std::make_shared<RecordingPlayer>();
  VideoPlayerComponent component(first);
  component.set_media_player(second); // stopped: only handed over
  EXPECT_TRUE(first->calls.empty());
  EXPECT_EQ(component.get_media_player(), second);
  component.set_state(0);
  component.set_media_player(first);
  // Replacing a player that is playing stops it first and sets the state back to 2. The new player
  // is not started; that takes another `set_state(0)`.
  EXPECT_EQ(second->calls, (std::vector<std::string>{"play", "stop"}));
  EXPECT_EQ(component.get_state(), 2);
  EXPECT_EQ(component.get_media_player(), first);
}

TEST(VideoPlayerComponent, ClonesShareOnePlayerErasedOnce) {
  FakeBackendScope backend;
  auto& players = backend.renderer().players;
  auto original = std::make_unique<VideoPlayerComponent>(std::make_shared<RecordingPlayer>());
  auto copy = original->clone();
  auto* copied = static_cast<VideoPlayerComponent*>(copy.get());
  // The clone refers to the same player object instead of making a second record.
  EXPECT_EQ(copied->get_video_player(), original->get_video_player());
  original.reset();
  // The shared record outlives the original and goes with its last user. The erase count of 1
  // below rules out that each component erased it once.
  ASSERT_EQ(players.records.size(), 1u);
  EXPECT_TRUE(copied->get_media_player());
  copy.reset();
  EXPECT_TRUE(players.records.empty());
  EXPECT_EQ(players.erase_count, 1);
}

TEST(RenderableComponents, MeshListSharedWithClonesAndSkyboxFollowsLatest) {
  FakeBackendScope backend;
  MeshComponent mesh;
  auto copy = std::static_pointer_cast<MeshComponent>(mesh.clone());
  // Added through the clone and seen through the original, because both hold the same list. A
  // change to one therefore changes what the other draws.
  copy->meshes()->push_back(std::make_shared<backend::MeshWrapper>());
  EXPECT_EQ(mesh.meshes()->size(), 1u);

  GraphicsComponent graphics;
  EXPECT_NE(graphics.is_visible(), 0);

  int a = 0;
  int b = 0;
  SkyboxComponent first(fake_texture(a));
  SkyboxComponent second(fake_texture(b));
  // The renderer has a single sky, and constructing a skybox sets its texture, so the second one
  // replaces the first. A skybox cannot be cloned and returns null.
  EXPECT_EQ(backend.renderer().sky.texture.get(), reinterpret_cast<backend::Texture*>(&b));
  EXPECT_FALSE(first.clone());
}

TEST(Components, NoRendererIsAClearError) {
  // A precondition: a backend left behind by an earlier test would let the constructors succeed.
  // Without one they throw, so a component never exists without a record.
  ASSERT_EQ(backend::get_backend(), nullptr);
  EXPECT_THROW(LightComponent(), std::runtime_error);
  EXPECT_THROW(CameraComponent(1, 1), std::runtime_error);
}

} // namespace
} // namespace ostrel::engine
