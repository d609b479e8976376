// The workspace readers of outside input below the GPU: the block dump
// "bin_data" through its parse layer, and the JSON tables (texture, mesh,
// sampler, material entries; the component table; the scene document) through theirs, and the mesh table
// through its streamed reader. Every input goes to all; a non-JSON input ends at the JSON parse.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "app/workspace/formats/block_dump.h"
#include "app/workspace/formats/mesh_table.h"
#include "app/workspace/formats/sampler_table.h"
#include "app/workspace/formats/scene_document.h"
#include "app/workspace/formats/texture_table.h"
#include "app/workspace/store/component_store.h"
#include "app/workspace/store/device_stores.h"
#include "base/json_read.h"
#include "base/logger.h"
#include "fuzz/no_device.h"

#include <spdlog/sinks/null_sink.h>

namespace {

using namespace ostrel;
using namespace ostrel::kelvo;

// The material table never reaches the device with empty texture and sampler
// stores: an index into them fails first.
using fuzz_support::NoDevice;

struct Value : engine::IComponent {
  std::shared_ptr<engine::IComponent> clone() const override { return nullptr; }
};

struct ValueSerializer : IComponentSerializer {
  ValueSerializer() : IComponentSerializer("Value") {}
  nlohmann::json serialize(const std::shared_ptr<engine::IComponent>&) override { return nullptr; }
  CompStorePack deserialize(const nlohmann::json&) override { return {typeid(Value), std::make_shared<Value>()}; }
};

template <typename F> void guarded(F&& f) {
  try {
    f();
  } catch (const std::exception&) {
  }
}

template <typename F> void each(const nlohmann::json& doc, const char* key, F&& f) {
  if (doc.is_object() && doc.contains(key) && doc[key].is_structured()) {
    for (const nlohmann::json& entry : doc[key]) {
      guarded([&] { f(entry); });
    }
  }
}

void json_tables(std::string_view text) {
  static NoDevice device;
  const nlohmann::json doc = utils::parse_json(text);
  each(doc, "Textures", [](const nlohmann::json& e) { (void)parse_texture_entry(e); });
  each(doc, "Meshes", [](const nlohmann::json& e) { (void)parse_mesh_entry(e); });
  each(doc, "samplers", [](const nlohmann::json& e) { (void)parse_sampler_entry(e); });
  guarded([&] {
    backend::MaterialManager library;
    TextureStore textures(device);
    SamplerStore samplers(device);
    MaterialStore materials(library, textures, samplers);
    materials.deserialize(doc);
  });
  ComponentStore components;
  components.add_serializer(std::make_unique<ValueSerializer>(), typeid(Value));
  guarded([&] { components.deserialize(doc); });
  guarded([&] {
    engine::Scene scene(nullptr);
    SceneDeserializer(scene, components).deserialize(doc);
  });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto quiet = std::make_shared<spdlog::logger>("workspace_fuzz", std::make_shared<spdlog::sinks::null_sink_mt>());
  ostrel::utils::set_logger(quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  guarded([&] {
    stream::InputStream in(bytes);
    (void)parse_block_dump(in);
  });
  guarded([&] { json_tables(bytes); });
  // The older layout's mesh table as it streams, numbers past a double's range held.
  guarded([&] {
    std::istringstream in(bytes);
    read_mesh_table(in, [](MeshData&, std::size_t) {});
  });
  return 0;
}
