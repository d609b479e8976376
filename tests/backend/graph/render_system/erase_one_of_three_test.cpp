// Three cameras, each through its own pipe onto its own screen: erasing one
// camera, pipe or screen leaves the other two pictures coming.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "scene_fixture.h"

namespace render_system_test {
namespace {

enum class Erased { camera, pipe, screen };

TEST_F(SceneTest, ErasingOneOfThreeKeepsTheOtherTwoRendering) {
  // All three rounds share one renderer, so each round must erase whatever it created before the
  // next one starts.
  for (const Erased erased : {Erased::camera, Erased::pipe, Erased::screen}) {
    SCOPED_TRACE(static_cast<int>(erased));
    std::array<std::uint32_t, 3> cameras{}, screens{}, pipes{};
    for (std::size_t i = 0; i < 3; ++i) {
      cameras[i] = add_camera();
      screens[i] = add_screen();
      pipes[i] = add_pipe(cameras[i], screens[i]);
    }
    const std::uint32_t light = add_light();
    for (int f = 0; f < 4; ++f) {
      frame();
    }
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_GT(screen_red(screens[i]), 200) << "chain " << i << " before";
    }

    switch (erased) {
    case Erased::camera:
      renderer->camera_service().erase(cameras[1]);
      break;
    case Erased::pipe:
      renderer->pipe_service().erase(pipes[1]);
      break;
    case Erased::screen:
      renderer->screen_service().erase(screens[1]);
      break;
    }
    // Blanking the two surviving screens removes the picture drawn before the erasure, so red
    // found after the next four frames can only come from chains that still run.
    clear_screen(screens[0]);
    clear_screen(screens[2]);
    for (int f = 0; f < 4; ++f) {
      frame();
    }
    EXPECT_GT(screen_red(screens[0]), 200);
    EXPECT_GT(screen_red(screens[2]), 200);

    for (std::size_t i = 0; i < 3; ++i) {
      // Erasing an id twice throws std::out_of_range, so the object already erased in the switch
      // is skipped. In the pipe round, i == 1 skips the pipe but still erases screens[1] and
      // cameras[1], which are left without their pipe.
      if (!(i == 1 && erased == Erased::pipe)) {
        renderer->pipe_service().erase(pipes[i]);
      }
      if (!(i == 1 && erased == Erased::screen)) {
        renderer->screen_service().erase(screens[i]);
      }
      if (!(i == 1 && erased == Erased::camera)) {
        renderer->camera_service().erase(cameras[i]);
      }
    }
    // The light is shared by all three chains, so it goes once, after the loop.
    renderer->light_service().erase(light);
  }
}

} // namespace
} // namespace render_system_test
