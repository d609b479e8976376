#pragma once
// A real device, a scene and a material registry to import into, and a folder of model files.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "backend/graph/material_manager.h"
#include "backend/pass_base/mesh_wrapper.h"
#include "engine/scene.h"
#include "model_fixtures.h"
#include "modelio/import_types.h"
#include "support/gpu_test.h"

namespace modelio_test {

using namespace ostrel;

// Captures spdlog's default logger (where the read failures go) while alive.
class DefaultLogCapture {
public:
  DefaultLogCapture();
  ~DefaultLogCapture();
  DefaultLogCapture(const DefaultLogCapture&) = delete;
  DefaultLogCapture& operator=(const DefaultLogCapture&) = delete;
  std::string text() const { return out_->str(); }
  std::size_t count(const std::string& text) const;

private:
  std::shared_ptr<std::ostringstream> out_;
  std::shared_ptr<spdlog::logger> previous_;
};

class ImportTest : public test_support::GpuTest {
protected:
  void TearDown() override;

  // Imports the file named `name` in the folder through the exported file entry point.
  std::shared_ptr<engine::IGameObject> import(const std::string& name);
  std::shared_ptr<engine::IGameObject> import_path(const std::string& path);
  // Runs the stages over a hand-built scene, as a file read would.
  std::shared_ptr<engine::IGameObject> import_scene(const aiScene& scene);

  // The object named `name` among `parent`'s children (or the scene's roots when null).
  static std::shared_ptr<engine::IGameObject> child(const std::shared_ptr<engine::IGameObject>& parent,
                                                    const std::string& name, std::size_t nth = 0);
  // Every object under the scene's roots, depth-first pre-order.
  std::vector<std::shared_ptr<engine::IGameObject>> all_objects() const;

  // Triangles of a device mesh as uploaded.
  std::vector<std::array<std::uint32_t, 3>> triangles_of(const backend::MeshWrapper& mesh);
  template <class T, std::size_t N>
  std::vector<std::array<T, N>> attribute_of(const backend::MeshWrapper& mesh, std::uint32_t location);

  engine::Scene scene{{}};
  backend::MaterialManager materials;
  modelIO::TextureMap textures;
  modelIO::TextureLoader loader;
  model_fixtures::TempDir dir;
};

} // namespace modelio_test
