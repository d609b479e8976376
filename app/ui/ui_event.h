#pragma once
// The result channel of a non-modal pop-up: the pop-up (or the task answering for it) completes a `UIEvent`, and
// the widget that asked keeps the `UIEventFuture` and polls it once a frame.
//
// Thread rules: `complete` may run on a worker thread while the user-interface thread polls `take`.
// Lock: `UIEventFuture::mutex_` guards its three fields.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace ostrel::kelvo {

template <class T> class UIEventFuture {
public:
  // The value once it is ready and not taken yet; each completion is taken at most once.
  std::optional<T> take() {
    std::lock_guard lock(mutex_);
    if (!waiting_ || !ready_) {
      return std::nullopt;
    }
    waiting_ = false;
    return std::exchange(value_, std::nullopt);
  }

  bool is_ready() const {
    std::lock_guard lock(mutex_);
    return ready_;
  }
  bool is_waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

  // A later completion replaces a value not taken yet.
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
    ready_ = true;
  }

private:
  mutable std::mutex mutex_;
  bool ready_ = false;
  bool waiting_ = true;
  std::optional<T> value_;
};

template <class T> class UIEvent {
public:
  UIEvent() : future_(std::make_shared<UIEventFuture<T>>()) {}

  std::shared_ptr<UIEventFuture<T>> get_future() const { return future_; }

  // Stores `value` (replacing one not taken), marks the future ready, then calls `on_complete` when set.
  void complete(T value) {
    future_->set(std::move(value));
    if (on_complete) {
      on_complete(*this);
    }
  }

  std::function<void(UIEvent&)> on_complete;

private:
  std::shared_ptr<UIEventFuture<T>> future_;
};

} // namespace ostrel::kelvo
