#pragma once
// Reads rendered textures back into CPU images without stalling the render
// thread: each call queues an asynchronous read, and the caller collects
// finished reads later, oldest first. A texture of another size than asked
// for is first rescaled on the GPU; the read of the rescaled copy is queued
// at the next call.
//
// Thread rules: the render thread only; no lock. Reads are recorded on the
// device's job pool and joined only in `fetch`, which maps the copy (waiting
// for the GPU to have run it).
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "base/image.h"
#include "backend/passes/texture_copy_pass.h"

namespace ostrel::backend {

class Device;
class Texture;
struct ImageView;

namespace tex_utils {

class GpuToCpu {
public:
  using Images = std::vector<std::unique_ptr<utils::Image>>;

  explicit GpuToCpu(Device& device);
  // Drops queued reads without waiting for them.
  ~GpuToCpu() = default;
  GpuToCpu(const GpuToCpu&) = delete;
  GpuToCpu& operator=(const GpuToCpu&) = delete;

  // Queues the read of view `index` of `texture` when it has `size`; else
  // rescales view 0 to `size` and queues that read at the next call. First
  // queues the read of the previous call's rescaled copy, if any. An index
  // beyond the views: std::out_of_range "invalid vector subscript", nothing
  // queued.
  void schedule_transfer(const std::shared_ptr<Texture>& texture, const utils::ImgSize& size, std::uint32_t index);
  // The images of the oldest read (waiting for it), empty when none is
  // queued. A job without a result: excpt::InvalidFlowError "Texture not
  // Scheduled for CPU Transfer".
  Images fetch();

private:
  std::future<Images> read_job(const ImageView& view);

  Device& device_;
  TextureCopyPass copy_pass_;
  std::function<void()> pending_reschedule_;
  std::deque<std::future<Images>> jobs_;
  bool reschedule_pending_ = false;
};

} // namespace tex_utils
} // namespace ostrel::backend
