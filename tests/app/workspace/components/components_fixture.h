/*
 * Builds what the component tests share: stub media classes, the set of stores that a save or load
 * works on, and a GPU test base that puts them together. ComponentsGpu::SetUp brings up the
 * device, sets the backend and then builds Stores on the device and the material library; TearDown
 * undoes these steps in reverse. Stores makes some of its members out of others, so the order of
 * their declarations matters. A test fills `stores` and `library` before a save, and can build a
 * second Stores on the same device to read into.
 */
#pragma once
// A lavapipe device with the real renderer in the backend slot, and the
// workspace's stores with every serializer registered, as the workspace
// manager sets them up.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/workspace/components/action_serializers.h"
#include "app/workspace/components/media_serializers.h"
#include "app/workspace/components/renderer_serializers.h"
#include "app/workspace/components/serializer_registry.h"
#include "app/workspace/components/task_serializers.h"
#include "app/workspace/components/transform_serializers.h"
#include "backend/graph/backend.h"
#include "backend/graph/renderer_impl.h"
#include "frames/media_interfaces.h"
#include "support/gpu_test.h"
#include "tests/engine/fake_media.h"

namespace components_test {

using namespace ostrel;
using namespace ostrel::kelvo;

// A video source that is only ever compared by address; no camera or file here.
struct StillVideoSource : media::IVideoSource {
  bool is_playing() override { return false; }
  bool is_stopped() override { return true; }
  bool is_paused() override { return false; }
  void set_flip_vertical(bool) override {}
  IFilter* add_filter(std::unique_ptr<IFilter>) override { return nullptr; }
  std::vector<const IFilter*> get_filters() const override { return {}; }
  std::vector<IFilter*> get_filters() override { return {}; }
  std::optional<IFilter*> add_filter(unsigned, std::unique_ptr<IFilter>) override { return std::nullopt; }
  std::optional<IFilter*> insert_filter(unsigned, std::unique_ptr<IFilter>&&) override { return std::nullopt; }
  void remove_filter(const IFilter*) override {}
  void remove_filter(unsigned) override {}
  utils::ImgSize frame_size() override { return {4, 4}; }
  utils::pixel::Format pixel_format() override { return utils::pixel::rgba8; }
  void next_frame() override {}
  std::optional<media::VideoFrame> read_frame() override { return std::nullopt; }
};

// A player of `video` sources that counts play().
struct CountingPlayer : test::FakeMediaPlayer {
  explicit CountingPlayer(int video = 1) : sources(static_cast<std::size_t>(video)) {}
  int video_source_count() override { return static_cast<int>(sources.size()); }
  // at() throws for an index past the count. The returned address stays the same as long as
  // `sources` is not resized, which a comparison by address relies on.
  media::IVideoSource* get_video_source(unsigned index) override { return &sources.at(index); }
  void play() override { ++plays; }
  std::vector<StillVideoSource> sources;
  int plays = 0;
};

// The stores of one workspace, as the workspace manager owns them.
struct Stores {
  // Members are built in the order of their declarations, not of this list: `components` exists
  // before `tasks` is made from it, and `sources` before `players`. Keep that order when adding a
  // store.
  Stores(backend::Device& device, backend::MaterialManager& library)
      : dev(device, library), tasks(std::make_shared<ActionTaskStore>(components)), players(sources) {
    register_component_serializers({components, tasks, dev.meshes, dev.textures, dev.materials, players});
    register_task_serializers(*tasks);
    register_surface_serializer(components);
  }
  // Registers `player` under `name`, playing its source when `flag` is set.
  void add_player(const std::string& name, const std::shared_ptr<media::IMediaPlayer>& player, bool flag = false) {
    auto source = std::make_shared<test::FakeMediaSource>();
    // A player "Clip" gets a source named "Clip source", and the same flag goes to the source and
    // to the player.
    sources.add("Creator", MSourceType{source, name + " source", "", flag, {}});
    media_sources.push_back(source);
    players.add(name, player, source, flag);
  }
  // The name must be that of a registered serializer, because the result of the lookup is
  // dereferenced at once.
  IComponentSerializer& serializer(const std::string& name) { return *components.serializer_named(name); }

  DevObjStores dev;
  ComponentStore components;
  std::shared_ptr<ActionTaskStore> tasks;
  Sources sources;
  Players players;
  std::vector<std::shared_ptr<media::IMediaSource>> media_sources;
};

class ComponentsGpu : public test_support::GpuTest {
protected:
  void SetUp() override {
    GpuTest::SetUp();
    backend::set_backend(std::make_unique<backend::Backend>(
        std::make_unique<backend::RendererImpl>(*device, KELVO_RESOURCES_DIR "/materials.json")));
    // Stores takes the device, so it can be built only after GpuTest::SetUp has run.
    stores = std::make_unique<Stores>(*device, library);
  }
  void TearDown() override {
    // The stores go first, while the library, the backend and the device they were built on still
    // exist; the device goes last.
    stores.reset();
    library.clear();
    backend::reset_backend();
    GpuTest::TearDown();
  }

  std::shared_ptr<backend::Texture> texture(const std::string& name, bool cube = false) {
    auto made = ctx->create_texture(name,
                                    test_support::texture_desc(4, 4, utils::pixel::rgba8, false,
                                                               cube ? backend::texture::target_type::cube_map
                                                                    : backend::texture::target_type::texture_2D),
                                    false);
    if (cube) {
      // A cube map takes six images, one for each face, where a 2D texture takes one.
      ctx->update_cube_texture(made, std::vector<utils::Image>(6, utils::Image({4, 4}, utils::pixel::rgba8)));
    } else {
      ctx->update_texture(made, utils::Image({4, 4}, utils::pixel::rgba8));
    }
    return made;
  }

  backend::MaterialManager library;
  std::unique_ptr<Stores> stores;
};

} // namespace components_test
