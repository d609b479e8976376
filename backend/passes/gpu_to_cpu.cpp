#include "backend/passes/gpu_to_cpu.h"

#include <utility>

#include "backend/device/device.h"
#include "backend/device/device_context.h"
#include "backend/device/excpt.h"
#include "backend/device/map_at.h"

namespace ostrel::backend::tex_utils {

GpuToCpu::GpuToCpu(Device& device) : device_(device), copy_pass_(device) {}

std::future<GpuToCpu::Images> GpuToCpu::read_job(const ImageView& view) {
  const std::shared_ptr<IDeviceContext<1>> context = device_.create_deferred_context();
  context->begin();
  std::future<Images> images = context->read_image_view(view);
  context->end();
  // The image future completes once the submitted work has run.
  context->submit();
  return images;
}

void GpuToCpu::schedule_transfer(const std::shared_ptr<Texture>& texture, const utils::ImgSize& size,
                                 std::uint32_t index) {
  const ImageView& view = vector_at(texture->views, index);
  if (view.meta.size == size) {
    jobs_.push_back(read_job(view));
    return;
  }
  // The copy is queued on the device before its read, which the device runs after it: the rescaled picture is
  // read in this call, not a frame later.
  copy_pass_.copy_resized(texture, size);
  if (const std::shared_ptr<Texture> rescaled = copy_pass_.target()) {
    jobs_.push_back(read_job(vector_at(rescaled->views, index)));
  }
}

GpuToCpu::Images GpuToCpu::fetch() {
  if (jobs_.empty()) {
    return {};
  }
  std::future<Images> job = std::move(jobs_.front());
  jobs_.pop_front();
  if (!job.valid()) {
    throw excpt::InvalidFlowError("Texture not Scheduled for CPU Transfer");
  }
  return job.get();
}

std::deque<std::future<GpuToCpu::Images>> GpuToCpu::take_reads() { return std::exchange(jobs_, {}); }

} // namespace ostrel::backend::tex_utils
