/*
 * Runs model imports against a real device and reads the results back for comparison. A test
 * imports either a file or a hand-built aiScene; both ways feed the same scene, materials,
 * textures and loader, so several imports in one test share them. Meshes are then read from the
 * device through `ctx`, and log output is caught by swapping spdlog's default logger for one that
 * writes to a string. Teardown releases what the imports made before the base class tears down.
 */
#include "import_fixture.h"

#include <spdlog/sinks/ostream_sink.h>

#include "backend/pass_base/mesh_wrapper.h"
#include "modelio/import_context.h"
#include "modelio/scene_importer.h"

namespace modelio_test {

DefaultLogCapture::DefaultLogCapture()
    : out_(std::make_shared<std::ostringstream>()), previous_(spdlog::default_logger()) {
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*out_);
  // Only the message text is kept, without time or level, so tests can match it exactly.
  sink->set_pattern("%v");
  auto logger = std::make_shared<spdlog::logger>("", sink);
  // A new spdlog logger starts at info level, which would leave debug and trace messages out of
  // the capture.
  logger->set_level(spdlog::level::trace);
  spdlog::set_default_logger(logger);
}

// The body runs before the members are destroyed, so the default logger no longer writes to the
// stream when `out_` is released.
DefaultLogCapture::~DefaultLogCapture() { spdlog::set_default_logger(previous_); }

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". `text` must not be empty,
// because the search advances by its length.
std::size_t DefaultLogCapture::count(const std::string& text) const {
  const std::string all = out_->str();
  std::size_t n = 0;
  for (auto pos = all.find(text); pos != std::string::npos; pos = all.find(text, pos + text.size())) {
    ++n;
  }
  return n;
}

void ImportTest::TearDown() {
  // Textures and meshes go back to the device while it exists.
  scene.root_objects().clear();
  materials.clear();
  textures.clear();
  loader = nullptr;
  GpuTest::TearDown();
}

std::shared_ptr<engine::IGameObject> ImportTest::import(const std::string& name) {
  return import_path((dir.path() / name).string());
}

std::shared_ptr<engine::IGameObject> ImportTest::import_path(const std::string& path) {
  return modelIO::SceneImporter::importer(
      path, [this]() -> engine::Scene& { return scene; }, textures, *ctx, materials, loader);
}

// The context lives only for this call, while the results go into the fixture's members. `loader`
// is used as it stands now, so a test that needs one sets it before importing.
std::shared_ptr<engine::IGameObject> ImportTest::import_scene(const aiScene& model) {
  modelIO::ImportContext context([this]() -> engine::Scene& { return scene; }, *ctx, materials, &textures);
  return context.run_scene(model, loader);
}

std::shared_ptr<engine::IGameObject> ImportTest::child(const std::shared_ptr<engine::IGameObject>& parent,
                                                       const std::string& name, std::size_t nth) {
  for (const auto& object : parent->children()) {
    // The name is tested first, so `nth` counts down only on matches. With nth = 1 the first match
    // lowers it to 0 and the second is returned; with too few matches the result is null.
    if (object->name() == name && nth-- == 0) {
      return object;
    }
  }
  return nullptr;
}

std::vector<std::shared_ptr<engine::IGameObject>> ImportTest::all_objects() const {
  std::vector<std::shared_ptr<engine::IGameObject>> out;
  scene.for_each_pre_order([&out](const std::shared_ptr<engine::IGameObject>& o) { out.push_back(o); });
  return out;
}

std::vector<std::array<std::uint32_t, 3>> ImportTest::triangles_of(const backend::MeshWrapper& mesh) {
  std::vector<std::array<std::uint32_t, 3>> out;
  if (ctx->primitive_count(mesh.mesh->id) == 0) {
    return out;
  }
  // The std::any carries a pointer to the vector, so the reader has to expect exactly this vector
  // type. The sizes match it: 4 bytes for an index, 12 for a triangle of three.
  ctx->read_indices(mesh.mesh->id, std::any(&out), 4, 12);
  return out;
}

template <class T, std::size_t N>
std::vector<std::array<T, N>> ImportTest::attribute_of(const backend::MeshWrapper& mesh, std::uint32_t location) {
  std::vector<std::array<T, N>> out;
  // Floats are requested with 0 and the other component type with 1. The sizes follow from the
  // template arguments: <float, 3> reads 4-byte components, 12 bytes per vertex.
  ctx->read_attribute(mesh.mesh->id, std::any(&out), std::is_same_v<T, float> ? 0 : 1, sizeof(T), sizeof(T) * N,
                      location);
  return out;
}

// The template's body is in this source file, so other files can link only to the instantiations
// listed here. A new combination of type and size needs its own line.
template std::vector<std::array<float, 4>> ImportTest::attribute_of<float, 4>(const backend::MeshWrapper&,
                                                                              std::uint32_t);
template std::vector<std::array<std::uint32_t, 4>>
ImportTest::attribute_of<std::uint32_t, 4>(const backend::MeshWrapper&, std::uint32_t);
template std::vector<std::array<float, 3>> ImportTest::attribute_of<float, 3>(const backend::MeshWrapper&,
                                                                              std::uint32_t);
template std::vector<std::array<float, 2>> ImportTest::attribute_of<float, 2>(const backend::MeshWrapper&,
                                                                              std::uint32_t);

} // namespace modelio_test
