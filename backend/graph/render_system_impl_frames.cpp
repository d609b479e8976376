#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>

#include "backend/device/device.h"
#include "backend/device/device_context.h"
#include "backend/device/logger.h"
#include "backend/device/surface_context.h"
#include "backend/graph/cam_render_container.h"
#include "backend/graph/pipe_filter_pass.h"
#include "backend/graph/render_system_impl.h"
#include "backend/graph/screen_renderer.h"
#include "frames/media_interfaces.h"

namespace ostrel::backend {

namespace {

std::int64_t steady_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// More due video frames than this in one frame would mean a source that never runs dry.
constexpr int kMostFramesTaken = 64;

const char* stage_name(int stage) {
  static const char* const names[] = {"Video Player", "Screen", "Pipe", "Camera"};
  return names[stage];
}

// Clears the frame's draw commands however the frame ends, so they never pile up across frames.
class ClearOnExit {
public:
  explicit ClearOnExit(MatCommandList& commands) : commands_(commands) {}
  ClearOnExit(const ClearOnExit&) = delete;
  ClearOnExit& operator=(const ClearOnExit&) = delete;
  ~ClearOnExit() { commands_.clear(); }

private:
  MatCommandList& commands_;
};

// The frames still in flight draw from the same texture, and their command lists run later, on the job thread:
// written at once, a picture drawn for an earlier frame would show this frame's video frame, ahead of its time
// and of the sound by up to the frames in flight. The upload is queued behind them instead.
void upload_in_order(Device& device, const std::shared_ptr<Texture>& texture, media::VideoFrame frame) {
  const auto held = std::make_shared<media::VideoFrame>(std::move(frame));
  const std::shared_ptr<IDeviceContext<1>> order = device.create_deferred_context();
  order->begin();
  order->end();
  order->submit_with_callback([&device, texture, held] {
    try {
      device.create_immediate_context()->update_texture(texture, *held->payload);
    } catch (const std::exception& e) {
      static std::atomic<std::uint64_t> failed{0};
      if (failed++ == 0) {
        get_logger()->error("Video Player Upload Failed: {} (repeats counted)", e.what());
      }
    }
  });
}

} // namespace

void RenderSystemImpl::submit_render() {
  // As a swap chain does: frame N is recorded only once frame N - 2 has left the GPU, so no more
  // than two frames ever queue behind it and what they hold is given back at the same pace.
  while (frames_in_flight_.size() >= kMaxFramesInFlight) {
    device.wait_frame(frames_in_flight_.front());
    frames_in_flight_.pop_front();
  }
  {
    const ClearOnExit clear_commands(frame_commands);
    // What the cameras draw in this frame shows the scene as it is now, its video frames included.
    taken_at_ = steady_us();
    upload_video_frames();
    // Each stage takes what the one before it finished in this frame, so that the editor's own window shows the
    // picture the outputs take in the same frame: the pipes that take a camera's picture (and feed the outputs),
    // the texture screens they fill, the pipes that draw over such textures (the user interface), then the
    // windows, presented last.
    process_pipes(true);
    render_screens(false);
    // The user interface reads the input its window's pump queued, and the windows pump only after they present:
    // pumped here too, it reads what came since the last frame, and a click read late still lands at the time it
    // was made rather than a frame after it.
    pump_window_events();
    process_pipes(false);
    render_screens(true);
    build_cameras();
  }
  frames_in_flight_.push_back(device.end_frame());
}

void RenderSystemImpl::wait_submitted() {
  if (!frames_in_flight_.empty()) {
    device.wait_frame(frames_in_flight_.back());
  }
  frames_in_flight_.clear();
}

void RenderSystemImpl::guarded(Stage stage, std::uint32_t id, const std::function<void()>& work) {
  const std::pair<Stage, std::uint32_t> key{stage, id};
  try {
    work();
    failing_.erase(key);
    return;
  } catch (const std::exception& error) {
    ++failed_stages_;
    if (failing_.insert(key).second) {
      get_logger()->error("{} {} Skipped in Frame: {}", stage_name(static_cast<int>(stage)), id, error.what());
    }
  } catch (...) {
    ++failed_stages_;
    if (failing_.insert(key).second) {
      get_logger()->error("{} {} Skipped in Frame", stage_name(static_cast<int>(stage)), id);
    }
  }
}

void RenderSystemImpl::upload_video_frames() {
  for (auto& [id, player] : video_players.records) {
    guarded(Stage::upload, id, [&player = player] {
      if (!player.get_texture_update()) {
        return;
      }
      const std::shared_ptr<media::IMediaPlayer> media = player.get_media_player();
      if (!media || media->video_source_count() < 1) {
        return;
      }
      media::IVideoSource* const source = media->get_video_source(0);
      if (source == nullptr) {
        return;
      }
      // Every due frame is taken and the newest drawn: at a frame rate below the clip's, drawing one a frame
      // would show ever older pictures while the clip's sound goes on at its time.
      std::optional<media::VideoFrame> frame;
      for (int k = 0; k < kMostFramesTaken; ++k) {
        std::optional<media::VideoFrame> next = source->read_frame();
        if (!next) {
          break;
        }
        if (next->payload.get() != nullptr) {
          frame = std::move(next);
        }
      }
      if (!frame) {
        return;
      }
      const VideoUploadTarget& target = player.upload_target();
      if (target.texture && target.device != nullptr) {
        upload_in_order(*target.device, target.texture, std::move(*frame));
      }
    });
  }
}

void RenderSystemImpl::render_screens(bool windows) {
  for (const ScreenEntry& entry : screen_renderers) {
    if ((entry.screen->kind != 0) != windows) {
      continue;
    }
    const std::uint32_t screen_id = entry.screen->id;
    const std::function<std::shared_ptr<PipeFilterPass>()> pipe_pass_for_screen = [this, screen_id] {
      for (const PipeEntry& pipe : pipe_passes) {
        if (pipe.pipe->get_screen_id() == screen_id) {
          return pipe.pass;
        }
      }
      get_logger()->debug("No Pipe For Screen {}", screen_id);
      return std::shared_ptr<PipeFilterPass>();
    };
    guarded(Stage::screen, screen_id, [&] { entry.renderer->render(pipe_pass_for_screen); });
  }
}

void RenderSystemImpl::pump_window_events() {
  for (const ScreenEntry& entry : screen_renderers) {
    if (entry.screen->kind != 0 && entry.renderer->pumps_events()) {
      guarded(Stage::screen, entry.screen->id, [] { backend::poll_events(); });
      return;
    }
  }
}

void RenderSystemImpl::process_pipes(bool camera_pictures) {
  const PipeFilterPass::CameraLookup camera_container_for = [this](std::uint32_t camera_id) {
    for (const auto& container : camera_containers) {
      if (container->camera.record->id == camera_id) {
        return container;
      }
    }
    return std::shared_ptr<CamRenderContainer>();
  };
  for (const PipeEntry& entry : pipe_passes) {
    if (entry.pass->needs_camera_picture() != camera_pictures) {
      continue;
    }
    guarded(Stage::pipe, entry.pipe->id, [&] {
      // Screen ids start at 1, so an unbound pipe (0) finds no screen either.
      const auto screen = screens.find(entry.pipe->get_screen_id());
      if (screen) {
        entry.pass->process(camera_container_for, screen->get());
      }
    });
  }
}

bool RenderSystemImpl::picture_unseen(std::uint32_t camera_id) const {
  // A camera no pipe takes stays drawn: its picture is there for whoever reads it.
  bool piped = false;
  for (const PipeEntry& entry : pipe_passes) {
    if (entry.pipe->get_camera_id() == camera_id) {
      if (entry.pass->needs_camera_picture()) {
        return false;
      }
      piped = true;
    }
  }
  return piped;
}

std::optional<utils::ImgSize> RenderSystemImpl::largest_shown(std::uint32_t camera_id) {
  std::optional<utils::ImgSize> largest;
  for (const PipeEntry& entry : pipe_passes) {
    if (entry.pipe->get_camera_id() != camera_id || !entry.pass->needs_camera_picture()) {
      continue;
    }
    const auto screen = screens.find(entry.pipe->get_screen_id());
    if (!screen || entry.pass->needs_camera_size()) {
      return std::nullopt;
    }
    const Screen& shown = screen->get();
    if (shown.width < 2.0f || shown.height < 2.0f) {
      return std::nullopt;
    }
    const utils::ImgSize size{static_cast<std::uint64_t>(shown.width), static_cast<std::uint64_t>(shown.height)};
    largest = larger_each_way(larger_each_way(largest, size), entry.pass->picture_size());
  }
  return largest;
}

std::optional<utils::ImgSize> RenderSystemImpl::shown_size(std::uint32_t camera_id) {
  std::optional<utils::ImgSize> shown;
  for (const PipeEntry& entry : pipe_passes) {
    if (entry.pipe->get_camera_id() != camera_id || !entry.pass->needs_camera_picture()) {
      continue;
    }
    const auto screen = screens.find(entry.pipe->get_screen_id());
    if (!screen || screen->get().width < 1.0f || screen->get().height < 1.0f) {
      continue;
    }
    const utils::ImgSize size{static_cast<std::uint64_t>(screen->get().width),
                              static_cast<std::uint64_t>(screen->get().height)};
    if (!shown || size.width * size.height > shown->width * shown->height) {
      shown = size;
    }
  }
  return shown;
}

void RenderSystemImpl::build_cameras() {
  const std::shared_ptr<CommandList> commands = frame_commands.merge();
  const std::shared_ptr<Texture> environment = env_box ? env_box->texture : nullptr;
  for (const auto& container : camera_containers) {
    guarded(Stage::camera, container->camera.record->id, [&] {
      if (picture_unseen(container->camera.record->id)) {
        container->passes->drop_picture();
        return;
      }
      const std::uint32_t id = container->camera.record->id;
      container->build_passes(commands, environment, largest_shown(id), shown_size(id));
      container->shown_at = taken_at_;
    });
  }
}

} // namespace ostrel::backend
