#pragma once
// A camera over a ground plane with a box floating above it, drawn through
// the shipped programs on lavapipe. The device handed to the passes logs
// every pass's submission and wait, so tests can check the chain's order.

#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "backend/graph/pipeline_resources.h"
#include "backend/pass_base/mesh_wrapper.h"
#include "backend/passes/camera_passes.h"
#include "support/gpu_test.h"

namespace lighting_test {

using namespace ostrel;
using namespace ostrel::backend;

// Forwards to the real device; its pass system wraps each pass to log it.
class LoggingDevice : public Device {
public:
  LoggingDevice(Device& inner, std::vector<std::string>& log) : inner_(inner), log_(log) {}
  bool jobs_pending() override { return inner_.jobs_pending(); }
  std::shared_ptr<IDeviceContext<0>> create_immediate_context() override { return inner_.create_immediate_context(); }
  std::shared_ptr<IDeviceContext<1>> create_deferred_context() override { return inner_.create_deferred_context(); }
  std::shared_ptr<IRenderGraph> create_render_graph() override { return inner_.create_render_graph(); }
  std::shared_ptr<IRenderPassSystem> create_render_pass_system() override;
  std::uint32_t api_minor_version() override { return inner_.api_minor_version(); }
  ApiInfo api_info() override { return inner_.api_info(); }
  std::shared_ptr<ISwapChain> create_swap_chain(ISurfaceContext* surface) override {
    return inner_.create_swap_chain(surface);
  }

private:
  Device& inner_;
  std::vector<std::string>& log_;
};

constexpr std::uint32_t kCameraId = 7;

class LightingTest : public test_support::GpuTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // Camera at (0, 8, 12) looking at the origin, `size` pixels square.
  static Camera camera(std::uint64_t size = 64);
  // Plane: 20 x 20 at y = 0, facing up. Box: 2 x 2 x 2 centred at (0, 4, 0).
  // One grey material: ambient 0.2, diffuse 0.5, no specular.
  std::shared_ptr<CommandList> scene();
  // A cube texture of one colour on every face.
  std::shared_ptr<Texture> skybox(const std::array<unsigned char, 4>& colour);
  std::unique_ptr<CameraPasses> camera_passes();

  // Red channel of the pixel where `world` lands in `image` (camera()'s view).
  static int red_at(const utils::Image& image, const glm::vec3& world);
  std::unique_ptr<utils::Image> read(const std::shared_ptr<Texture>& texture);

  std::vector<std::string> log;
  std::unique_ptr<LoggingDevice> logging_device;
  std::unique_ptr<PipelineResources> pipeline_resources;
  PipelineFactory pipelines;
  std::vector<std::shared_ptr<MeshWrapper>> meshes;
};

// Points of the scene, world coordinates.
inline const glm::vec3 kUnderBox{0.0f, 0.0f, 0.0f};   // ground the box hides from a light straight above
inline const glm::vec3 kOpenGround{3.0f, 0.0f, 3.0f}; // ground no caster hides, inside the spot cone
inline const glm::vec3 kFarGround{7.0f, 0.0f, 0.0f};  // ground outside the spot cone
inline const glm::vec3 kBoxTop{0.0f, 5.0f, 0.0f};

// 0.2 ambient of a grey material, as an 8-bit channel.
constexpr int kAmbient = 51;

} // namespace lighting_test
