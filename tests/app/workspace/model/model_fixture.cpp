/*
 * Gives each test a real renderer in the process-wide back-end slot and takes it out again
 * afterwards. The scene is emptied before the slot, so no root object is left in it when the back
 * end goes.
 */
#include "model_fixture.h"

#include <random>

#include "backend/graph/renderer_impl.h"

namespace model_test {

void ModelTest::SetUp() {
  auto renderer = std::make_unique<backend::Backend>();
  renderer->device = backend::create_device();
  renderer->renderer =
      std::make_unique<backend::RendererImpl>(*renderer->device, KELVO_RESOURCES_DIR "/materials.json");
  backend::set_backend(std::move(renderer));
}

void ModelTest::TearDown() {
  // Walks a copy of the root list, because remove_obj changes the scene's own list while the loop
  // runs.
  for (const auto& root : std::vector<std::shared_ptr<engine::IGameObject>>(std::as_const(scene).root_objects())) {
    scene.remove_obj(root);
  }
  backend::reset_backend();
  if (!temp_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(temp_, ignored);
  }
}

const std::filesystem::path& ModelTest::temp_dir() {
  // Made on the first call, so a test that never asks leaves nothing to remove.
  if (temp_.empty()) {
    std::random_device random;
    temp_ = std::filesystem::temp_directory_path() / ("kelvo_model_" + std::to_string(random()));
    std::filesystem::create_directories(temp_);
  }
  return temp_;
}

std::vector<std::string> root_names(const engine::Scene& scene) {
  std::vector<std::string> names;
  for (const auto& root : scene.root_objects()) {
    names.push_back(root->name());
  }
  return names;
}

} // namespace model_test
