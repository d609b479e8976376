// The model importer over arbitrary bytes: Assimp's reader for the format the first byte picks,
// then our conversion into game objects, meshes, materials and animation tasks, which are
// played over a few progress values. The device is a checking stand-in: every upload is
// type-checked and index data must stay within the mesh's vertices.

#include <any>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "backend/device/device_context.h"
#include "backend/device/resource_handles.h"
#include "backend/graph/material_manager.h"
#include "engine/action_component.h"
#include "engine/scene.h"
#include "modelio/logger.h"
#include "modelio/scene_importer.h"

namespace {

using namespace ostrel;
using namespace ostrel::backend;

class CheckingContext final : public IDeviceContext<0> {
public:
  std::shared_ptr<Mesh> create_mesh(Mesh::DrawMode mode) override {
    auto mesh = std::make_shared<Mesh>(++next_id_, mode);
    vertices_[mesh->id] = 0;
    return mesh;
  }

  void update_attribute(const std::uint32_t& mesh, std::any data, std::uint32_t kind, std::uint32_t component_size,
                        std::uint32_t element_size, std::uint32_t location) override {
    require(vertices_.contains(mesh) && component_size == 4);
    const std::size_t n = element_size / component_size;
    std::size_t count = 0;
    if (kind == 0) {
      count = n == 2 ? size_of<float, 2>(data) : n == 3 ? size_of<float, 3>(data) : size_of<float, 4>(data);
    } else {
      require(kind == 1 && n == 4);
      count = size_of<std::uint32_t, 4>(data);
    }
    if (location == 0) {
      vertices_[mesh] = count;
    } else {
      require(count == vertices_[mesh]);
    }
  }

  void update_indices(const std::uint32_t& mesh, std::any data, std::uint32_t component_size,
                      std::uint32_t element_size) override {
    require(vertices_.contains(mesh) && component_size == 4 && element_size == 12);
    const auto* triangles = std::any_cast<const std::vector<std::array<std::uint32_t, 3>>*>(data);
    for (const auto& triangle : *triangles) {
      for (auto index : triangle) {
        require(index < vertices_[mesh]);
      }
    }
  }

  std::shared_ptr<Sampler> create_sampler(const SamplerDesc&) override { return nullptr; }
  void update_sampler(std::uint32_t, const SamplerDesc&) override {}
  std::uint32_t index_count(std::uint32_t) override { return 0; }
  std::uint32_t primitive_count(std::uint32_t) override { return 0; }
  std::shared_ptr<Texture> create_texture(const std::string&, const TextureDesc&, bool) override { return nullptr; }
  std::shared_ptr<Shader> create_shader(const std::string&, const ShaderDesc&) override { return nullptr; }
  std::shared_ptr<GraphicsPipeline> create_pipeline(const PipelineDesc&) override { return nullptr; }
  std::shared_ptr<IDescriptorSet> create_descriptor_set() override { return nullptr; }
  ImageList read_sub_texture(const ImageView&, Offset3, std::uint32_t, std::uint32_t, std::uint32_t) override {
    return {};
  }
  void update_cube_texture(const std::shared_ptr<Texture>&, const std::vector<utils::Image>&) override {}
  void update_texture(const std::shared_ptr<Texture>&, const utils::Image&) override {}
  void set_uniform(std::any) override {}
  void active_texture(std::uint32_t, const std::shared_ptr<Texture>&) override {}
  void bind_sampler(std::uint32_t, const std::shared_ptr<Sampler>&) override {}
  void bind_descriptor_set(std::int32_t, const std::shared_ptr<IDescriptorSet>&) override {}
  void draw_mesh_range(const std::uint32_t&, std::uint32_t, std::uint32_t) override {}
  void draw_mesh(const std::uint32_t&) override {}
  void set_scissor(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
  void custom_task(const std::function<void()>&) override {}
  void read_attribute(const std::uint32_t&, std::any, std::uint32_t, std::uint32_t, std::uint32_t,
                      std::uint32_t) override {}
  void read_indices(const std::uint32_t&, std::any, std::uint32_t, std::uint32_t) override {}
  ImageList read_image_view(const ImageView&) override { return {}; }
  bool copy_image_view(const ImageView&, const ImageView&) override { return false; }

private:
  static void require(bool condition) {
    if (!condition) {
      std::abort();
    }
  }
  // A wrong element type is a bad any cast: the fuzzer sees it as an uncaught exception.
  template <class T, std::size_t N> static std::size_t size_of(const std::any& data) {
    return std::any_cast<const std::vector<std::array<T, N>>*>(data)->size();
  }

  std::uint32_t next_id_ = 0;
  std::map<std::uint32_t, std::size_t> vertices_;
};

const char* const hints[] = {"obj", "gltf", "dae", "glb"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  spdlog::set_level(spdlog::level::off);
  ostrel::modelIO::get_logger()->set_level(spdlog::level::off);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) {
    return 0;
  }
  const std::string hint = hints[data[0] % std::size(hints)];
  std::vector<unsigned char> model(data + 1, data + size);
  CheckingContext context;
  MaterialManager materials;
  engine::Scene scene{{}};
  auto root = modelIO::SceneImporter::import_from_memory(model, hint, [&scene]() -> engine::Scene& { return scene; },
                                                         {}, context, materials, {});
  if (!root) {
    // A failed import adds nothing.
    if (!scene.root_objects().empty()) {
      std::abort();
    }
    return 0;
  }
  for (const auto& action : scene.collect_components<engine::ActionComponent>()) {
    for (const auto& entry : action->get_tasks()) {
      entry.item->reset();
      for (double p : {-0.5, 0.0, 0.3, 0.5, 1.0, 2.0}) {
        entry.item->update(p);
      }
    }
  }
  scene.root_objects().clear();
  return 0;
}
