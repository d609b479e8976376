#include "backend/device/frame_fences.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "backend/device/device_dx11.h"
#include "backend/device/log_throw.h"

namespace ostrel::backend {

using namespace platform;

namespace {

// Polls start short (a frame that is nearly done) and back off to a bound that is short
// against a frame, so a long frame costs few wake-ups and little lateness.
constexpr std::chrono::microseconds kFirstPoll{50};
constexpr std::chrono::microseconds kLongestPoll{500};

} // namespace

com_ptr<ID3D11Query> FrameFences::take_query() {
  {
    std::lock_guard lock(mutex_);
    if (!spare_.empty()) {
      com_ptr<ID3D11Query> query = std::move(spare_.back());
      spare_.pop_back();
      return query;
    }
  }
  com_ptr<ID3D11Query> query;
  const D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
  if (device_.native_device()->CreateQuery(&desc, query.put()) != S_OK) {
    log_throw<std::runtime_error>("Frame Query Creation Failed");
  }
  return query;
}

std::uint64_t FrameFences::mark() {
  retire(0, false);
  Frame frame;
  frame.query = take_query();
  auto ended = std::make_shared<std::promise<void>>();
  frame.ended = ended->get_future().share();
  {
    std::lock_guard lock(mutex_);
    frame.number = ++marked_;
    frames_.push_back(frame);
  }
  device_.post_job([this, query = frame.query, ended] {
    {
      std::lock_guard device_lock(device_.group.mutex);
      device_.group.context->End(query.get());
    }
    ended->set_value();
  });
  return frame.number;
}

FrameFences::Poll FrameFences::poll(const Frame& frame) {
  std::lock_guard device_lock(device_.group.mutex);
  const HRESULT hr = device_.group.context->GetData(frame.query.get(), nullptr, 0, D3D11_ASYNC_GETDATA_DONOTFLUSH);
  return hr == S_OK ? Poll::finished : hr == S_FALSE ? Poll::busy : Poll::lost;
}

void FrameFences::retire(std::uint64_t until, bool block) {
  for (;;) {
    Frame front;
    {
      std::lock_guard lock(mutex_);
      if (frames_.empty() || (block && frames_.front().number > until)) {
        return;
      }
      front = frames_.front();
    }
    if (!block && front.ended.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      return;
    }
    front.ended.wait();
    Poll state = poll(front);
    for (auto pause = kFirstPoll; block && state == Poll::busy; pause = std::min(pause * 2, kLongestPoll)) {
      std::this_thread::sleep_for(pause);
      state = poll(front);
    }
    if (state == Poll::busy) {
      return;
    }
    // A lost device finishes nothing more; its frames count as done so no one waits forever.
    std::lock_guard lock(mutex_);
    completed_ = std::max(completed_, front.number);
    // Another thread may have retired it meanwhile.
    if (!frames_.empty() && frames_.front().number == front.number) {
      spare_.push_back(std::move(frames_.front().query));
      frames_.pop_front();
    }
  }
}

void FrameFences::wait(std::uint64_t frame) { retire(frame, true); }

std::uint64_t FrameFences::completed() {
  retire(0, false);
  std::lock_guard lock(mutex_);
  return completed_;
}

} // namespace ostrel::backend
