#include "app/tasks/presentation_tasks.h"

#include <algorithm>
#include <optional>

#include "app/media_assets/creators/file_sink_creator.h"
#include "app/tasks/creation_tasks.h"
#include "app/workspace/model/app_backend.h"
#include "base/logger.h"
#include "capture/pipe_filter_outputs.h"
#include "engine/pipe_component.h"

namespace ostrel::kelvo {
namespace {

auto log() { return utils::get_logger(); }

template <class T> T* first_filter_of(engine::PipeComponent& pipe) {
  for (backend::Filter* filter : pipe.get_filters()) {
    if (auto* found = dynamic_cast<T*>(filter)) {
      return found;
    }
  }
  return nullptr;
}

// The first recording filter whose streamer is still there and, with it, `wanted`.
template <class Wanted> RecordFilter* recording_filter(engine::PipeComponent& pipe, Wanted wanted) {
  for (backend::Filter* filter : pipe.get_filters()) {
    auto* recorder = dynamic_cast<RecordFilter*>(filter);
    if (!recorder || !recorder->recording()) {
      continue;
    }
    if (auto streamer = recorder->recording()->second.lock(); streamer && wanted(*recorder, *streamer)) {
      return recorder;
    }
  }
  return nullptr;
}

// The last file recording the registry holds that no recording filter of `pipe` writes: what a loaded show
// recorded to, and how. A record whose description does not read is passed by.
std::optional<RecordingSetup> show_recording(MediaAssets& assets, engine::PipeComponent& pipe) {
  std::vector<std::string> in_use;
  for (backend::Filter* filter : pipe.get_filters()) {
    if (auto* recorder = dynamic_cast<RecordFilter*>(filter); recorder && recorder->recording()) {
      in_use.push_back(recorder->recording()->first.path);
    }
  }
  const auto records = assets.sinks().get(FileSinkCreator().get_name());
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    const std::size_t line = it->config.find('\n');
    if (line == std::string::npos) {
      continue;
    }
    try {
      const FileSinkSettings settings =
          FileSinkCreator::read_settings(nlohmann::json::parse(it->config.substr(line + 1)));
      if (std::find(in_use.begin(), in_use.end(), settings.url) == in_use.end()) {
        return RecordingSetup{settings.url, settings.video, settings.audio};
      }
    } catch (const std::exception& e) {
      log()->warn("Recording {} of the show not read: {}", it->name, e.what());
    }
  }
  return std::nullopt;
}

// One still opening counts as running: it is stopped as soon as it has opened.
bool running_or_opening(RecordFilter& filter, media::IMediaStreamer& streamer) {
  return filter.opening() || !streamer.is_stopped();
}

} // namespace

std::shared_ptr<engine::PipeComponent> PresentationTasks::editor_pipe() const {
  const auto pipe = backend_->get_editor_objects().pipe;
  return pipe ? pipe->get_component<engine::PipeComponent>() : nullptr;
}

void PresentationTasks::start_virtual_camera() { log()->debug("Start Virtual Camera Not Implemented"); }

void PresentationTasks::stop_virtual_camera() { log()->debug("Stop Virtual Camera Not Implemented"); }

void PresentationTasks::start_present_to_window() {
  log()->info("Start Present to Window");
  auto pipe = editor_pipe();
  if (!pipe) {
    return;
  }
  if (auto* window = first_filter_of<ExtWindowFilter>(*pipe); window && window->is_running()) {
    return;
  }
  // The size is asked at every opening: the screen it goes to may have changed since the last.
  queue_task_popup(ui_base_, [&pipe](IContextBase& base) -> std::unique_ptr<IPopUp> {
    const auto& make = base.task_popups().ext_window;
    return make ? make(pipe, true) : nullptr;
  });
}

void PresentationTasks::stop_present_to_window() {
  log()->info("Stop Presnt to Window Implemented");
  auto pipe = editor_pipe();
  if (auto* window = pipe ? first_filter_of<ExtWindowFilter>(*pipe) : nullptr) {
    window->stop();
  }
}

void PresentationTasks::start_recording() {
  log()->info("Start Recording");
  auto pipe = editor_pipe();
  if (!pipe) {
    return;
  }
  if (auto* idle = recording_filter(*pipe, [](RecordFilter&, media::IMediaStreamer& s) { return !s.is_playing(); })) {
    idle->start(task_error_report(ui_base_));
    return;
  }
  // A loaded show's recording comes back as it was set up: the pop-up opens with its destination and settings.
  const std::optional<RecordingSetup> setup = show_recording(backend_->get_media_assets(), *pipe);
  queue_task_popup(ui_base_, [&pipe, &setup](IContextBase& base) -> std::unique_ptr<IPopUp> {
    const auto& make = base.task_popups().recording;
    return make ? make(pipe, true, setup) : nullptr;
  });
}

void PresentationTasks::stop_recording() {
  log()->info("Stop Recording");
  auto pipe = editor_pipe();
  if (auto* running = pipe ? recording_filter(*pipe, running_or_opening) : nullptr) {
    running->stop();
  }
}

bool PresentationTasks::is_active() {
  const auto pipe = editor_pipe();
  return pipe && recording_filter(*pipe, running_or_opening) != nullptr;
}

} // namespace ostrel::kelvo
