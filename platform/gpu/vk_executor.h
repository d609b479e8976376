#pragma once
// The one thread that talks to the device's queue. Work is submitted in
// order and numbered; each submission runs behind a fence, and what it keeps
// alive is released once the fence has signalled. Batches queued back to back
// share one queue submission (still run in order).
// Lock: `mutex_` guards the queue of work, the counters and the retired list.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include <vulkan/vulkan.h>

#include "platform/gpu/vk_resources.h"

namespace ostrel::platform::vk {

// Recorded GPU work: one primary command buffer from a pool of its own and
// the objects it uses. Recorded by one thread; immutable once submitted.
class Batch {
public:
  explicit Batch(VulkanDevice& device);
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  VkCommandBuffer commands() const { return cmd_; }
  // Recording, in Vulkan terms; each call keeps what it uses alive with the batch.
  // Every subresource of `image` from undefined to the general layout, before anything else.
  void image_to_general(const std::shared_ptr<VulkanImage>& image);
  // Earlier writes finish before the transfers after this.
  void transfer_barrier();
  void copy_buffer(const BufferSlice& from, const std::shared_ptr<VulkanBuffer>& to, VkDeviceSize to_offset,
                   VkDeviceSize bytes);
  void copy_buffer_to_image(const BufferSlice& from, const std::shared_ptr<VulkanImage>& to,
                            const VkBufferImageCopy& region);
  // Keeps `r` alive until the batch has run, and marks it used by it.
  void keep(const std::shared_ptr<GpuResource>& r) {
    if (r && kept_.insert(r.get()).second)
      keep_.push_back(r);
  }
  void keep_slice(const BufferSlice& s) {
    if (s.owner.get() != last_slice_owner_) {
      last_slice_owner_ = s.owner.get();
      keep(s.owner);
    }
  }
  // Ends recording; called once before submission.
  void finish();
  bool finished() const { return finished_; }
  bool empty() const { return commands_recorded_ == 0; }
  void count_command() { ++commands_recorded_; }
  std::uint64_t command_count() const { return commands_recorded_; }
  const std::vector<std::shared_ptr<GpuResource>>& kept() const { return keep_; }
  bool uses(const GpuResource* r) const { return kept_.count(r) != 0; }

private:
  VkDevice device_;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer cmd_ = VK_NULL_HANDLE;
  std::vector<std::shared_ptr<GpuResource>> keep_;
  std::unordered_set<const GpuResource*> kept_;
  const GpuResource* last_slice_owner_ = nullptr;
  std::uint64_t commands_recorded_ = 0;
  bool finished_ = false;
};

class Executor {
public:
  Executor(VkDevice device, VkQueue queue);
  ~Executor();

  // Queues a finished batch; returns its number. Batches may be queued more
  // than once (a command list executed twice).
  std::uint64_t submit(std::shared_ptr<Batch> batch);
  // Queues a job that runs on the executor thread in order with the batches
  // (present); it gets the queue.
  std::uint64_t submit_job(std::function<void(VkQueue)> job);
  // Queues a point that later batches are never merged with earlier ones across, and returns
  // its number: done as soon as everything queued before it has run, whatever comes after.
  std::uint64_t mark();
  // The number of the last submission queued so far; 0 before the first.
  std::uint64_t last_submitted();
  // Blocks until submission `serial` has completed.
  void wait(std::uint64_t serial);
  bool done(std::uint64_t serial);
  void wait_idle();
  // Set when the device reported loss; later submissions are dropped.
  bool lost() const { return lost_; }

private:
  struct Work {
    std::uint64_t serial;
    std::shared_ptr<Batch> batch;
    std::function<void(VkQueue)> job;
  };
  void run();
  void release_retired(std::unique_lock<std::mutex>& lock);

  VkDevice device_;
  VkQueue queue_;
  VkFence fence_ = VK_NULL_HANDLE;
  std::mutex mutex_;
  std::condition_variable work_cv_, done_cv_;
  std::deque<Work> queue_work_;
  std::vector<Work> retired_;
  std::uint64_t next_serial_ = 0, completed_ = 0;
  bool stop_ = false;
  std::atomic<bool> lost_{false};
  std::thread thread_;
};

} // namespace ostrel::platform::vk
