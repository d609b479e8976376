// The sub-group file reader below the GPU: the whole file through its parse
// layer, then its material, component and object tables applied to stores
// whose meshes, textures and samplers are plain handles, one per block read.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include <spdlog/sinks/null_sink.h>

#include "base/logger.h"
#include "app/workspace/sub_group/sub_group_file.h"
#include "app/workspace/sub_group/sub_group_log.h"
#include "engine/logger.h"

namespace {

using namespace ostrel;
using namespace ostrel::engine::sub_group;

// Stands in for the upload to the device: one handle per block, appended in the order the blocks
// were read. A single counter numbers all three kinds, so two meshes, one texture and one sampler
// get ids 1 and 2, 3, and 4; no id repeats and 0 is not used.
void fill_handles(const kelvo::BlockDumpContent& blocks, StoreSet& stores) {
  std::uint32_t id = 1;
  for (std::size_t i = 0; i < blocks.meshes.size(); ++i) {
    auto wrapper = std::make_shared<backend::MeshWrapper>();
    wrapper->mesh = std::make_shared<backend::Mesh>(id++, backend::Mesh::draw_mode_std::triangles);
    stores.meshes->append(wrapper);
  }
  for (const kelvo::TextureData& texture : blocks.textures) {
    // Only the name and target are taken from the block; its pixels are not.
    auto handle = std::make_shared<backend::Texture>(id++, texture.name);
    handle->target = static_cast<backend::texture::target_type>(texture.record.target);
    stores.textures->append(handle);
  }
  for (const backend::SamplerDesc& desc : blocks.samplers) {
    // The description is captured by value, because a reference into `blocks` could dangle if the
    // sampler outlives them.
    stores.samplers->append(std::make_shared<backend::Sampler>(id++, [desc] { return desc; }));
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto quiet = std::make_shared<spdlog::logger>("sub_group_fuzz", std::make_shared<spdlog::sinks::null_sink_mt>());
  ostrel::utils::set_logger(quiet);
  set_logger(quiet);
  (void)ostrel::engine::setup_logger({std::make_shared<spdlog::sinks::null_sink_mt>()});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    kelvo::stream::InputStream in(std::string(reinterpret_cast<const char*>(data), size));
    const FileContent content = parse(in);
    backend::MaterialManager library;
    // Declared after `library` and before `stores`, so on leaving, also by an exception, the
    // stores go first, then the scene, then the library.
    engine::Scene scene(nullptr);
    const auto query = make_comp_serializer_query();
    StoreSet stores;
    // Must come before the tables are applied, as the stores are still empty here.
    fill_handles(content.blocks, stores);
    apply_tables(content, stores, *query, scene, library);
    attach_objects(stores, scene);
    // Walks a copy of the root list, since removing an object may change the list itself.
    for (const auto& root : std::vector(std::as_const(scene).root_objects())) {
      scene.remove_obj(root);
    }
  } catch (const std::exception&) {
  }
  return 0;
}
