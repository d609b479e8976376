#pragma once
// Reads rendered textures back into CPU images without stalling the render
// thread: each call queues an asynchronous read, and the caller collects
// finished reads later, oldest first. A texture of another size than asked
// for is first rescaled on the GPU; the read of the rescaled copy is queued
// behind the copy in the same call (the device runs its jobs in the order
// they are queued).
//
// Thread rules: the render thread only; no lock. Reads are recorded on the
// device's job pool and joined only in `fetch`, which maps the copy (waiting
// for the GPU to have run it), or by whoever takes them with `take_reads`.
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "backend/passes/texture_copy_pass.h"
#include "base/image.h"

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
  // rescales view 0 to `size` and queues the read of that copy. An index
  // beyond the views: std::out_of_range "invalid vector subscript", nothing
  // queued.
  void schedule_transfer(const std::shared_ptr<Texture>& texture, const utils::ImgSize& size, std::uint32_t index);
  // The images of the oldest read (waiting for it), empty when none is
  // queued. A job without a result: excpt::InvalidFlowError "Texture not
  // Scheduled for CPU Transfer".
  Images fetch();
  // The queued reads, oldest first, handed over without waiting: each
  // future's images come once the GPU has run the read.
  std::deque<std::future<Images>> take_reads();

private:
  std::future<Images> read_job(const ImageView& view);

  Device& device_;
  TextureCopyPass copy_pass_;
  std::deque<std::future<Images>> jobs_;
};

} // namespace tex_utils
} // namespace ostrel::backend
