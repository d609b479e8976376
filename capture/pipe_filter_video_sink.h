#pragma once
// Pipe filters that leave the picture as it is and, on the way, read the
// pipe's first colour texture back and push it into a video sink at the
// filter's output size. The read-back is pipelined one frame deep: the first
// processed frame pushes nothing, every later one the picture of the frame
// before.
//
// Thread rules: process runs on the rendering thread, and the relay and its
// reader are used only there.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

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
  // Pushes the picture read at the previous call, then schedules the read of
  // `texture` at the output size. Each picture carries the `shown_at` of
  // the call that scheduled its read. A picture of another shape (`shape`,
  // else the texture's) is read fitted without stretching and pushed centred
  // on black at the output size.
  void write(const std::shared_ptr<Texture>& texture, IFilterCommon& common, std::int64_t shown_at = 0,
             const std::optional<utils::ImgSize>& shape = std::nullopt);
  // Later reads are fitted to `size`; a read still queued at an older size is pushed centred when it fits,
  // else dropped.
  void set_size(const utils::ImgSize& size) { size_ = size; }

private:
  media::IVideoSink* sink_;
  utils::ImgSize size_;
  media::VideoFramePool pool_;
  std::unique_ptr<tex_utils::GpuToCpu> reader_;
  std::deque<std::int64_t> shown_at_; // of the reads queued, oldest first
};

class VideoWriteSink : public IVideoSinkFilter {
public:
  VideoWriteSink(media::IVideoSink* sink, const utils::ImgSize& size);
  ~VideoWriteSink() override;
  // Without init: std::logic_error, nothing read.
  void write_target(const std::shared_ptr<Texture>& texture, std::int64_t shown_at = 0) override;

protected:
  // Pictures from the next write on are fitted to `size` (at least 1 x 1).
  void set_output_size(const utils::ImgSize& size);

private:
  std::unique_ptr<VideoWriteRelay> relay_;
};

} // namespace ostrel::backend
