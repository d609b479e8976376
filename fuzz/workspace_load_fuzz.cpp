// The whole workspace load on lavapipe: a folder (see file_bundle.h) read by
// WorkspaceManager::load into real device objects, materials and scene
// objects, then every ".sub_grp" file in it imported into the scene the same
// way. The component serializers are the program's own plus the show
// fixture's, which wrote the seeds.
//
// With KELVO_WRITE_SEEDS=<folder> set it writes the seeds instead: the show
// fixture's workspaces in both layouts and a sub-group of one, saved by the
// program's own writers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <unistd.h>

#include <spdlog/sinks/null_sink.h>

#include "base/logger.h"
#include "app/workspace/formats/streams.h"
#include "app/workspace/manager/workspace_manager.h"
#include "app/workspace/sub_group/sub_group_file.h"
#include "app/workspace/sub_group/sub_group_log.h"
#include "backend/device/device_dx11.h"
#include "engine/logger.h"
#include "fixture/show.h"
#include "fuzz/file_bundle.h"

namespace {

using namespace ostrel;
namespace fs = std::filesystem;

backend::DeviceDX11* device = nullptr;
fs::path scratch;

void settle() { device->wait_frame(device->end_frame()); }

// One run's world: a scene, a material library, a media registry and the manager over them.
struct World {
  engine::Scene scene{nullptr};
  backend::MaterialLibrary library;
  kelvo::MediaAssets media;
  kelvo::Workspace manager;

  World() {
    manager = kelvo::make_workspace_manager([this]() -> engine::Scene& { return scene; }, library, *device, media);
    manager_test::register_test_serializers(*manager);
  }
  ~World() {
    manager.reset();
    for (const auto& root : std::vector(std::as_const(scene).root_objects())) {
      scene.remove_obj(root);
    }
    library.clear();
  }
};

void import_sub_group(World& world, const fs::path& file) {
  kelvo::stream::InputStream in(file);
  const auto query = engine::sub_group::make_comp_serializer_query();
  const engine::sub_group::StoreSet stores = engine::sub_group::read(in, *query, world.scene, *device, world.library);
  engine::sub_group::attach_objects(stores, world.scene);
}

void write_seed(const fs::path& out, const std::string& name, const fs::path& folder) {
  const std::string bundle = fuzz_support::pack_folder(folder);
  const auto entries = std::distance(fs::recursive_directory_iterator(folder), fs::recursive_directory_iterator());
  if (fuzz_support::unpack_bundle(bundle).size() != static_cast<std::size_t>(entries)) {
    std::fprintf(stderr, "seed %s does not unpack to its files\n", name.c_str());
    std::exit(1);
  }
  std::ofstream(out / name, std::ios::binary | std::ios::trunc) << bundle;
}

void write_seeds(const fs::path& out) {
  fs::create_directories(out);
  auto ctx = device->create_immediate_context();
  for (int variant : {0, 1}) {
    World world;
    manager_test::build_show(*ctx, world.library, world.scene, variant);
    const fs::path folder = scratch / "seed";
    fs::remove_all(folder);
    const kelvo::WorkspaceResult saved = world.manager->save(folder.string());
    if (!saved.ok) {
      std::fprintf(stderr, "save failed: %s\n", saved.message.c_str());
      std::exit(1);
    }
    if (variant == 0) {
      // A sub-group of the first root beside the workspace's files.
      const auto roots = std::as_const(world.scene).root_objects();
      engine::sub_group::write_file(folder / "group.sub_grp", {roots.front()}, *device);
    }
    write_seed(out, "binary_" + std::to_string(variant), folder);
    if (variant == 1) {
      // The older all-JSON layout, from the tables the save gathered.
      kelvo::DevObjStores& stores = world.manager->get_stores();
      kelvo::write_json_file(folder / "textures.json", stores.textures.serialize());
      kelvo::write_json_file(folder / "samplers.json", stores.samplers.serialize());
      kelvo::write_json_file(folder / "mesh_points.json", stores.meshes.serialize());
      fs::remove(folder / "bin_data");
      write_seed(out, "json_only", folder);
    }
    fs::remove_all(folder);
  }
  settle();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto quiet = std::make_shared<spdlog::logger>("workspace_load_fuzz", std::make_shared<spdlog::sinks::null_sink_mt>());
  utils::set_logger(quiet);
  engine::sub_group::set_logger(quiet);
  (void)engine::setup_logger({std::make_shared<spdlog::sinks::null_sink_mt>()});
  device = new backend::DeviceDX11(backend::DeviceOptions{false});
  scratch = fs::temp_directory_path() / ("kelvo_workspace_load_fuzz_" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  if (const char* seeds = std::getenv("KELVO_WRITE_SEEDS")) {
    write_seeds(seeds);
    fs::remove_all(scratch);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<fuzz_support::BundleFile> files =
      fuzz_support::unpack_bundle(std::string_view(reinterpret_cast<const char*>(data), size));
  const fs::path folder = scratch / "ws";
  fuzz_support::write_bundle(folder, files);
  {
    World world;
    (void)world.manager->load(folder.string(), [](std::string_view) {});
    for (const fuzz_support::BundleFile& file : files) {
      if (file.name.ends_with(".sub_grp")) {
        try {
          import_sub_group(world, folder / file.name);
        } catch (const std::exception&) {
        }
      }
    }
  }
  settle();
  return 0;
}
