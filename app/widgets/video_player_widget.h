#pragma once
// The "Video Player" widget: lists the scene's video objects (objects with a video-player component), plays,
// pauses and stops the selected one, switches its texture sampling between crisp and smooth ("Clear Text on
// Transparent"), and edits its video filter chain: add, tune, switch off and remove plug-in filters, load and
// save presets of all chains, import and export the chain as a file. Its first block, the video source import,
// is given by whoever builds the widget set and run through a callback.
//
// Thread rules: user-interface thread, inside the ImGui frame. `mutex_` guards every field but the import
// block; `set_filter_creator` takes it only to swap the panel list.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/plugin_host/flt_creator.h"
#include "app/ui/filter_file_popups.h"
#include "app/ui/filter_preset_popups.h"
#include "app/ui/ui_event.h"
#include "app/ui/widget_window.h"
#include "app/widgets/video_filter_rows.h"
#include "backend/device/resource_descs.h"
#include "engine/scene.h"

namespace ostrel::kelvo {

// What the widget needs of the back end.
class IVideoPlayerTasks {
public:
  virtual ~IVideoPlayerTasks() = default;
  // The scene whose video objects are listed; null while there is none.
  virtual engine::Scene* get_scene() = 0;
  // The open workspace's user-interface folder ("tool_ui"), where presets live; empty when none is open.
  virtual std::optional<std::filesystem::path> get_workspace_paths() = 0;
  // The sampler bound to the diffuse texture of the object's first material, made for it when the material
  // has none; empty when the object has no such material or texture, or no sampler could be made.
  virtual std::optional<backend::SamplerDesc> get_text_sampler(const engine::IGameObject& object) = 0;
  virtual void set_text_sampler(const engine::IGameObject& object, const backend::SamplerDesc& desc) = 0;
  // The file dialog and default folder for the filter-file pop-ups.
  virtual FilterFileServices file_services() = 0;
};

// Every object of `objects` and their children, depth first (an object before its children) that has a
// video-player component, each once.
void collect_video_objects(const std::vector<std::shared_ptr<engine::IGameObject>>& objects, VideoObjects& out);

class VideoPlayerUI : public WidgetInterface {
public:
  explicit VideoPlayerUI(std::string_view name);

  void set_tasks(std::shared_ptr<IVideoPlayerTasks> tasks) { tasks_ = std::move(tasks); }
  // Runs first in every frame's body (the video source import block).
  void set_import_block(std::function<void()> block) { import_block_ = std::move(block); }
  // Stores the creator and takes one settings panel per filter plug-in from it.
  void set_filter_creator(std::shared_ptr<vid::IFltCreator> creator);

  // As drawn in the last frame.
  VideoObjects video_objects() const;
  std::int32_t selected() const;

protected:
  void run_widgets() override;

private:
  void draw_player_controls();
  // The body after the list, for the selected object's video source.
  void draw_source(const std::shared_ptr<engine::IGameObject>& object, media::IVideoSource& source,
                   const std::shared_ptr<media::IMediaPlayer>& player);
  void draw_text_sampling(const engine::IGameObject& object);
  void report(const std::string& problem);

  mutable std::mutex mutex_;
  VideoObjects video_objects_;
  std::int32_t selected_ = 0;
  bool edit_filters_ = false;
  FilterUIs filter_uis_;
  std::uint32_t frame_counter_ = 0;
  std::shared_ptr<vid::IFltCreator> creator_;
  std::shared_ptr<UIEventFuture<nlohmann::json>> pending_import_;
  std::shared_ptr<IVideoPlayerTasks> tasks_;
  std::function<void()> import_block_;
};

} // namespace ostrel::kelvo
