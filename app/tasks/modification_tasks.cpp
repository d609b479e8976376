#include "app/tasks/modification_tasks.h"

#include "app/media_assets/creators/file_sink_creator.h"
#include "app/tasks/creation_tasks.h"
#include "app/workspace/model/app_backend.h"
#include "base/logger.h"
#include "capture/pipe_filter_outputs.h"
#include "engine/pipe_component.h"

namespace ostrel::kelvo {
namespace {

auto log() { return utils::get_logger(); }

} // namespace

std::string file_sink_description(std::string_view name, const media::VideoInfo& video,
                                  const std::vector<media::AudioInfo>& audio) {
  return FileSinkCreator::write_config({std::string(name), video, audio}, name);
}

bool ModificationTasks::create_file_sink(const std::shared_ptr<engine::PipeComponent>& pipe, std::string_view name,
                                         const media::VideoInfo& video, const std::vector<media::AudioInfo>& audio,
                                         bool start) {
  if (!pipe) {
    return false;
  }
  assets::AssetsManager& assets = backend_->get_assets_manager();
  ISinkCreator* creator = nullptr;
  for (const auto& candidate : assets.get_sink_creators()) {
    if (candidate->get_name() == "File Sink") {
      creator = candidate.get();
      break;
    }
  }
  if (!creator) {
    return false;
  }
  // Written as it stands: nothing is formatted into it.
  log()->debug(std::string_view("File Sink Create {}"));
  const std::string description = file_sink_description(name, video, audio);
  if (!creator->owns(description)) {
    log()->warn("File Sink Config Not Valid in Create PopUp");
    return false;
  }
  auto made = creator->create(description, name, {});
  if (!made.ok) {
    // The creator says why (a size or rate no recording can have, say); without this line the refusal is silent.
    log()->error("File Sink Not Created {}: {}", name, made.error);
    return false;
  }
  assets.get_media_sinks().add(creator->get_name(), made.value);
  auto streamer = assets.get_streamer_store().add_streamer(name, made.value.sink);
  if (!streamer) {
    return false;
  }
  auto filter = std::make_unique<RecordFilter>(streamer, win::WriterInfo{std::string(name), video, audio});
  RecordFilter* added = filter.get();
  pipe->add_filter(std::move(filter));
  if (start) {
    added->start(task_error_report(ui_base_));
  }
  return true;
}

bool ModificationTasks::create_file_sink_on_selected(std::string_view name, const media::VideoInfo& video,
                                                     const std::vector<media::AudioInfo>& audio, bool start) {
  auto pipe = selected_pipe();
  return pipe && create_file_sink(pipe, name, video, audio, start);
}

void ModificationTasks::add_ext_window_filter(const std::shared_ptr<engine::PipeComponent>& pipe,
                                              const utils::ImgSize& size, bool start) {
  if (!pipe) {
    return;
  }
  log()->debug("Ext Window Filter");
  // A window closed before opens again at the size now asked, in the same place of the chain.
  for (backend::Filter* present : pipe->get_filters()) {
    if (auto* window = dynamic_cast<ExtWindowFilter*>(present); window && !window->is_running()) {
      window->set_window_size(size);
      if (start) {
        window->start();
      }
      return;
    }
  }
  auto filter = make_ext_window_filter(size);
  // The window's task ends on its own thread; the box is pushed on the
  // user-interface thread, and only while the pop-up queue lives.
  filter->sink().set_failure_report(task_error_report(ui_base_));
  ExtWindowFilter* added = filter.get();
  pipe->add_filter(std::move(filter));
  if (start) {
    added->start();
  }
}

void ModificationTasks::add_ext_window_filter_on_selected(const utils::ImgSize& size, bool start) {
  if (auto pipe = selected_pipe()) {
    add_ext_window_filter(pipe, size, start);
  }
}

std::shared_ptr<engine::PipeComponent> ModificationTasks::selected_pipe() const {
  auto selected = backend_->get_selected_object();
  return selected ? selected->get_component<engine::PipeComponent>() : nullptr;
}

} // namespace ostrel::kelvo
