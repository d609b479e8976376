// The component table ("components.json") and the task table
// ("action_tasks.json") read through the registered workspace serializers,
// over stores that hold a few textures, meshes, materials and one player, with
// a recording renderer in the backend slot; what was read is written again.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include <spdlog/sinks/null_sink.h>

#include "base/json_read.h"
#include "base/logger.h"
#include "app/workspace/components/serializer_registry.h"
#include "fuzz/no_device.h"
#include "tests/engine/fake_media.h"
#include "tests/engine/fake_renderer.h"

namespace {

using namespace ostrel;
using namespace ostrel::kelvo;

// The tables only look assets up; nothing reaches the device.
using fuzz_support::NoDevice;

std::shared_ptr<backend::Texture> texture(std::uint32_t id, backend::texture::target_type target) {
  auto made = std::make_shared<backend::Texture>(id, "t" + std::to_string(id));
  made->target = target;
  return made;
}

std::shared_ptr<backend::MeshWrapper> mesh(std::uint32_t id) {
  auto wrapper = std::make_shared<backend::MeshWrapper>();
  wrapper->mesh = std::make_shared<backend::Mesh>(id, backend::Mesh::draw_mode_std::triangles);
  return wrapper;
}

// One workspace's stores, filled as the round-trip test's workspace is.
struct Workspace {
  explicit Workspace(backend::Device& device)
      : dev(device, library), tasks(std::make_shared<ActionTaskStore>(components)), players(sources) {
    register_component_serializers({components, tasks, dev.meshes, dev.textures, dev.materials, players});
    register_task_serializers(*tasks);
    register_surface_serializer(components);
    dev.textures.add(texture(1, backend::texture::target_type::texture_2D));
    dev.textures.add(texture(2, backend::texture::target_type::texture_2D));
    dev.textures.add(texture(3, backend::texture::target_type::cube_map));
    dev.meshes.add(mesh(1));
    dev.meshes.add(mesh(2));
    dev.materials.add(library.create_material("default", "Wood"));
    dev.materials.add(library.create_material("default", "Stone"));
    auto source = std::make_shared<test::FakeMediaSource>();
    sources.add("Creator", MSourceType{source, "Clip source", "", true, {}});
    players.add("Clip", std::make_shared<test::FakeMediaPlayer>(), source, true);
  }

  backend::MaterialManager library;
  DevObjStores dev;
  ComponentStore components;
  std::shared_ptr<ActionTaskStore> tasks;
  Sources sources;
  Players players;
};

template <typename F> void guarded(F&& f) {
  try {
    f();
  } catch (const std::exception&) {
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto quiet = std::make_shared<spdlog::logger>("components_fuzz", std::make_shared<spdlog::sinks::null_sink_mt>());
  utils::set_logger(quiet);
  spdlog::set_default_logger(quiet);
  spdlog::set_level(spdlog::level::off);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static NoDevice device;
  nlohmann::json doc;
  try {
    doc = utils::parse_json(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
    return 0;
  }
  // A renderer per input, so that no input sees what an earlier one left behind.
  backend::set_backend(std::make_unique<backend::Backend>(std::make_unique<test::FakeRenderer>(false)));
  auto workspace_ptr = std::make_unique<Workspace>(device);
  Workspace& workspace = *workspace_ptr;
  guarded([&] { workspace.components.deserialize(doc); });
  if (doc.is_object() && doc.contains("Tasks")) {
    guarded([&] { workspace.tasks->deserialize(doc); });
  }
  // Whatever was read can be written again; the task references come from
  // the action components as the table is written.
  guarded([&] {
    workspace.tasks->clear();
    (void)workspace.components.serialize();
    (void)workspace.tasks->serialize();
  });
  workspace_ptr.reset();
  backend::reset_backend();
  return 0;
}
