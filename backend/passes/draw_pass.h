#pragma once
// A short list of meshes, each in one flat colour, drawn into a colour and a
// depth texture of the caller's outside the camera passes: the selection
// silhouette and the move gizmo. The caller queues transforms, colours and
// meshes in a CmdData; the pass records them, the caller submits and takes
// the textures.
//
// Thread rules: the render thread only; no lock. The recorded pass runs on
// the device's job pool after `submit`; `output` joins it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "base/image.h"
#include "backend/device/resource_descs.h"

namespace ostrel::backend {

class Device;
class GraphicsPipeline;
class IDescriptorSet;
class IRenderPass;
class IRenderPassSystem;
class Mesh;
class Shader;
class Texture;
template <int N> class IDeviceContext;
namespace internal {
class ImmediateCtx;
}

// Blending and depth testing of a pipeline, factor and compare codes as the
// pipeline description takes them.
using BlendDepthState = TargetStates;

// An object's placement: model = T(position) R(rotation) S(scale).
struct SRT {
  glm::vec3 position{0.0f};
  glm::vec3 scale{1.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

namespace draw_cmds {

// The colour of the meshes that follow (red, green, blue, alpha).
struct Material {
  glm::vec4 colour{1.0f};
};

struct Mesh {
  std::shared_ptr<backend::Mesh> mesh;
};

} // namespace draw_cmds

// Commands in drawing order, each handed to the handler of its alternative.
class CmdData {
public:
  using Command = std::variant<SRT, draw_cmds::Material, draw_cmds::Mesh>;

  CmdData() = default;
  ~CmdData() = default;

  // Calls the handler of every command in order, then empties the queue.
  // A valueless command: std::bad_variant_access; a missing handler:
  // std::bad_function_call (the queue is emptied either way).
  void flush();

  std::vector<Command> commands;
  std::function<void(SRT&&)> transform_handler;
  std::function<void(draw_cmds::Material&&)> material_handler;
  std::function<void(draw_cmds::Mesh&&)> mesh_handler;
};

namespace draw {

// The view the pass draws from.
struct Camera3D {
  // Vertical field of view in degrees, near and far, as the camera has them.
  double fovy = 45.0;
  double near_plane = 0.1;
  double far_plane = 100.0;
  glm::vec3 up_vector{0.0f, 1.0f, 0.0f};
  glm::vec3 front_vector{0.0f, 0.0f, 1.0f};
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  glm::vec3 position{0.0f};
  // Not read by the draw pass.
  glm::vec3 scale{1.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

class IShaderBinder {
public:
  virtual ~IShaderBinder() = default;
  virtual void begin(IDeviceContext<1>& context) = 0;
  virtual void end() = 0;
  virtual void bind(IDeviceContext<1>& context) = 0;
};

// Vertex b0: the 64-byte clip matrix; pixel b0: the 16-byte colour. Register
// offsets are off, so the bind index changes nothing.
class AmbientBinder : public IShaderBinder {
public:
  explicit AmbientBinder(internal::ImmediateCtx& context);

  void begin(IDeviceContext<1>& context) override;
  void end() override;
  // The pixel set, then the vertex set.
  void bind(IDeviceContext<1>& context) override;

  const std::shared_ptr<IDescriptorSet>& vertex_set() const { return vertex_set_; }
  const std::shared_ptr<IDescriptorSet>& pixel_set() const { return pixel_set_; }

private:
  std::shared_ptr<IDescriptorSet> vertex_set_;
  std::shared_ptr<IDescriptorSet> pixel_set_;
};

// D P V M of an object at `srt` seen by `camera`: the camera passes' own
// instance_clip_transform (the camera's field of view, aspect, near and far;
// clip depth mapped to 0..1), bit for bit. Column-major.
glm::mat4 clip_transform(const SRT& srt, const Camera3D& camera);

// The record function of a draw pass: binds both sets of `binder` and
// flushes `commands` through them.
std::function<void(IDeviceContext<1>&)> create_ambient_exec_queue(const Camera3D& camera,
                                                                  std::shared_ptr<AmbientBinder> binder,
                                                                  std::shared_ptr<CmdData> commands);

class DrawPass {
public:
  // Clears and blend/depth a new pass starts with.
  struct ClearValues {
    std::array<float, 4> colour{0.0f, 0.0f, 0.0f, 0.0f};
    bool colour_set = true;
    double depth = 1.0;
    bool depth_set = true;
    std::uint32_t stencil = 1;
    bool stencil_set = true;
  };

  // Makes the binder and the "Draw Shader"; device exceptions propagate.
  explicit DrawPass(Device& device);
  ~DrawPass();
  DrawPass(const DrawPass&) = delete;
  DrawPass& operator=(const DrawPass&) = delete;

  // Colour, then depth (may be null). Rebuilds the pipeline unless it was
  // built for the colour target's size. A colour target without views:
  // std::out_of_range "invalid vector subscript".
  void set_targets(const std::pair<std::shared_ptr<Texture>, std::shared_ptr<Texture>>& targets);
  // Rebuilds the pipeline for the size it was last built for.
  void set_blend_state(const BlendDepthState& state);
  void set_clear_values(const std::array<float, 4>& colour, bool colour_set, double depth, bool depth_set,
                        std::uint32_t stencil, bool stencil_set);
  // Records the "Draw Pass" of `commands`, which it consumes, replacing the
  // previous pass; not submitted. Without a pipeline (no set_targets or
  // set_blend_state yet) does nothing and leaves `commands` with the caller.
  void add_pass(const Camera3D& camera, std::shared_ptr<CmdData>&& commands);
  // Submits the current pass unless it was submitted already.
  void submit();
  // Waits for the current pass (excpt::InvalidFlowError "Render Pass Not
  // Submitted" when it was never submitted); {colour, depth}.
  std::pair<std::shared_ptr<Texture>, std::shared_ptr<Texture>> output();

private:
  void build_pipeline();

  Device& device_;
  std::shared_ptr<Texture> colour_target_;
  std::shared_ptr<Texture> depth_target_;
  std::shared_ptr<IRenderPassSystem> pass_system_;
  std::shared_ptr<IRenderPass> pass_;
  std::shared_ptr<AmbientBinder> binder_;
  std::shared_ptr<Shader> shader_;
  std::shared_ptr<GraphicsPipeline> pipeline_;
  utils::ImgSize pipeline_size_{0, 0};
  ClearValues clears_;
  BlendDepthState blend_{0, blend_src_alpha, blend_inv_src_alpha, blend_src_alpha, blend_inv_src_alpha, compare_less,
                         1};
};

} // namespace draw
} // namespace ostrel::backend
