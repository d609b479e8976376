// Filter presets: the bytes as a preset file in the preset folder, loaded by "Load Presets" into a scene of video
// objects named "Wall", "Wall", "Floor" (each playing a source that is only its chain) and "Silent" (no video),
// over the shipped plug-ins. Whatever the file, each chain either stays as it was or becomes plug-in filters only,
// no longer than a chain may hold.
//
// Seeds: with KELVO_FUZZ_WRITE_SEEDS=<folder> the harness writes presets of its scene through "Save Preset"
// there and exits.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/filter_chain.h"
#include "app/ui/filter_preset_popups.h"
#include "engine/scene.h"
#include "engine/video_player_component.h"
#include "fuzz/chain_only_source.h"
#include "fuzz/seed_mode.h"
#include "tests/engine/fake_media.h"
#include "tests/engine/fake_renderer.h"

namespace {

using namespace ostrel;
using fuzz::ChainOnly;

// One scene is built on first use and kept, so each input first puts every chain back to a single
// Plain, then overwrites one preset file with the bytes, loads it and inspects the chains. Plain
// does nothing to an image and is no TVideoFilter, which makes it the mark of a chain the load
// left alone. Writing seeds drives the same scene the other way, from chains to saved presets.
struct Plain : media::IVideoSource::IFilter {
  void process(utils::Image&) override {}
};

// The chain is reachable from two sides: the harness reads it through the source member, while the
// scene object's component holds the same player.
struct ChainPlayer : test::FakeMediaPlayer {
  int video_source_count() override { return 1; }
  media::IVideoSource* get_video_source(unsigned index) override { return index == 0 ? &source : nullptr; }
  ChainOnly source;
};

struct PresetScene {
  PresetScene() {
    for (const char* name : {"Wall", "Wall", "Floor"}) {
      players.push_back(std::make_shared<ChainPlayer>());
      objects.push_back(object(name, players.back()));
    }
    objects.push_back(object("Silent", std::make_shared<test::FakeMediaPlayer>()));
    std::filesystem::create_directories(kelvo::preset_folder(base));
  }
  std::shared_ptr<engine::IGameObject> object(const char* name, std::shared_ptr<media::IMediaPlayer> player) {
    auto made = scene.create_obj_named(name);
    made->add_component(std::make_shared<engine::VideoPlayerComponent>(std::move(player)));
    scene.add_obj(made, nullptr);
    return made;
  }

  // Members are built in this order, so the renderer exists before the scene, and base is set
  // before the constructor body creates the preset folder under it.
  test::FakeBackendScope renderer;
  engine::Scene scene{{}};
  // players[i] belongs to objects[i]. "Silent" is the last object and has no entry here, since it
  // has no chain to reset or check.
  std::vector<std::shared_ptr<ChainPlayer>> players;
  kelvo::VideoObjects objects;
  std::string base =
      (std::filesystem::temp_directory_path() / ("kelvo_preset_fuzz_" + std::to_string(::getpid()))).string();
};

// Never deleted, so no destructor of the scene runs at exit.
PresetScene& preset_scene() {
  static auto* made = new PresetScene();
  return *made;
}

// The deleter is empty because the filter set is shared and not owned here; a normal one would
// free it when the first loader or saver goes away.
std::shared_ptr<kelvo::vid::FltCreator> creator() {
  return {&fuzz::shipped_filters(), [](kelvo::vid::FltCreator*) {}};
}

void write_seeds(const std::filesystem::path& folder) {
  PresetScene& s = preset_scene();
  const auto entry = [](const char* name, nlohmann::json settings) {
    return nlohmann::json{{"flt_name", name}, {"flt_data", std::move(settings)}};
  };
  const nlohmann::json chroma =
      entry("Green Filter RGB 2", {{"lower_color", {{"R", 10}, {"G", 200}, {"B", 30}}}, {"tolerance", 55}});
  const nlohmann::json crop =
      entry("Crop Filter", {{"Top_Left_x", 2}, {"Top_Left_y", 3}, {"Crop_Dim_x", 40}, {"Crop_Dim_y", 30}});
  const nlohmann::json crop_2 =
      entry("Crop Filter 2", {{"Top_Left_x", 5}, {"Top_Left_y", 6}, {"Crop_Dim_x", 20}, {"Crop_Dim_y", 10}});
  // Each row is one preset and each column the chain of one player: the first row gives the first
  // "Wall" three filters, the second "Wall" one and "Floor" none. The rows also cover a filter
  // used twice and a preset of empty chains.
  const std::vector<std::vector<nlohmann::json>> chains[] = {
      {{chroma, crop, crop_2}, {crop}, {}},
      {{chroma}, {chroma, chroma}, {crop_2, crop}},
      {{}, {}, {}},
  };
  kelvo::SavePresetUI saver(s.objects, s.base);
  saver.set_filter_creator(creator());
  int n = 0;
  for (const auto& per_player : chains) {
    for (std::size_t i = 0; i < per_player.size(); ++i) {
      nlohmann::json chain{{"ID", "Video Filters"}, {"filters", per_player[i]}};
      kelvo::apply_filter_chain(chain, s.players[i]->source, fuzz::shipped_filters());
    }
    const std::string name = "seed_" + std::to_string(++n);
    if (!saver.save(s.objects, s.base, name).ok) {
      std::exit(1);
    }
    std::filesystem::copy_file(kelvo::SavePresetUI::preset_path(s.base, name), folder / (name + ".json"),
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(kelvo::SavePresetUI::preset_path(s.base, name));
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ostrel::fuzz::write_seeds_if_asked(write_seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PresetScene& s = preset_scene();
  for (const auto& player : s.players) {
    for (auto* filter : player->source.get_filters()) {
      player->source.remove_filter(filter);
    }
    // Without this reset, plug-in filters from an earlier input would be taken for the result of
    // this one.
    player->source.add_filter(std::make_unique<Plain>());
  }
  // The stream is a temporary, so the file is flushed and closed before the loader exists.
  // Truncating drops the tail of a longer earlier input.
  std::ofstream(kelvo::SavePresetUI::preset_path(s.base, "fuzzed"), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  kelvo::LoadPresetUI loader(s.objects, s.base);
  loader.set_filter_creator(creator());
  // "fuzzed" is the one preset the harness keeps in this folder, hence index 0.
  loader.select(0);
  (void)loader.load_selected();
  for (const auto& player : s.players) {
    const auto filters = player->source.get_filters();
    // Plain counts as untouched only when alone. A Plain followed by a crop filter has size 2,
    // goes on to the loop below and traps there on the failed cast. An empty chain passes.
    const bool untouched = filters.size() == 1 && dynamic_cast<Plain*>(filters[0]) != nullptr;
    if (untouched) {
      continue;
    }
    if (filters.size() > kelvo::max_chain_filters) {
      __builtin_trap();
    }
    for (auto* filter : filters) {
      auto* plugin = dynamic_cast<kelvo::TVideoFilter*>(filter);
      if (plugin == nullptr || !plugin->filter || !plugin->enabled) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
