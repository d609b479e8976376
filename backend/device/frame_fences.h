#pragma once
// Frames of GPU work and waiting for them. A frame ends with an event query issued on the
// immediate context by the job thread, behind every command list posted before it; a frame is
// finished once the GPU has finished what that query marks.
//
// Thread rules: mark and wait from any thread. Lock: `mutex_` guards the frame list, the spare
// queries and the counters; the device mutex is taken, never while `mutex_` is held, for each
// query End and poll.
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <vector>

#include "platform/gpu/d3d11_device_context.h"

namespace ostrel::backend {

class DeviceDX11;

class FrameFences {
public:
  explicit FrameFences(DeviceDX11& device) : device_(device) {}
  FrameFences(const FrameFences&) = delete;
  FrameFences& operator=(const FrameFences&) = delete;

  // The next frame's number; its query is ended by the job thread after the jobs posted
  // before. Frames already finished are let go first, so unwaited frames do not pile up.
  std::uint64_t mark();
  // Blocks until frame `frame` and every frame before it are finished; 0, numbers not yet
  // marked and a lost device return at once.
  void wait(std::uint64_t frame);
  // The newest frame known to be finished (frames are finished in order).
  std::uint64_t completed();

private:
  struct Frame {
    std::uint64_t number = 0;
    platform::com_ptr<platform::ID3D11Query> query;
    std::shared_future<void> ended; // the job thread has issued End
  };
  enum class Poll { busy, finished, lost };

  platform::com_ptr<platform::ID3D11Query> take_query();
  // Non-blocking: whether the GPU has finished `frame` (whose End must have run).
  Poll poll(const Frame& frame);
  // Drops the leading frames that are finished; with `block`, waits for those up to `until`.
  void retire(std::uint64_t until, bool block);

  DeviceDX11& device_;
  std::mutex mutex_;
  std::deque<Frame> frames_;
  std::vector<platform::com_ptr<platform::ID3D11Query>> spare_;
  std::uint64_t marked_ = 0, completed_ = 0;
};

} // namespace ostrel::backend
