/*
 * Feeds pictures to two outputs through the relay of VideoWriteSink: a window sink owned by its
 * filter, and the video sink of a streamer kept alive by the recorder. The relay's thread pushes
 * into those sinks, so both destructors close it before letting go of them. A recording opens on a
 * thread of its own, and a stop arriving meanwhile is left to that thread through two flags
 * changed under one mutex.
 */
#include "capture/pipe_filter_outputs.h"

#include "base/logger.h"
#include "platform/sys/thread_name.h"

namespace ostrel::kelvo {

namespace {
media::IVideoSink* first_video_sink(const std::shared_ptr<media::IMediaStreamer>& streamer) {
  if (!streamer) {
    throw std::invalid_argument("Video Recorder needs a streamer");
  }
  return streamer->get_video_sink();
}
} // namespace

ExtWindowFilter::ExtWindowFilter(std::unique_ptr<ExtWindowSink> sink, const utils::ImgSize& size)
    : VideoWriteSink(sink.get(), size), IPipeFilter("Window Ext Filter"), sink_(std::move(sink)) {}

ExtWindowFilter::~ExtWindowFilter() {
  // The relay's thread pushes into the sink: it ends first.
  close_relay();
  sink_.reset();
}

void ExtWindowFilter::write_target(const std::shared_ptr<backend::Texture>& texture, std::int64_t shown_at) {
  // Checked for each picture, since the window may be resized at any time. In a 1000 x 1000 area a
  // 1920 x 1080 picture is read at 1000 x 563 and centred 218 rows down.
  if (const utils::ImgSize area = sink_->shown_size(); !(area == output_size())) {
    set_output_size(area);
  }
  VideoWriteSink::write_target(texture, shown_at);
}

std::unique_ptr<ExtWindowFilter> make_ext_window_filter(const utils::ImgSize& size) {
  auto sink = std::make_unique<ExtWindowSink>("Presentation Window", size);
  sink->set_copy_frames(false);
  return std::make_unique<ExtWindowFilter>(std::move(sink), size);
}

RecordFilter::RecordFilter(const std::shared_ptr<media::IMediaStreamer>& streamer, const win::WriterInfo& info)
    : VideoWriteSink(first_video_sink(streamer), info.video.size), IPipeFilter("Video Recorder"), held_(streamer),
      recording_(std::make_pair(info, std::weak_ptr<media::IMediaStreamer>(streamer))) {}

RecordFilter::~RecordFilter() {
  // The relay's thread pushes into the streamer held here: it ends first.
  close_relay();
  if (starter_.joinable()) {
    starter_.join();
  }
}

void RecordFilter::start(Report report) {
  {
    std::lock_guard lock(mutex_);
    if (opening_) {
      return;
    }
    opening_ = true;
    stop_requested_ = false;
  }
  // The earlier thread has cleared `opening_` as its last step, so this wait is short; assigning
  // over a joinable thread would end the process.
  if (starter_.joinable()) {
    starter_.join();
  }
  // A recording that fails later (its server goes away) is reported the same way.
  held_->set_failure_handler(report);
  if (const auto silent = missing_sound(); silent && report) {
    utils::get_logger()->warn(*silent);
    report(*silent);
  }
  starter_ = std::thread([this, report = std::move(report)] {
    platform::set_current_thread_name("record start");
    try {
      held_->play();
    } catch (const std::exception& e) {
      utils::get_logger()->error("Video Recorder Not Started: {}", e.what());
      if (report) {
        report(e.what());
      }
    }
    std::unique_lock lock(mutex_);
    // The lock is free while the streamer stops, so another stop may set the flag again, hence the
    // loop. `opening_` is cleared under the lock of the last check, so no request is lost.
    while (stop_requested_) {
      stop_requested_ = false;
      lock.unlock();
      held_->stop();
      lock.lock();
    }
    opening_ = false;
  });
}

std::optional<std::string> RecordFilter::missing_sound() const {
  if (held_->audio_sink_count() == 0 || held_->get_audio_sink(0)->get_buffer()) {
    return std::nullopt;
  }
  std::string why = "no sound mix runs in the editor";
  // At 44100 Hz, for example, the rate is given as the reason instead.
  if (const auto& audio = recording_->first.audio; !audio.empty() && audio.front().sample_rate != 48000) {
    why = "its sound is set to " + std::to_string(audio.front().sample_rate) +
          " Hz, and the players' sound is recorded at 48000 Hz only";
  }
  return "This recording has no sound: " + why + ". The pictures are recorded.";
}

void RecordFilter::stop() {
  {
    std::lock_guard lock(mutex_);
    if (opening_) {
      stop_requested_ = true;
      return;
    }
  }
  held_->stop();
}

} // namespace ostrel::kelvo
