#pragma once
// Binding a pass's colour and depth textures as the render targets of its
// native context, applying its pipeline and blend/depth state, and clearing
// the targets as the pass asks. Shared by standalone passes and graph passes.
//
// Thread rules: used on the thread that records the pass, with that pass's
// context; no lock.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "backend/device/bound_targets.h"
#include "backend/device/resource_descs.h"
#include "platform/gpu/com_ptr.h"
#include "platform/gpu/d3d11_device_context.h"

namespace ostrel::backend {

class Device;
class GraphicsPipeline;
class Texture;

// The clears and the blend/depth setting of one pass, copied by value.
// Blend factors are BlendFactor codes and the depth compare a CompareFunction
// code, as the pipeline description takes them.
struct PassRenderState {
  std::array<float, 4> clear_color{0.0f, 0.0f, 0.0f, 0.0f};
  bool clear_color_set = false;
  double clear_depth = 1.0; // narrowed to float when applied
  bool clear_depth_set = false;
  std::uint32_t clear_stencil = 0; // low 8 bits used
  bool clear_stencil_set = false;
  bool blend_enable = false;
  std::int32_t src_color_factor = blend_one;
  std::int32_t dst_color_factor = blend_zero;
  std::int32_t src_alpha_factor = blend_one;
  std::int32_t dst_alpha_factor = blend_zero;
  std::int32_t depth_compare = compare_less;
  bool depth_enable = true;
  // Use the blend and depth fields above instead of the pipeline's own.
  bool own_blend_depth = false;
};

// Standalone passes name the same record by what it sets up.
using PassSettings = PassRenderState;

// One set of bound views; releases them when destroyed.
class TargetBinding {
public:
  TargetBinding(platform::com_ptr<platform::ID3D11DeviceContext> context,
                std::vector<platform::com_ptr<platform::ID3D11RenderTargetView>> colour_views,
                platform::com_ptr<platform::ID3D11DepthStencilView> depth_view,
                std::shared_ptr<GraphicsPipeline> pipeline, const BoundTargets* device_state,
                const PassRenderState& state);

  // Sets the views, the pipeline and the blend/depth state on the context,
  // then clears: every colour view with the clear colour when set; the depth
  // when set, else the stencil when set (never both).
  void apply() const;

private:
  platform::com_ptr<platform::ID3D11DeviceContext> context_;
  std::vector<platform::com_ptr<platform::ID3D11RenderTargetView>> colour_views_;
  platform::com_ptr<platform::ID3D11DepthStencilView> depth_view_;
  std::shared_ptr<GraphicsPipeline> pipeline_;
  const BoundTargets* device_state_;
  PassRenderState state_;
};

// Made from a pass's device, pipeline (not empty) and state; holds the views
// it bound last until the next binding or its end.
class PassTargetBinder {
public:
  // `device` must be this layer's Direct3D 11 device (std::bad_cast otherwise);
  // an empty pipeline: std::invalid_argument (logged).
  PassTargetBinder(Device& device, const std::shared_ptr<GraphicsPipeline>& pipeline, const PassRenderState& state);
  // The binding points into this object.
  PassTargetBinder(const PassTargetBinder&) = delete;
  PassTargetBinder& operator=(const PassTargetBinder&) = delete;

  // Makes fresh views of `colours` (in slot order) and `depth` (empty for
  // none), binds them on `context` and applies them (TargetBinding::apply).
  // Failures, all thrown before the previous binding is replaced:
  // std::out_of_range for a texture without views or unknown to the device;
  // std::runtime_error for one whose native texture was released;
  // std::runtime_error "Bind Render Target not present " / "Bind Depth
  // Stencil not present" for a texture without that bind flag (logged with
  // its name on the "device" logger); std::invalid_argument for an empty
  // colour texture; view creation failures via check_hr.
  void bind_targets(const platform::com_ptr<platform::ID3D11DeviceContext>& context,
                    const std::vector<std::shared_ptr<Texture>>& colours, const std::shared_ptr<Texture>& depth);

private:
  Device* device_;
  std::shared_ptr<GraphicsPipeline> pipeline_;
  PassRenderState state_;
  BoundTargets device_state_;
  std::unique_ptr<TargetBinding> binding_;
};

} // namespace ostrel::backend
