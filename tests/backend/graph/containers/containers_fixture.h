#pragma once
// A device on lavapipe with the shipped shaders and pipelines, as the render system hands them to
// its camera containers and pipe passes.

#include <array>
#include <cstdint>
#include <memory>

#include "backend/graph/pipeline_resources.h"
#include "backend/pass_base/camera.h"
#include "backend/passes/shadow_passes.h"
#include "support/gpu_test.h"

namespace containers_test {

using namespace ostrel;
using namespace ostrel::backend;

class ContainersTest : public test_support::GpuTest {
protected:
  void SetUp() override;
  void TearDown() override;

  static Camera camera(std::uint32_t id, std::uint64_t width, std::uint64_t height);
  std::unique_ptr<utils::Image> read(const std::shared_ptr<Texture>& texture);
  // A 4 x 4 cube texture of one colour on every face: a camera's background.
  std::shared_ptr<Texture> sky(const std::array<unsigned char, 4>& colour);

  std::unique_ptr<PipelineResources> pipeline_resources;
  PipelineFactory pipelines;
};

} // namespace containers_test
