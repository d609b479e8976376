// The render system through the renderer's services: ids, erasure, light hand-out, the order of a
// frame's stages and what a failing stage or an erased object leaves behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend/graph/cam_render_container.h"
#include "backend/graph/material.h"
#include "backend/graph/material_properties.h"
#include "backend/graph/pipe_filter_pass.h"
#include "backend/pass_base/filter.h"
#include "backend/pass_base/instance.h"
#include "scene_fixture.h"
#include "support/log_capture.h"

namespace render_system_test {
namespace {

// A filter that fails every run.
class BrokenFilter : public Filter {
public:
  void init(std::unique_ptr<IFilterCommon>&&) override {}
  // Throws only when the pipe really runs its filters, so a frame in which the pipe has no camera
  // picture yet does not count as a failure.
  PassTarget process(const Camera&, const Screen&, const PassTarget&) override {
    throw std::runtime_error("filter broke");
  }
};

// A pass-through filter that reports its destruction.
class WatchedFilter : public Filter {
public:
  // Holds a reference to the caller's flag, which must therefore outlive the filter and whatever
  // pipe owns it.
  explicit WatchedFilter(bool& destroyed) : destroyed_(destroyed) {}
  ~WatchedFilter() override { destroyed_ = true; }
  void init(std::unique_ptr<IFilterCommon>&&) override {}

private:
  bool& destroyed_;
};

// Keeps the container's own order, so comparing the result with a list checks the order of the
// lights as well as which ones are there.
std::vector<std::uint32_t> light_ids(const CamRenderContainer& container) {
  std::vector<std::uint32_t> ids;
  for (const auto& light : container.lights) {
    ids.push_back(light.record->id);
  }
  return ids;
}

TEST_F(SceneTest, IdsArePerKindFromOneNeverReusedAndErasingTwiceThrows) {
  // One row per service lets the same steps run on every kind of object. Each round counts from 1
  // again although the renderer is shared, which shows that the kinds do not draw on a common
  // counter.
  struct Kind {
    const char* name;
    std::function<std::uint32_t()> create;
    std::function<void(std::uint32_t)> erase;
    std::function<bool(std::uint32_t)> present;
  };
  const std::vector<Kind> kinds = {
      {"camera", [&] { return renderer->camera_service().create().id; },
       [&](std::uint32_t id) { renderer->camera_service().erase(id); },
       [&](std::uint32_t id) { return renderer->camera_service().get(id).has_value(); }},
      {"light", [&] { return renderer->light_service().create().id; },
       [&](std::uint32_t id) { renderer->light_service().erase(id); },
       [&](std::uint32_t id) { return renderer->light_service().get(id).has_value(); }},
      {"screen", [&] { return renderer->screen_service().create("titled").id; },
       [&](std::uint32_t id) { renderer->screen_service().erase(id); },
       [&](std::uint32_t id) { return renderer->screen_service().get(id).has_value(); }},
      {"pipe", [&] { return renderer->pipe_service().create().id; },
       [&](std::uint32_t id) { renderer->pipe_service().erase(id); },
       [&](std::uint32_t id) { return renderer->pipe_service().get(id).has_value(); }},
      {"video player", [&] { return renderer->video_player_service().create().id; },
       [&](std::uint32_t id) { renderer->video_player_service().erase(id); },
       [&](std::uint32_t id) { return renderer->video_player_service().get(id).has_value(); }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    EXPECT_EQ(kind.create(), 1u);
    kind.erase(1);
    EXPECT_FALSE(kind.present(1));
    const std::uint32_t second = kind.create();
    EXPECT_EQ(second, 2u);
    kind.erase(second);
    // A plain EXPECT_THROW would check the type alone; catching by hand also pins the message
    // text.
    try {
      kind.erase(second);
      ADD_FAILURE() << "second erase did not throw";
    } catch (const std::out_of_range& error) {
      EXPECT_STREQ(error.what(), "invalid map<K, T> key");
    }
    // Ids 1 and 2 are both erased by now and nothing of this kind is stored, yet the next id is 3:
    // a freed id does not come back. Object 3 is left alive on purpose for the counts after the
    // loop.
    EXPECT_EQ(kind.create(), 3u);
    EXPECT_TRUE(kind.present(3));
  }
  // Each kind went through three creations and two erasures, so one entry must remain. A larger
  // number would mean that erasing left the render system's own entry behind.
  EXPECT_EQ(system().camera_containers.size(), 1u);
  EXPECT_EQ(system().screen_renderers.size(), 1u);
  EXPECT_EQ(system().pipe_passes.size(), 1u);
}

TEST_F(SceneTest, LightsAreHandedToExistingAndLaterCamerasInCreationOrder) {
  const std::uint32_t first = add_light();
  const std::uint32_t second = add_light();
  // The cameras are created between the lights to cover both ways: they must pick up the first two
  // lights when they are made, and receive the third when it is added later.
  add_camera();
  add_camera();
  const std::uint32_t third = add_light();
  // Stops the test if the list is short, since the loop below would pass without checking anything
  // on an empty one.
  ASSERT_EQ(system().camera_containers.size(), 2u);
  for (const auto& container : system().camera_containers) {
    EXPECT_EQ(light_ids(*container), (std::vector<std::uint32_t>{first, second, third}));
  }
}

TEST_F(SceneTest, AnErasedLightNoLongerLightsAnyCamera) {
  const std::uint32_t camera = add_camera();
  const std::uint32_t red = add_light({1.0f, 0.0f, 0.0f});
  const std::uint32_t green = add_light({0.0f, 1.0f, 0.0f});
  const std::uint32_t screen = add_screen();
  add_pipe(camera, screen);
  // The red light goes after the camera has received it, so the erasure must reach the camera's
  // container as well as the system's own list.
  renderer->light_service().erase(red);

  EXPECT_EQ(light_ids(*system().camera_containers[0]), std::vector<std::uint32_t>{green});
  ASSERT_EQ(system().light_refs.size(), 1u);
  EXPECT_EQ(system().light_refs[0].record->id, green);
  for (int i = 0; i < 4; ++i) {
    frame();
  }
  // Ambient 0.2 alone in red; the green light adds its diffuse 0.8 in green.
  const int red_channel = screen_red(screen);
  // 0.2 of 255 is 51, inside the range of 40 to 70. Had the red light still counted, 0.2 + 0.8
  // would bring the channel to about 255.
  EXPECT_GE(red_channel, 40);
  EXPECT_LE(red_channel, 70);
  const auto image = test_support::read_level0(*ctx, *renderer->screen_service().get(screen)->get().get_texture());
  EXPECT_GT(test_support::pixel_at(*image, kSize / 2, kSize / 2)[1], 200);
}

TEST_F(SceneTest, ACameraPictureReachesATextureScreenThroughItsPipeOneFrameLater) {
  const std::uint32_t camera = add_camera();
  add_light();
  const std::uint32_t screen = add_screen();
  add_pipe(camera, screen);
  // This refers to an element inside pipe_passes, so no pipe may be added or erased while it is in
  // use.
  const auto& pass = system().pipe_passes.at(0).pass;

  frame(); // the camera records
  system().wait_submitted();
  // The clear waits for the submitted frame, so that work cannot draw over it. The red of 0 below
  // then proves that the first frame brought no picture to the screen.
  clear_screen(screen);
  EXPECT_FALSE(pass->wait_output().color);
  EXPECT_EQ(screen_red(screen), 0);
  frame(); // the pipe filters that picture, and the screen copies what the pipe made
  system().wait_submitted();
  EXPECT_TRUE(pass->wait_output().color);
  EXPECT_GT(screen_red(screen), 200);
  // Pixel (1, 1) is a background corner. Its 0 shows that the screen received a picture of the box
  // and was not simply filled with one colour.
  EXPECT_EQ(screen_red(screen, 1, 1), 0);
}

TEST_F(SceneTest, PipesWithoutAStoredScreenAreSkipped) {
  for (const bool erased : {false, true}) {
    SCOPED_TRACE(erased ? "screen erased" : "screen id 0");
    const std::uint32_t camera = add_camera();
    std::uint32_t screen = 0;
    if (erased) {
      screen = add_screen();
    }
    // With screen 0, add_pipe sets no screen at all; in the other round the pipe is given a screen
    // that is gone before the first frame.
    const std::uint32_t pipe = add_pipe(camera, screen);
    if (erased) {
      renderer->screen_service().erase(screen);
    }
    frame();
    frame();
    frame();
    // A camera's picture reaches its pipe in the second frame, so after three frames an empty
    // input means the pipe was passed over and not merely early.
    EXPECT_FALSE(system().pipe_passes.back().pass->inputs().color);
    renderer->pipe_service().erase(pipe);
    renderer->camera_service().erase(camera);
  }
}

TEST_F(SceneTest, TwoPipesOnOneScreenShowTheFirstCreated) {
  for (const bool first_sees : {true, false}) {
    SCOPED_TRACE(first_sees ? "first pipe has the camera" : "second pipe has the camera");
    const std::uint32_t camera = add_camera();
    add_light();
    const std::uint32_t screen = add_screen();
    // Id 0 leaves a pipe without a camera, so in each round just one of the two pipes has a
    // picture to show. The screen is the same for both.
    const std::uint32_t first = add_pipe(first_sees ? camera : 0, screen);
    const std::uint32_t second = add_pipe(first_sees ? 0 : camera, screen);
    frame();
    clear_screen(screen);
    for (int i = 0; i < 3; ++i) {
      frame();
    }
    if (first_sees) {
      EXPECT_GT(screen_red(screen), 200);
    } else {
      // The second pipe has the lit picture here, but the first pipe has the screen and nothing to
      // give it. The screen therefore stays as cleared, with no fallback to the second.
      EXPECT_EQ(screen_red(screen), 0);
    }
    renderer->pipe_service().erase(first);
    renderer->pipe_service().erase(second);
    renderer->screen_service().erase(screen);
    renderer->camera_service().erase(camera);
  }
}

TEST_F(SceneTest, AFailingStageIsLoggedOnceAndSkippedWhileTheFrameGoesOn) {
  const std::uint32_t camera = add_camera();
  // A second camera that no pipe uses shows that the failing pipe does not keep other cameras from
  // rendering.
  add_camera();
  add_light();
  const std::uint32_t screen = add_screen();
  const std::uint32_t pipe = add_pipe(camera, screen);
  renderer->pipe_service().get(pipe)->get().add_filter(std::make_unique<BrokenFilter>());

  const test_support::LogCapture log("backend");
  for (int i = 0; i < 3; ++i) {
    // Pushes and renders by hand instead of through frame(), so the no-throw check covers the
    // render call alone.
    push_box();
    EXPECT_NO_THROW(renderer->render());
    // What was pushed must be used up even in a frame with a failed stage; otherwise the next
    // frame would draw the leftovers too.
    EXPECT_TRUE(system().frame_commands.merge()->kinds().empty());
  }
  // In the first of the three frames the pipe has no picture, so the filter is not run. It throws
  // in the second and third, which makes two failures but a single log line.
  EXPECT_EQ(system().failed_stages(), 2u); // the pipe fails once it has a camera picture
  EXPECT_EQ(log.count("filter broke"), 1u);
  for (const auto& container : system().camera_containers) {
    EXPECT_TRUE(container->passes->output().first);
  }
}

// One triangle right of the box (as the camera sees it) with only the vertex streams asked for.
std::shared_ptr<MeshWrapper> partial_triangle(IDeviceContext<0>& context, bool positions, bool normals, bool uvs) {
  auto mesh = context.create_mesh(Mesh::draw_mode_std::triangles);
  const std::vector<std::array<float, 3>> corners{{0.5f, -0.5f, 0.0f}, {1.0f, 0.5f, 0.0f}, {1.5f, -0.5f, 0.0f}};
  const std::vector<std::array<float, 3>> facing(3, {0.0f, 0.0f, -1.0f});
  const std::vector<std::array<float, 2>> uv(3, {0.0f, 0.0f});
  const std::vector<std::array<std::uint32_t, 3>> triangle{{0, 1, 2}};
  const auto upload = [&](const auto& data, std::uint32_t size, std::uint32_t location) {
    // The std::any carries a pointer to the vector, not the vector itself, so the data has to stay
    // alive during the call. A size of 12 is three floats and 8 is two.
    context.update_attribute(mesh->id, std::any(&data), 0, sizeof(float), size, location);
  };
  if (positions) {
    upload(corners, 12, 0);
    // Indices are uploaded together with the positions, so the "no vertices" case is a mesh with
    // neither.
    context.update_indices(mesh->id, std::any(&triangle), sizeof(std::uint32_t), sizeof(std::uint32_t) * 3);
  }
  if (normals) {
    upload(facing, 12, 2);
  }
  if (uvs) {
    upload(uv, 8, 3);
  }
  return std::make_shared<MeshWrapper>(MeshWrapper{std::move(mesh), false});
}

// A mesh that a pass cannot draw (it lacks a stream that pass's pipeline reads) is left out of that
// pass alone, said once: the camera's other objects keep their lit picture.
TEST_F(SceneTest, AMeshAPassCannotDrawIsLeftOutOfThatPassAlone) {
  const std::uint32_t camera = add_camera();
  add_light();
  const std::uint32_t screen = add_screen();
  add_pipe(camera, screen);
  // Renders four frames with the box at x = -1, clear of the triangle between 0.5 and 1.5, so the
  // triangle cannot cover the box's lit pixels. The screen is cleared first, so the image comes
  // from this call's frames. A null `beside` gives the reference picture.
  const auto picture = [&](const std::shared_ptr<MeshWrapper>& beside) {
    clear_screen(screen);
    for (int i = 0; i < 4; ++i) {
      push_box({-1.0f, 0.0f, 0.0f});
      if (beside) {
        Material material("default", "beside", 2);
        material::set_ambient(material.properties, {0.5f, 0.5f, 0.5f, 1.0f});
        material::set_diffuse(material.properties, {0.5f, 0.5f, 0.5f, 1.0f});
        renderer->push_material(material);
        renderer->push_instance(Instance{});
        renderer->push_mesh(beside);
      }
      renderer->render();
    }
    return test_support::read_level0(*ctx, *renderer->screen_service().get(screen)->get().get_texture());
  };
  // clear_screen asserts that the screen has a texture, so one frame runs before picture() is
  // first called.
  frame();
  const auto alone = picture(nullptr);
  // The last two columns are the expected numbers of log lines. The ambient pass can do without
  // normals but not without texture coordinates, while the light pass needs both, so a mesh
  // without normals is reported by the light pass alone.
  const struct {
    const char* name;
    bool positions, normals, uvs;
    std::size_t ambient_left_out, light_left_out;
  } cases[] = {
      {"no normals", true, false, true, 0, 1},
      {"no texture coordinates", true, true, false, 1, 1},
      {"no vertices", false, false, false, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mesh = partial_triangle(*ctx, c.positions, c.normals, c.uvs);
    // The capture covers the four frames of this case. A count of 1 therefore means the mesh was
    // reported in one frame and not again in the other three.
    const test_support::LogCapture log("backend");
    const auto image = picture(mesh);
    EXPECT_EQ(system().failed_stages(), 0u);
    EXPECT_EQ(log.count("Mesh " + std::to_string(mesh->mesh->id) + " left out of the ambient pass"),
              c.ambient_left_out);
    EXPECT_EQ(log.count("Mesh " + std::to_string(mesh->mesh->id) + " left out of the light pass"), c.light_left_out);
    std::size_t lit = 0;
    std::size_t changed = 0;
    for (std::uint64_t y = 0; y < kSize; ++y) {
      for (std::uint64_t x = 0; x < kSize; ++x) {
        const unsigned char* before = test_support::pixel_at(*alone, x, y);
        // Only pixels that are bright in the reference belong to the lit box. Skipping the rest
        // leaves out the background and the area where the ambient pass may still draw the
        // triangle.
        if (before[0] > 150) {
          ++lit;
          changed += std::equal(before, before + 4, test_support::pixel_at(*image, x, y)) ? 0 : 1;
        }
      }
    }
    // Without enough lit pixels the check for zero changes would pass without comparing anything.
    EXPECT_GT(lit, 50u);
    EXPECT_EQ(changed, 0u);
  }
}

// Erasing by the id held in the record itself must not read the record once it is gone.
TEST_F(SceneTest, ErasingByTheRecordsOwnIdIsSafe) {
  const std::uint32_t camera = add_camera();
  const std::uint32_t screen = add_screen();
  add_pipe(camera, screen);
  add_light();
  frame();
  // The argument is read from the very record being erased. If erase took it by reference and used
  // it after removing the record, it would read freed memory.
  renderer->pipe_service().erase(system().pipe_passes.back().pipe->id);
  renderer->screen_service().erase(system().screen_renderers.back().screen->id);
  renderer->light_service().erase(system().light_refs.back().record->id);
  renderer->camera_service().erase(system().camera_containers.back()->camera.record->id);
  EXPECT_TRUE(system().pipe_passes.empty());
  EXPECT_TRUE(system().screen_renderers.empty());
  EXPECT_TRUE(system().light_refs.empty());
  EXPECT_TRUE(system().camera_containers.empty());
  // With no camera, pipe, screen or light left, pushing a box and rendering must still work.
  EXPECT_NO_THROW(frame());
}

TEST_F(SceneTest, ErasingAPipeOrAScreenFreesWhatItOwned) {
  const std::uint32_t camera = add_camera();
  const std::uint32_t screen = add_screen();
  const std::uint32_t kept = add_screen();
  const std::uint32_t pipe = add_pipe(camera, screen);
  bool filter_destroyed = false;
  renderer->pipe_service().get(pipe)->get().add_filter(std::make_unique<WatchedFilter>(filter_destroyed));
  frame();
  frame();
  frame();

  renderer->pipe_service().erase(pipe);
  // Checked right after erase returns, with no frame in between: the filter must die during the
  // erasure and not at some later render.
  EXPECT_TRUE(filter_destroyed);
  EXPECT_EQ(system().pipe_data.count(pipe), 0u);
  renderer->screen_service().erase(screen);
  EXPECT_EQ(system().screen_impls.count(screen), 0u);
  // The untouched second screen shows that the erasure removed one entry and did not empty the
  // map.
  EXPECT_EQ(system().screen_impls.count(kept), 1u);
  EXPECT_NO_THROW(frame());
}

// Each tick lights the box in another colour; the screen, waited for after every frame, shows
// the tick one frame back (the camera, then in the next frame its pipe and the screen), never older.
TEST_F(SceneTest, APictureReachesItsScreenOneFrameAfterItsTick) {
  const std::uint32_t camera = add_camera();
  const std::uint32_t light = add_light();
  const std::uint32_t screen = add_screen();
  add_pipe(camera, screen);
  // At tick 5 the light has no red, but the screen must still show the red of tick 4. At tick 2
  // the reverse holds: it must show tick 1's red, while a picture two ticks old would have none.
  const float reds[] = {0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f};
  for (std::size_t tick = 0; tick < std::size(reds); ++tick) {
    renderer->light_service().get(light)->get().color = {reds[tick], 1.0f, 1.0f};
    frame();
    system().wait_submitted();
    // The first two ticks are not checked, as the chain is still filling: at tick 0 there is no
    // earlier tick to compare with.
    if (tick >= 2) {
      SCOPED_TRACE(tick);
      // Ambient 0.2 alone, or with 0.8 of diffuse under a red light.
      const int red = screen_red(screen);
      if (reds[tick - 1] > 0.5f) {
        EXPECT_GT(red, 200);
      } else {
        // Ambient alone gives 0.2 * 255 = 51, well under 80.
        EXPECT_LT(red, 80);
      }
    }
  }
}

// Whatever the GPU's pace, no more than two frames are queued behind it when render returns.
TEST_F(SceneTest, NoMoreThanTwoFramesQueueBehindTheGpu) {
  for (int k = 0; k < 3; ++k) {
    add_camera();
  }
  add_light();
  const std::uint32_t screen = add_screen();
  // Ids start at 1, so this is the first of the three cameras. The other two only add work for the
  // GPU.
  add_pipe(1, screen);
  for (std::uint64_t submitted = 1; submitted <= 20; ++submitted) {
    frame();
    // The limit is added to the completed count instead of subtracted from `submitted`, because
    // the numbers are unsigned and 1 - 2 would wrap. With two frames allowed, the fifth render may
    // return only once frame 3 is completed.
    EXPECT_GE(device->completed_frame() + RenderSystemImpl::kMaxFramesInFlight, submitted);
  }
  system().wait_submitted();
  // Twenty renders must count as exactly twenty device frames, even with three cameras, a pipe and
  // a screen in each.
  EXPECT_EQ(device->completed_frame(), 20u);
}

// A texture screen of another size than the camera's picture shows the whole picture stretched
// over it: the box in the middle of the screen, background in its corners.
TEST_F(SceneTest, ATextureScreenOfAnotherSizeShowsTheWholePictureScaled) {
  for (const std::uint64_t size : {kSize / 2, kSize * 2, kSize + 17}) {
    SCOPED_TRACE(size);
    const std::uint32_t camera = add_camera();
    add_light();
    const std::uint32_t screen = add_screen();
    Screen& record = renderer->screen_service().get(screen)->get();
    // Replaces the kSize that add_screen set, before the first frame, so the screen is never drawn
    // at the camera's size.
    record.width = record.height = static_cast<float>(size);
    const std::uint32_t pipe = add_pipe(camera, screen);
    for (int i = 0; i < 3; ++i) {
      frame();
    }
    system().wait_submitted();
    // For a screen of kSize * 2, a copy without scaling would put the box's centre at kSize / 2, a
    // quarter of the way across, and leave the middle wrong.
    EXPECT_GT(screen_red(screen, size / 2, size / 2), 200);
    EXPECT_EQ(screen_red(screen, 1, 1), 0);
    EXPECT_EQ(screen_red(screen, size - 2, size - 2), 0);
    renderer->pipe_service().erase(pipe);
    renderer->screen_service().erase(screen);
    renderer->camera_service().erase(camera);
  }
}

} // namespace
} // namespace render_system_test
