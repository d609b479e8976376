#pragma once
// The editor's own objects that exist from start-up: the main camera, the
// window screen and the editor pipe that binds them and carries the picking
// filter.
//
// Thread rules: main thread only.

#include <cstdint>
#include <memory>

#include "base/image.h"
#include "app/workspace/model/scene_model.h"
#include "engine/camera_component.h"
#include "engine/screen_component.h"
#include "engine/selection_filter.h"
#include "engine/system_manager.h"

namespace ostrel::kelvo {

class EditorObjectFactory {
public:
  EditorObjectFactory(SceneModel& model, engine::SystemManager& systems) : model_(model), systems_(systems) {}

  // "Main Camera", placed at (0, 1.9, -10).
  std::shared_ptr<engine::IGameObject> create_main_camera(int width, int height);
  // "Window Screen", screen type 0.
  std::shared_ptr<engine::IGameObject> create_window_screen(utils::ImgSize size);
  // "Editor Pipe" with a new selection filter on its chain. Throws
  // std::runtime_error "<type> not in manager " without a render system; the
  // object is then made but has no filter.
  std::shared_ptr<engine::IGameObject> create_editor_pipe(std::shared_ptr<engine::CameraComponent> camera,
                                                          std::shared_ptr<engine::ScreenComponent> screen);

  // The filter the last editor pipe made, owned by that pipe; null before.
  engine::SelectionFilter* selection_filter() const { return selection_filter_; }

private:
  SceneModel& model_;
  engine::SystemManager& systems_;
  engine::SelectionFilter* selection_filter_ = nullptr;
};

} // namespace ostrel::kelvo
