/*
 * Draws the selected object's hull and gizmo into shown_, a private copy of the pipe's colour
 * image. A frame needs set_pipe_targets first and then keeps a fixed order: wait for the last
 * gizmo copy, copy the new picture, render the hull on it, and start the gizmo blend that the next
 * drawing frame waits for. The selection is held weakly, so a destroyed object ends the drawing by
 * itself.
 */
#include "engine/selection_overlay.h"

#include "backend/device/device.h"
#include "backend/device/device_context.h"
#include "backend/device/map_at.h"
#include "backend/device/resource_descs.h"
#include "backend/passes/screen_texture_copier.h"
#include "engine/game_object.h"
#include "engine/mesh_component.h"
#include "engine/overlay_view.h"
#include "engine/translation_component.h"
#include "math/transform_math.h"

namespace ostrel::engine {

namespace {

// Alpha 0 in the gizmo image leaves the picture as it is, alpha 1 replaces it, and 0.25 gives a
// quarter gizmo and three quarters picture.
constexpr backend::tex_utils::TextureCopyPass::Blend kOverBlend{true, backend::blend_src_alpha,
                                                                backend::blend_inv_src_alpha, backend::blend_src_alpha,
                                                                backend::blend_inv_src_alpha};

} // namespace

SelectionOverlay::SelectionOverlay(backend::Device& device)
    : highlight_(device), gizmo_(device), device_(device),
      copier_(std::make_unique<backend::tex_utils::TextureCopyPass>(device)) {
  highlight_.set_clear_values({0.0f, 0.0f, 0.0f, 0.0f}, false, 1.0, false, 0, false);
  highlight_.set_blend_state(backend::BlendDepthState{1, backend::blend_src_alpha, backend::blend_inv_src_alpha,
                                                      backend::blend_src_alpha, backend::blend_inv_src_alpha,
                                                      backend::compare_less, 0});
}

void SelectionOverlay::set_pipe_targets(const std::shared_ptr<backend::Texture>& colour,
                                        const std::shared_ptr<backend::Texture>& depth) {
  pipe_colour_ = colour;
  pipe_depth_ = depth;
}

void SelectionOverlay::copy_picture() {
  const utils::ImageMetaData& meta = vector_at(pipe_colour_->views, 0).meta;
  // The first call finds no texture; later ones reuse it until the pipe image changes size or
  // format, so that the copy below fits.
  if (!shown_ || !(vector_at(shown_->views, 0).meta.size == meta.size) ||
      !(vector_at(shown_->views, 0).meta.format == meta.format)) {
    backend::TextureDesc desc;
    desc.generate_mips = 0;
    desc.meta = utils::ImageMetaData(meta.size, meta.format, {});
    desc.target = backend::texture::target_type::texture_2D;
    desc.samples = backend::texture::sample_bits::one;
    shown_ = device_.create_immediate_context()->create_texture("Selection Overlay Tex ", desc, false);
  }
  const auto context = device_.create_deferred_context();
  // Submitted from this thread before the hull pass, so the executor runs it first.
  context->begin();
  backend::copy_same_size(context, pipe_colour_, shown_);
  context->end();
  context->submit();
}

std::shared_ptr<backend::Texture> SelectionOverlay::frame(const backend::Camera& camera, const utils::ImgSize& size) {
  const auto object = selected_.lock();
  if (!object || !pipe_colour_) {
    return nullptr;
  }
  const auto transform = object->get_component<TranslationComponent>();
  if (!transform) {
    return nullptr;
  }
  const auto gizmo_colour = gizmo_.output().first;
  // The previous frame's gizmo copy lands in the copy before this frame's picture does.
  copier_->execute();
  // A fresh picture each frame keeps the translucent hull and gizmo of earlier frames from piling
  // up in shown_. This call may also replace the texture, so set_targets has to come after it.
  copy_picture();
  highlight_.set_targets({shown_, pipe_depth_});

  auto hull = std::make_shared<backend::CmdData>();
  const auto meshes = object->get_component<MeshComponent>();
  // Without a world transform the meshes would be drawn wherever the last pass left its matrix.
  if (const auto world = transform->world_srt(); meshes && world) {
    // Material and transform precede the meshes they apply to. The scale is 5 percent larger, 2.0
    // becoming 2.1, so that the hull shows around the mesh.
    hull->commands.emplace_back(backend::draw_cmds::Material{{0.0f, 1.0f, 0.0f, 0.3f}});
    hull->commands.emplace_back(
        backend::SRT{world->translation, world->scale * 1.05f, math::quat_from_euler(world->rotation)});
    for (const auto& wrapper : *meshes->meshes()) {
      if (wrapper && wrapper->mesh) {
        hull->commands.emplace_back(backend::draw_cmds::Mesh{wrapper->mesh});
      }
    }
  }

  gizmo_.draw(camera, size, *transform);
  // The hull list may be empty here and is still submitted: an object without meshes gets the
  // gizmo alone.
  highlight_.add_pass(overlay_view(camera), std::move(hull));
  highlight_.submit();
  highlight_.output();

  if (gizmo_colour) {
    copier_->copy(gizmo_colour, shown_, kOverBlend);
  }
  return shown_;
}

} // namespace ostrel::engine
