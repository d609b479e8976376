#pragma once
// The two output filters of a pipe: the presentation window's filter, which
// owns its window sink, and the recorder, which feeds a streamer's video sink.
// The pipe panel knows both by their name.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "capture/ext_window_sink.h"
#include "capture/mp4_url_sink.h"
#include "capture/pipe_filter_video_sink.h"

namespace ostrel::kelvo {

class IPipeFilter {
public:
  explicit IPipeFilter(std::string filter_name) : name(std::move(filter_name)) {}
  virtual ~IPipeFilter() = default;
  std::string name;
};

class ExtWindowFilter : public backend::VideoWriteSink, public IPipeFilter {
public:
  ExtWindowFilter(std::unique_ptr<ExtWindowSink> sink, const utils::ImgSize& size);
  // The window sink goes first: it waits for its window task.
  ~ExtWindowFilter() override;

  // Opens the window once; a second call while it runs does nothing.
  void start() { sink_->record(); }
  // The size the next start opens the window at.
  void set_window_size(const utils::ImgSize& size) { sink_->set_size(size); }
  // Fits the picture to the window's drawing area as it is now, with black bars, so that it is drawn
  // into the window unstretched.
  void write_target(const std::shared_ptr<backend::Texture>& texture, std::int64_t shown_at = 0) override;
  void stop() { sink_->stop(); }
  bool is_running() { return sink_->is_playing(); }
  ExtWindowSink& sink() { return *sink_; }

private:
  std::unique_ptr<ExtWindowSink> sink_;
};

// "Presentation Window" of `size`, its frames handed over without a copy.
std::unique_ptr<ExtWindowFilter> make_ext_window_filter(const utils::ImgSize& size);

class RecordFilter : public backend::VideoWriteSink, public IPipeFilter {
public:
  // Feeds `streamer`'s first video sink at the recording's size; a streamer
  // without one: std::out_of_range. The streamer is kept alive with the
  // filter, since the relay points into it.
  RecordFilter(const std::shared_ptr<media::IMediaStreamer>& streamer, const win::WriterInfo& info);
  // Waits for a start still running; pictures still being read back are dropped.
  ~RecordFilter() override;
  // The relay scales what it reads to the recording's size, so the camera need be drawn no larger.
  bool needs_camera_size() const override { return false; }
  std::optional<utils::ImgSize> picture_size() const override { return output_size(); }

  // Why a start failed, for the user; called on the starting thread.
  using Report = std::function<void(const std::string&)>;
  // Plays the streamer on a thread of the filter's own: opening the destination (a server slow to answer) must
  // not hold the caller. A failure to start, or of the recording later, is logged and reported once; so is a
  // recording whose sound stream gets no sound. Ignored while a start runs.
  void start(Report report);
  // True from `start` until the streamer plays or has failed to.
  bool opening() const { return opening_; }
  // Stops the streamer; during a start, right after it instead, so that the caller is not held.
  void stop();

  const std::optional<std::pair<win::WriterInfo, std::weak_ptr<media::IMediaStreamer>>>& recording() const {
    return recording_;
  }

private:
  // Why the players' sound cannot reach the recording; none when it does or the recording has no sound stream.
  std::optional<std::string> missing_sound() const;

  std::shared_ptr<media::IMediaStreamer> held_;
  std::optional<std::pair<win::WriterInfo, std::weak_ptr<media::IMediaStreamer>>> recording_;
  std::mutex mutex_; // orders `opening_` and `stop_requested_` between a start and a stop
  std::atomic<bool> opening_{false};
  bool stop_requested_ = false;
  std::thread starter_;
};

} // namespace ostrel::kelvo
