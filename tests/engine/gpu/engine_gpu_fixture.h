#pragma once
// The real renderer on lavapipe in the backend slot with one white directional light, and boxes
// for the engine's render system to push.

#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "backend/graph/material.h"
#include "backend/pass_base/mesh_wrapper.h"
#include "engine/scene.h"
#include "support/gpu_test.h"

namespace engine_gpu_test {

using namespace ostrel;

class EngineGpuTest : public test_support::GpuTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // A drawn object named `name` at `position`, with `meshes` copies of a box of half extent 1
  // (a 2-unit cube) in a flat `colour` (ambient only), added to the scene at the top.
  std::shared_ptr<engine::IGameObject> add_box(const std::string& name, const glm::vec3& position,
                                               const glm::vec3& colour, int meshes = 1, bool visible = true);

  engine::Scene scene{{}};
  std::shared_ptr<backend::MeshWrapper> box;
  std::vector<std::shared_ptr<backend::Material>> materials;
};

} // namespace engine_gpu_test
