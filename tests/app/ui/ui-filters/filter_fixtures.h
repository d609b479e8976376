#pragma once
// What the filter tests share: the three shipped filter plug-ins loaded as the editor loads them, a real media
// player over a generated video, scene objects that play it, a scratch folder, and a scripted file dialog.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "app/plugin_host/flt_creator.h"
#include "app/plugin_host/flt_loader.h"
#include "app/ui/filter_file_popups.h"
#include "engine/scene.h"
#include "engine/video_player_component.h"
#include "media/media_manager.h"
#include "media/video_reader_wrap.h"
#include "tests/media/fixtures.h"

namespace ostrel::kelvo::test {

// The panel names the shipped plug-ins give their filters.
inline const std::string crop_1 = "Crop Filter";
inline const std::string crop_2 = "Crop Filter 2";
inline const std::string chroma = "Green Filter RGB 2";

// The shipped plug-ins, handed the ImGui context current at construction (none is fine for tests that do not
// draw). Must outlive every filter, panel and chain made through `creator`.
class ShippedFilters {
public:
  ShippedFilters() : loader(KELVO_TEST_PLUGIN_DIR) {
    v_filter::ImGuiHandles handles;
    handles.context = ImGui::GetCurrentContext();
    ImGui::GetAllocatorFunctions(&handles.alloc_func, &handles.free_func, &handles.user_data);
    loader.load(handles);
    creator = std::make_shared<vid::FltCreator>(&loader);
  }

  v_filter::FltLoader loader;
  std::shared_ptr<vid::FltCreator> creator;
};

// A media player over a generated video (64 x 48, 25 fps, one second unless told); not started.
class RealVideo {
public:
  explicit RealVideo(int seconds = 1)
      : file_source(media::create_media_source_from_file(media::test::numbered_video(seconds), utils::pixel::rgba8)),
        player(manager.create_media_player(file_source)) {}
  ~RealVideo() {
    player->stop();
    player.reset();
  }
  RealVideo(const RealVideo&) = delete;
  RealVideo& operator=(const RealVideo&) = delete;

  media::IVideoSource& source() { return *player->get_video_source(0); }

  media::MediaManager manager{1};
  std::shared_ptr<media::IMediaSource> file_source;
  std::shared_ptr<media::IMediaPlayer> player;
};

// A filter of no plug-in.
struct PlainFilter : media::IVideoSource::IFilter {
  void process(utils::Image&) override {}
};

// The names of the source's plug-in filters in chain order; "?" for any other filter.
inline std::vector<std::string> chain_names(media::IVideoSource& source) {
  std::vector<std::string> names;
  for (auto* filter : source.get_filters()) {
    auto* plugin = dynamic_cast<TVideoFilter*>(filter);
    names.push_back(plugin != nullptr ? plugin->name : "?");
  }
  return names;
}

inline TVideoFilter& plugin_filter(media::IVideoSource& source, std::size_t index) {
  return dynamic_cast<TVideoFilter&>(*source.get_filters().at(index));
}

// Settings of each shipped plug-in that differ from its defaults.
inline nlohmann::json crop_settings(int x, int y, int w, int h) {
  return {{"Top_Left_x", x}, {"Top_Left_y", y}, {"Crop_Dim_x", w}, {"Crop_Dim_y", h}};
}
inline nlohmann::json chroma_settings(unsigned r, unsigned g, unsigned b, unsigned tolerance) {
  return {{"lower_color", {{"R", r}, {"G", g}, {"B", b}}}, {"tolerance", tolerance}};
}
inline nlohmann::json entry(const std::string& name, nlohmann::json settings) {
  return {{"flt_name", name}, {"flt_data", std::move(settings)}};
}
inline nlohmann::json chain_of(std::vector<nlohmann::json> entries) {
  nlohmann::json chain{{"ID", "Video Filters"}};
  for (auto& e : entries) {
    chain["filters"].push_back(std::move(e));
  }
  return chain;
}
inline nlohmann::json three_filter_chain() {
  return chain_of({entry(chroma, chroma_settings(10, 200, 30, 55)), entry(crop_1, crop_settings(2, 3, 40, 30)),
                   entry(crop_2, crop_settings(5, 6, 20, 10))});
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
public:
  ScratchFolder() {
    static int counter = 0;
    path = std::filesystem::temp_directory_path() /
           ("kelvo_filters_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
    std::filesystem::create_directories(path);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string str() const { return path.generic_string(); }

  std::filesystem::path path;
};

// A file dialog that keeps each request and answers when told, on another thread as the real one does.
class ScriptedDialog {
public:
  FilterFileServices services(std::filesystem::path default_dir = "/tmp/kelvo default") {
    FilterFileServices s;
    s.get_default_dir = [default_dir] { return default_dir; };
    s.select_file = [this](const ui::FileSelectCreateInfo& request,
                           const std::function<void(ui::FileRetInfo &&)>& on_chosen) {
      requests.push_back(request);
      answer = on_chosen;
      return true;
    };
    return s;
  }
  void choose(const std::string& path) {
    std::thread([&] { answer(ui::FileRetInfo{true, "OK", path}); }).join();
  }

  std::vector<ui::FileSelectCreateInfo> requests;
  std::function<void(ui::FileRetInfo&&)> answer;
};

// Scene objects that play `player` through a video-player component; needs a renderer in the backend slot.
inline std::shared_ptr<engine::IGameObject> video_object(engine::Scene& scene, const std::string& name,
                                                         const std::shared_ptr<media::IMediaPlayer>& player,
                                                         const std::shared_ptr<engine::IGameObject>& parent = {}) {
  auto object = scene.create_obj_named(name);
  object->add_component(std::make_shared<engine::VideoPlayerComponent>(player));
  scene.add_obj(object, parent);
  return object;
}

} // namespace ostrel::kelvo::test
