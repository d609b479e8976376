/*
 * Turns a pass's textures into Direct3D 11 views and puts them on a native context together with
 * the pipeline and its blend and depth setting. The binder resolves the pipeline's device state
 * once, when it is made, and shares it with each binding by pointer. A call to bind_targets then
 * runs in two stages: it first builds the views, where a bad texture can still stop it, and only
 * then swaps in a new TargetBinding and applies it. Views cover a single mip level, taken from the
 * texture's first view.
 */
#include "backend/pass_base/pass_target_binder.h"

#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "backend/device/check_hr.h"
#include "backend/device/creation_helpers.h"
#include "backend/device/device_dx11.h"
#include "backend/device/logger.h"
#include "backend/device/map_at.h"
#include "backend/device/pixel_formats.h"

namespace ostrel::backend {

using namespace platform;

namespace {

// Flags become 1 or 0 and the factor and compare codes keep their numbers. The casts check no
// range, so a code of -1 would arrive as 4294967295.
TargetStates to_target_states(const PassRenderState& state) {
  TargetStates states;
  states.blend_enable = state.blend_enable ? 1 : 0;
  states.src_blend = static_cast<std::uint32_t>(state.src_color_factor);
  states.dst_blend = static_cast<std::uint32_t>(state.dst_color_factor);
  states.src_alpha_blend = static_cast<std::uint32_t>(state.src_alpha_factor);
  states.dst_alpha_blend = static_cast<std::uint32_t>(state.dst_alpha_factor);
  states.depth_compare = static_cast<std::uint32_t>(state.depth_compare);
  states.depth_enable = state.depth_enable ? 1 : 0;
  return states;
}

DeviceDX11& native_device_of(Device& device) { return dynamic_cast<DeviceDX11&>(device); }

// The template argument picks the exception type to throw. The message is passed as an argument to
// "{}" and not as the format itself, so braces in a texture name are printed as they are. Being
// noreturn, it can end a branch without a return after it.
template <class E> [[noreturn]] void fail(const std::string& message) {
  get_device_logger()->error("{}", message);
  throw E(message);
}

// Runs inside the constructor's initializer list, so an empty pipeline is refused before
// make_device_state dereferences it.
const std::shared_ptr<GraphicsPipeline>& checked(const std::shared_ptr<GraphicsPipeline>& pipeline) {
  if (!pipeline) {
    fail<std::invalid_argument>("Pass Target Binder needs a pipeline");
  }
  return pipeline;
}

BoundTargets make_device_state(Device& device, const GraphicsPipeline& pipeline, const PassRenderState& state) {
  DeviceDX11& dx = native_device_of(device);
  // Without own_blend_depth no states are handed over at all, so setting blend_enable alone in the
  // pass state changes nothing here.
  return BoundTargets(dx.pipelines, dx.shaders, dx.native_device(), pipeline.id,
                      state.own_blend_depth ? std::optional<TargetStates>(to_target_states(state)) : std::nullopt);
}

// The view's mip level and format, and the native texture it is made of.
struct ViewSource {
  std::uint32_t level = 0;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  com_ptr<ID3D11Texture2D> native;
  D3D11_TEXTURE2D_DESC desc{};
};

// Collects what both view makers need. The mip level comes from the texture's first view. The
// format comes from the first view of the texture that view points to, or of the given texture
// when it points to none.
ViewSource view_source(const DeviceDX11& device, Texture& texture) {
  const ImageView& view = vector_at(texture.views, 0);
  Texture& owner = view.texture ? *view.texture : texture;
  ViewSource source;
  source.level = view.level;
  source.format = to_dxgi_format(vector_at(owner.views, 0).meta.format);
  source.native = device.textures.native(texture.id);
  if (!source.native) {
    // The registry keeps the entry of a texture whose storage was dropped.
    fail<std::runtime_error>(fmt::format("Texture {} has no native texture", texture.name));
  }
  // The description is read from the native texture itself, so the bind flag checks below test how
  // it was really created.
  source.native->GetDesc(&source.desc);
  return source;
}

com_ptr<ID3D11RenderTargetView> make_colour_view(const DeviceDX11& device, Texture& texture) {
  const ViewSource source = view_source(device, texture);
  // Checked before the view is created so that the error can name the texture, which a failed
  // HRESULT would not.
  if (!(source.desc.BindFlags & D3D11_BIND_RENDER_TARGET)) {
    get_device_logger()->error("Bind Render Target not present in create render target view for {} ", texture.name);
    throw std::runtime_error("Bind Render Target not present ");
  }
  D3D11_RENDER_TARGET_VIEW_DESC desc{};
  desc.Format = source.format;
  desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
  // The view covers this one level: with level 2 of a 1024 texel wide texture, the pass draws into
  // a 256 texel wide image.
  desc.Texture2D.MipSlice = source.level;
  com_ptr<ID3D11RenderTargetView> view;
  check_hr(device.native_device()->CreateRenderTargetView(source.native.get(), &desc, view.put()));
  return view;
}

com_ptr<ID3D11DepthStencilView> make_depth_view(const DeviceDX11& device, Texture& texture) {
  const ViewSource source = view_source(device, texture);
  if (!(source.desc.BindFlags & D3D11_BIND_DEPTH_STENCIL)) {
    get_device_logger()->error("Bind Depth Stencil {}", texture.name);
    throw std::runtime_error("Bind Depth Stencil not present");
  }
  D3D11_DEPTH_STENCIL_VIEW_DESC desc{};
  desc.Format = source.format;
  desc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
  // No read-only flag is set, so depth and stencil can both be written through this view.
  desc.Flags = 0;
  desc.Texture2D.MipSlice = source.level;
  com_ptr<ID3D11DepthStencilView> view;
  check_hr(device.native_device()->CreateDepthStencilView(source.native.get(), &desc, view.put()));
  return view;
}

} // namespace

// Takes over the views and shares the pipeline, but only borrows device_state, which must outlive
// this object.
TargetBinding::TargetBinding(com_ptr<ID3D11DeviceContext> context,
                             std::vector<com_ptr<ID3D11RenderTargetView>> colour_views,
                             com_ptr<ID3D11DepthStencilView> depth_view, std::shared_ptr<GraphicsPipeline> pipeline,
                             const BoundTargets* device_state, const PassRenderState& state)
    : context_(std::move(context)), colour_views_(std::move(colour_views)), depth_view_(std::move(depth_view)),
      pipeline_(std::move(pipeline)), device_state_(device_state), state_(state) {}

void TargetBinding::apply() const {
  std::vector<ID3D11RenderTargetView*> views;
  views.reserve(colour_views_.size());
  for (const auto& view : colour_views_) {
    views.push_back(view.get());
  }
  // The call takes an array of plain pointers, while colour_views_ keeps the references. Slots
  // beyond the given count are unbound by Direct3D, so nothing stays from an earlier pass; an
  // empty list with a depth view gives a depth-only pass.
  context_->OMSetRenderTargets(static_cast<UINT>(views.size()), views.data(), depth_view_.get());
  apply_pipeline(*device_state_, context_.get());
  if (state_.clear_color_set) {
    for (ID3D11RenderTargetView* view : views) {
      // A clear fills the whole view, whatever viewport or scissor the pipeline uses.
      context_->ClearRenderTargetView(view, state_.clear_color.data());
    }
  }
  // Without a depth view, requests to clear depth or stencil are ignored.
  if (depth_view_) {
    if (state_.clear_depth_set) {
      context_->ClearDepthStencilView(depth_view_.get(), D3D11_CLEAR_DEPTH, static_cast<FLOAT>(state_.clear_depth), 0);
    } else if (state_.clear_stencil_set) {
      // Only the stencil flag is given, so the 0.0f depth is not written. The mask keeps the low
      // byte: 0x1FF clears to 255 and 256 clears to 0.
      context_->ClearDepthStencilView(depth_view_.get(), D3D11_CLEAR_STENCIL, 0.0f,
                                      static_cast<UINT8>(state_.clear_stencil & 0xFFu));
    }
  }
}

// Members are initialized in the order the class declares them, and device_state_ reads pipeline_
// and state_. Moving it ahead of them in the class would make it read members that are not yet
// built.
PassTargetBinder::PassTargetBinder(Device& device, const std::shared_ptr<GraphicsPipeline>& pipeline,
                                   const PassRenderState& state)
    : device_(&device), pipeline_(checked(pipeline)), state_(state),
      device_state_(make_device_state(device, *pipeline_, state_)) {}

void PassTargetBinder::bind_targets(const com_ptr<ID3D11DeviceContext>& context,
                                    const std::vector<std::shared_ptr<Texture>>& colours,
                                    const std::shared_ptr<Texture>& depth) {
  const DeviceDX11& dx = native_device_of(*device_);
  // Views made here are released by these locals when a later step throws,
  // and the previous binding stays in place.
  std::vector<com_ptr<ID3D11RenderTargetView>> colour_views;
  colour_views.reserve(colours.size());
  for (const std::shared_ptr<Texture>& colour : colours) {
    // Tested before the dereference below; an empty entry is an error and does not leave a gap in
    // the slots.
    if (!colour) {
      fail<std::invalid_argument>("Pass Target Binder got an empty colour texture");
    }
    colour_views.push_back(make_colour_view(dx, *colour));
  }
  com_ptr<ID3D11DepthStencilView> depth_view;
  if (depth) {
    depth_view = make_depth_view(dx, *depth);
  }
  // The binding points at device_state_ in this object. binding_ is declared after it and so is
  // destroyed first, which keeps that pointer valid for the binding's whole life.
  auto binding = std::make_unique<TargetBinding>(context, std::move(colour_views), std::move(depth_view), pipeline_,
                                                 &device_state_, state_);
  binding_ = std::move(binding);
  binding_->apply();
}

} // namespace ostrel::backend
