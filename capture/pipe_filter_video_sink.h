#pragma once
// Pipe filters that leave the picture as it is and, on the way, read the
// pipe's first colour texture back and push it into a video sink at the
// filter's output size. The read does not hold the rendering thread: a
// thread of the relay's own waits for it and pushes the picture as soon as
// the GPU has run it, without waiting for the next frame (a recording killed
// while frames come seldom would lose one more of them).
//
// Thread rules: process runs on the rendering thread, and the relay's reader
// is used only there; the sink is pushed into from the relay's thread, in the
// order the reads were asked for.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "backend/pass_base/filter.h"
#include "backend/passes/gpu_to_cpu.h"
#include "base/image.h"
#include "frames/media_interfaces.h"
#include "media/frame_pool.h"

namespace ostrel::backend {

class IVideoSinkFilter : public Filter {
public:
  explicit IVideoSinkFilter(const utils::ImgSize& size) : size_(size) {}
  ~IVideoSinkFilter() override;
  // Keeps the pipe's resources (the device the reader is made on).
  void init(std::unique_ptr<IFilterCommon>&& common) override;
  // The input passed on unchanged; its first colour texture, if any, written. The camera's dimension is the
  // shape the picture was projected with (the pipe passes the camera as its picture is shown), which may differ
  // from the texture's when the picture is drawn at the camera's own size; an empty one leaves the texture's.
  PassTarget process(const Camera& camera, const Screen& screen, const PassTarget& input) override;
  // `shown_at`: when the frame that drew the texture took the scene (steady microseconds, 0: not known).
  virtual void write_target(const std::shared_ptr<Texture>& texture, std::int64_t shown_at = 0) = 0;

  const utils::ImgSize& output_size() const { return size_; }

protected:
  std::unique_ptr<IFilterCommon> common_;
  utils::ImgSize size_;
  // The shape of the picture being written; none: the texture's own.
  std::optional<utils::ImgSize> shape_;
};

// The largest size of `picture`'s shape inside `output`, at least 1 x 1: the picture fitted without stretching.
utils::ImgSize fitted_size(const utils::ImgSize& picture, const utils::ImgSize& output);

// Reads textures back and pushes the pictures into a sink it does not own.
class VideoWriteRelay {
public:
  VideoWriteRelay(media::IVideoSink* sink, const utils::ImgSize& size) : sink_(sink), size_(size) {}
  // Ends the relay's thread; reads not pushed yet are dropped.
  ~VideoWriteRelay();
  VideoWriteRelay(const VideoWriteRelay&) = delete;
  VideoWriteRelay& operator=(const VideoWriteRelay&) = delete;
  // Schedules the read of `texture` at the output size; the picture is
  // pushed once read, carrying `shown_at`. A picture of another shape
  // (`shape`, else the texture's) is read fitted without stretching and
  // pushed centred on black at the output size. Waits while more than a few
  // reads are still on their way (a GPU far behind).
  void write(const std::shared_ptr<Texture>& texture, IFilterCommon& common, std::int64_t shown_at = 0,
             const std::optional<utils::ImgSize>& shape = std::nullopt);
  // Later reads are fitted to `size`; a read still on its way at an older size is pushed centred when it fits,
  // else dropped.
  void set_size(const utils::ImgSize& size);
  // Waits until every read scheduled so far has been pushed or dropped.
  void wait_pushed();
  // Ends the relay's thread (before the sink goes); later writes push nothing.
  void close();

private:
  struct Read {
    std::future<tex_utils::GpuToCpu::Images> images;
    std::int64_t shown_at = 0;
  };
  void push_reads();
  void push(utils::Image& image, std::int64_t shown_at, const utils::ImgSize& size);

  media::IVideoSink* sink_;
  std::unique_ptr<tex_utils::GpuToCpu> reader_;

  std::mutex mutex_; // guards what follows
  std::condition_variable changed_;
  utils::ImgSize size_;
  std::deque<Read> reads_; // on their way, oldest first
  bool pushing_ = false;   // the thread holds a read it has not pushed yet
  bool closing_ = false;
  media::VideoFramePool pool_; // the thread's
  std::thread thread_;
};

class VideoWriteSink : public IVideoSinkFilter {
public:
  VideoWriteSink(media::IVideoSink* sink, const utils::ImgSize& size);
  ~VideoWriteSink() override;
  // Waits until every picture read so far has reached the sink.
  void wait_pushed() { relay_->wait_pushed(); }
  // Without init: std::logic_error, nothing read.
  void write_target(const std::shared_ptr<Texture>& texture, std::int64_t shown_at = 0) override;

protected:
  // Pictures from the next write on are fitted to `size` (at least 1 x 1).
  void set_output_size(const utils::ImgSize& size);
  // Stops pushing into the sink: a filter that owns its sink calls it before the sink goes.
  void close_relay() { relay_->close(); }

private:
  std::unique_ptr<VideoWriteRelay> relay_;
};

} // namespace ostrel::backend
