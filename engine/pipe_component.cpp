/*
 * Creates a pipe record in the renderer's service, binds it to a camera record and a screen,
 * forwards filter calls to it and erases it by id on destruction.
 */
#include "engine/pipe_component.h"

#include <stdexcept>

#include "engine/logger.h"
#include "engine/record_lookup.h"
#include "engine/renderer_access.h"

namespace ostrel::engine {

PipeComponent::PipeComponent(std::shared_ptr<CameraComponent> camera, std::shared_ptr<ScreenComponent> screen)
    : pipe_(nullptr), camera_(std::move(camera)), screen_(std::move(screen)) {
  // Checked before create, so a rejected call adds no record to the service.
  if (!camera_ || !screen_) {
    throw std::invalid_argument("Pipe needs a camera and a screen");
  }
  auto& renderer = current_renderer();
  auto created = renderer.pipe_service().create();
  pipe_ = &created.object;
  pipe_id_ = created.id;
  pipe_->data->set_camera(record_of(renderer.camera_service(), camera_->get_handle(), "Camera"));
  pipe_->data->set_screen(screen_->get_screen());
}

PipeComponent::~PipeComponent() {
  // The pipe goes first, while its camera and screen are still held here; with no renderer left,
  // nothing is erased.
  erase_record(&backend::Renderer::pipe_service, pipe_id_);
  screen_.reset();
  camera_.reset();
}

std::shared_ptr<IComponent> PipeComponent::clone() const {
  get_logger()->warn("Trying to copy PipeComponent");
  return {};
}

void PipeComponent::add_filter(std::unique_ptr<backend::Filter> filter) { pipe_->data->add_filter(std::move(filter)); }

std::vector<backend::Filter*> PipeComponent::get_filters() const { return pipe_->data->get_filters(); }

// Discarding the taken chain is what ends the filters.
void PipeComponent::clear_filters() { pipe_->data->take_filters(); }

} // namespace ostrel::engine
