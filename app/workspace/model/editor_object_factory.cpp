/*
 * Builds the editor's fixed objects by taking a named object from the scene and attaching its
 * components. The camera and the screen come first, because the pipe is built over their
 * components, which the caller passes in. The pipe step also publishes its filter through
 * selection_filter_.
 */
#include "app/workspace/model/editor_object_factory.h"

#include "engine/pipe_component.h"
#include "engine/render_system.h"
#include "engine/translation_component.h"

namespace ostrel::kelvo {

std::shared_ptr<engine::IGameObject> EditorObjectFactory::create_main_camera(int width, int height) {
  auto object = model_.get_scene().create_obj_named("Main Camera");
  auto transform = std::make_shared<engine::TranslationComponent>();
  transform->translate = {0.0f, 1.9f, -10.0f};
  object->add_component(transform);
  // Both sizes must be zero or more: the cast would turn -1 into 4294967295.
  object->add_component(
      std::make_shared<engine::CameraComponent>(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)));
  return object;
}

std::shared_ptr<engine::IGameObject> EditorObjectFactory::create_window_screen(utils::ImgSize size) {
  auto object = model_.get_scene().create_obj_named("Window Screen");
  object->add_component(std::make_shared<engine::TranslationComponent>());
  auto screen =
      std::make_shared<engine::ScreenComponent>(static_cast<float>(size.width), static_cast<float>(size.height));
  object->add_component(screen);
  screen->set_type(0);
  return object;
}

std::shared_ptr<engine::IGameObject>
EditorObjectFactory::create_editor_pipe(std::shared_ptr<engine::CameraComponent> camera,
                                        std::shared_ptr<engine::ScreenComponent> screen) {
  auto object = model_.get_scene().create_obj_named("Editor Pipe");
  auto pipe = std::make_shared<engine::PipeComponent>(std::move(camera), std::move(screen));
  object->add_component(pipe);
  engine::RenderSystem* render_system = systems_.get<engine::RenderSystem>();
  auto filter = std::make_unique<engine::SelectionFilter>(*render_system);
  // Taken before the move, which empties `filter`. The pointer is usable only while that pipe
  // keeps the filter, and making another pipe replaces it.
  selection_filter_ = filter.get();
  pipe->add_filter(std::move(filter));
  return object;
}

} // namespace ostrel::kelvo
