/*
 * Records command batches and runs them, together with jobs and marks, in order on one thread that
 * alone uses the queue. Each piece of work gets a rising serial number under the mutex as it is
 * queued, so a single completed number answers whether any earlier work is done. A batch must be
 * finished before it is submitted. Completed work moves to a retired list, which calling threads
 * empty when they submit or wait.
 */
#include "platform/gpu/vk_executor.h"

#include <stdexcept>

#include <spdlog/spdlog.h>

#include "platform/gpu/vk_device.h"
#include "platform/gpu/vk_faults.h"
#include "platform/sys/thread_name.h"

namespace ostrel::platform::vk {

// Each batch has its own command pool, as a pool may not be used by two threads at once; separate
// batches can therefore be recorded in parallel.
Batch::Batch(VulkanDevice& device) : device_(device.handle()) {
  VkCommandPoolCreateInfo pi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pi.queueFamilyIndex = device.queue_family();
  if (vkCreateCommandPool(device_, &pi, nullptr, &pool_) != VK_SUCCESS)
    throw std::runtime_error("command pool creation failed");
  VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  ai.commandPool = pool_;
  ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  ai.commandBufferCount = 1;
  if (vkAllocateCommandBuffers(device_, &ai, &cmd_) != VK_SUCCESS) {
    // The destructor does not run when a constructor throws, so the pool must be freed here.
    vkDestroyCommandPool(device_, pool_, nullptr);
    throw std::runtime_error("command buffer allocation failed");
  }
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  bi.flags = VK_COMMAND_BUFFER_USAGE_SIMULTANEOUS_USE_BIT;
  vkBeginCommandBuffer(cmd_, &bi);
  // Work recorded elsewhere may have written anything this batch reads.
  VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  vkCmdPipelineBarrier(cmd_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &barrier, 0,
                       nullptr, 0, nullptr);
}

// Destroying the pool also frees its command buffer, which must no longer be running on the GPU.
Batch::~Batch() { vkDestroyCommandPool(device_, pool_, nullptr); }

void Batch::finish() {
  if (finished_)
    return;
  // Makes the batch's writes visible to later GPU work and to CPU reads of mapped memory; waiting
  // on the fence alone does not cover host reads. It must be recorded before the buffer is ended.
  VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_HOST_READ_BIT;
  vkCmdPipelineBarrier(cmd_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                       VK_PIPELINE_STAGE_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0, nullptr, 0,
                       nullptr);
  vkEndCommandBuffer(cmd_);
  finished_ = true;
}

Executor::Executor(VkDevice device, VkQueue queue) : device_(device), queue_(queue) {
  VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  if (vkCreateFence(device_, &fi, nullptr, &fence_) != VK_SUCCESS)
    throw std::runtime_error("fence creation failed");
  thread_ = std::thread([this] { run(); });
}

// The thread leaves its loop only when the queue is empty, so work queued before the stop still
// runs. After the join no one else touches retired_, so it is cleared without the lock.
Executor::~Executor() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_cv_.notify_all();
  thread_.join();
  retired_.clear();
  vkDestroyFence(device_, fence_, nullptr);
}

std::uint64_t Executor::submit(std::shared_ptr<Batch> batch) {
  std::unique_lock lock(mutex_);
  std::uint64_t serial = ++next_serial_;
  // Resources are marked before the lock is released, so the executor cannot complete this serial
  // while one still carries an older number.
  for (const auto& r : batch->kept())
    r->mark_use(serial);
  queue_work_.push_back({serial, std::move(batch), {}});
  // The queue gets the work before this thread frees what earlier work used.
  work_cv_.notify_one();
  release_retired(lock);
  return serial;
}

std::uint64_t Executor::submit_job(std::function<void(VkQueue)> job) {
  std::unique_lock lock(mutex_);
  std::uint64_t serial = ++next_serial_;
  queue_work_.push_back({serial, nullptr, std::move(job)});
  work_cv_.notify_one();
  release_retired(lock);
  return serial;
}

std::uint64_t Executor::mark() {
  std::unique_lock lock(mutex_);
  std::uint64_t serial = ++next_serial_;
  // An entry with neither batch nor job does nothing on the queue; its serial completes once
  // everything before it has.
  queue_work_.push_back({serial, nullptr, {}});
  work_cv_.notify_one();
  return serial;
}

