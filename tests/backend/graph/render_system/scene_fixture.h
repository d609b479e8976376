#pragma once
// A real renderer on lavapipe over the shipped shader description, and a small scene: a camera
// 6 units in front of a box at the origin, lit head-on by a white directional light.

#include <cstdint>
#include <memory>

#include "backend/graph/render_system_impl.h"
#include "backend/graph/renderer_impl.h"
#include "backend/pass_base/mesh_wrapper.h"
#include "support/gpu_test.h"

namespace render_system_test {

using namespace ostrel;
using namespace ostrel::backend;

constexpr std::uint64_t kSize = 64;

class SceneTest : public test_support::GpuTest {
protected:
  void SetUp() override;
  void TearDown() override;

  RenderSystemImpl& system() { return renderer->render_system(); }

  // The camera's id; it looks down +z at the origin from (0, 0, -6).
  std::uint32_t add_camera();
  // A white directional light shining along +z.
  std::uint32_t add_light(const glm::vec3& colour = glm::vec3(1.0f));
  // A kSize x kSize texture screen.
  std::uint32_t add_screen();
  // A pipe from `camera` to `screen` (0: left unbound).
  std::uint32_t add_pipe(std::uint32_t camera, std::uint32_t screen);
  // Pushes the box (ambient 0.2, diffuse 0.8) at `position`.
  void push_box(const glm::vec3& position = glm::vec3(0.0f));
  // One frame with the box pushed first.
  void frame();
  // Zeroes the screen's texture, whose first content is undefined (it may reuse freed memory).
  void clear_screen(std::uint32_t screen);
  // Red channel at (x, y) of the screen's texture; -1 while it has none.
  int screen_red(std::uint32_t screen, std::uint64_t x = kSize / 2, std::uint64_t y = kSize / 2);

  std::unique_ptr<RendererImpl> renderer;
  std::shared_ptr<MeshWrapper> box;
};

} // namespace render_system_test
