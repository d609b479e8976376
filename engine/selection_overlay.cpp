#include "engine/selection_overlay.h"

#include "engine/game_object.h"
#include "engine/mesh_component.h"
#include "engine/overlay_view.h"
#include "engine/translation_component.h"
#include "math/transform_math.h"

namespace ostrel::engine {

namespace {

constexpr backend::tex_utils::TextureCopyPass::Blend kOverBlend{true, backend::blend_src_alpha,
                                                                backend::blend_inv_src_alpha, backend::blend_src_alpha,
                                                                backend::blend_inv_src_alpha};

} // namespace

SelectionOverlay::SelectionOverlay(backend::Device& device)
    : highlight_(device), gizmo_(device), copier_(std::make_unique<backend::tex_utils::TextureCopyPass>(device)) {
  highlight_.set_clear_values({0.0f, 0.0f, 0.0f, 0.0f}, false, 1.0, false, 0, false);
  highlight_.set_blend_state(backend::BlendDepthState{1, backend::blend_src_alpha, backend::blend_inv_src_alpha,
                                                      backend::blend_src_alpha, backend::blend_inv_src_alpha,
                                                      backend::compare_less, 0});
}

void SelectionOverlay::set_pipe_targets(const std::shared_ptr<backend::Texture>& colour,
                                        const std::shared_ptr<backend::Texture>& depth) {
  highlight_.set_targets({colour, depth});
  pipe_colour_ = colour;
}

void SelectionOverlay::frame(const backend::Camera& camera, const utils::ImgSize& size) {
  const auto object = selected_.lock();
  if (!object) {
    return;
  }
  const auto transform = object->get_component<TranslationComponent>();
  if (!transform) {
    return;
  }
  const auto gizmo_colour = gizmo_.output().first;

  auto hull = std::make_shared<backend::CmdData>();
  const auto meshes = object->get_component<MeshComponent>();
  // Without a world transform the meshes would be drawn wherever the last pass left its matrix.
  if (const auto world = transform->world_srt(); meshes && world) {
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
  highlight_.add_pass(overlay_view(camera), std::move(hull));
  highlight_.submit();
  highlight_.output();

  copier_->execute();
  if (gizmo_colour && pipe_colour_) {
    copier_->copy(gizmo_colour, pipe_colour_, kOverBlend);
  }
}

} // namespace ostrel::engine