std::uint64_t Executor::last_submitted() {
  std::lock_guard lock(mutex_);
  return next_serial_;
}

void Executor::wait(std::uint64_t serial) {
  std::unique_lock lock(mutex_);
  // Any later serial satisfies the wait: with completed_ at 7, wait(5) returns at once.
  done_cv_.wait(lock, [&] { return completed_ >= serial; });
  release_retired(lock);
}

bool Executor::done(std::uint64_t serial) {
  std::lock_guard lock(mutex_);
  return completed_ >= serial;
}

void Executor::wait_idle() {
  std::unique_lock lock(mutex_);
  // The target is read once, so work that other threads submit meanwhile does not prolong the
  // wait.
  std::uint64_t last = next_serial_;
  done_cv_.wait(lock, [&] { return completed_ >= last; });
  release_retired(lock);
}

// Objects are released on the callers' threads, never on the executor's, so
// that the last reference to the device is never dropped by its own thread.
void Executor::release_retired(std::unique_lock<std::mutex>& lock) {
  if (retired_.empty())
    return;
  // The list is moved out and destroyed unlocked, so destructors may take other locks or call the
  // executor without deadlock. The mutex is held again on return, as callers expect.
  std::vector<Work> done = std::move(retired_);
  retired_.clear();
  lock.unlock();
  done.clear();
  lock.lock();
}

void Executor::run() {
  set_current_thread_name("gpu executor");
  // Batches queued back to back go to the queue in one submission behind one
  // fence: they still run in order, without a round trip to this thread
  // between each. A mark ends the run: what waits for it (a frame's end)
  // is not held back by work queued after it.
  constexpr std::size_t kMaxRun = 16;
  std::vector<Work> run;
  std::vector<VkCommandBuffer> cmds;
  std::unique_lock lock(mutex_);
  for (;;) {
    work_cv_.wait(lock, [&] { return stop_ || !queue_work_.empty(); });
    if (queue_work_.empty())
      return;
    run.push_back(std::move(queue_work_.front()));
    queue_work_.pop_front();
    // Only batches are merged; a job or mark runs alone. With batches 1 and 2, mark 3 and batch 4
    // queued, the runs are {1, 2}, {3} and {4}.
    if (run.front().batch)
      while (run.size() < kMaxRun && !queue_work_.empty() && queue_work_.front().batch) {
        run.push_back(std::move(queue_work_.front()));
        queue_work_.pop_front();
      }
    // Other threads can go on submitting while this one waits for the GPU.
    lock.unlock();
    if (!lost_ && (run.front().batch || run.front().job)) {
      if (const auto& job = run.front().job) {
        try {
          job(queue_);
        } catch (const std::exception& e) {
          spdlog::error("GPU job failed: {}", e.what());
        }
      } else {
        cmds.clear();
        for (const Work& w : run)
          cmds.push_back(w.batch->commands());
        VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        si.commandBufferCount = static_cast<std::uint32_t>(cmds.size());
        si.pCommandBuffers = cmds.data();
        // A result other than success skips the real submission and takes the same path as a
        // failed one.
        VkResult r = take_fault(FaultSite::submit);
        if (r == VK_SUCCESS)
          r = vkQueueSubmit(queue_, 1, &si, fence_);
        if (r == VK_SUCCESS)
          r = vkWaitForFences(device_, 1, &fence_, VK_TRUE, UINT64_MAX);
        vkResetFences(device_, 1, &fence_);
        if (r != VK_SUCCESS) {
          spdlog::error("GPU submission {} failed ({}); device removed", run.back().serial, static_cast<int>(r));
          // From here on batches and jobs are skipped, but their serials still complete, so
          // waiting threads are not left hanging.
          lost_ = true;
        }
      }
    }
    lock.lock();
    // The last serial covers the whole run. It is set in the same locked section that fills
    // retired_, so a woken waiter finds the finished work there to release.
    completed_ = run.back().serial;
    for (Work& w : run)
      retired_.push_back(std::move(w));
    run.clear();
    done_cv_.notify_all();
  }
}

} // namespace ostrel::platform::vk
