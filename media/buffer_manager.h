#pragma once
// Recycles payload buffers by layout: per-key stacks of idle buffers, capped at 50, pruned after 5 s without a
// fresh allocation.
// Lock: `mutex` guards buckets and the return count. The manager is owned by its pool through a shared_ptr;
// deleters and clone functions hold it weakly and lock it for the whole give-back or take, so a pool destroyed on
// another thread meanwhile is freed only after they are done.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "frames/frame.h"

namespace ostrel::media {

inline std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

template <typename Meta, typename T>
class BufferManager : public std::enable_shared_from_this<BufferManager<Meta, T>> {
public:
  using MakeBuffer = std::function<std::unique_ptr<T>(const Meta&)>;
  using TooSmall = std::function<bool(const T&)>;
  using KeyEqual = std::function<bool(const Meta&, const Meta&)>;
  using LayoutOf = std::function<Meta(const T&)>;
  using Clock = std::function<std::int64_t()>;

  BufferManager(MakeBuffer make, TooSmall too_small, KeyEqual equal, LayoutOf layout_of, Clock clock = steady_ns)
      : make_buffer_(std::move(make)), too_small_(std::move(too_small)), equal_(std::move(equal)),
        layout_of_(std::move(layout_of)), clock_(std::move(clock)) {}

  // Hands out a buffer for `key` with the return-to-pool deleter and the pooled clone function.
  ResourcePtr<T> get_frame(const Meta& key) {
    std::unique_ptr<T> buffer = take(key);
    std::uint32_t returns;
    {
      std::lock_guard lock(mutex_);
      returns = returns_;
    }
    if (returns % 500 == 0) {
      prune();
    }
    return wrap(std::move(buffer), key);
  }

  // Hands out a buffer for `key` (a fresh zeroed one or an idle one of the same layout).
  std::unique_ptr<T> take(const Meta& key) {
    std::lock_guard lock(mutex_);
    Bucket& bucket = ensure_bucket(key);
    if (bucket.free_list.empty()) {
      auto buffer = make_buffer_(key);
      bucket.last_alloc = clock_();
      return buffer;
    }
    std::unique_ptr<T> buffer = std::move(bucket.free_list.back());
    bucket.free_list.pop_back();
    if (too_small_(*buffer)) {
      return make_buffer_(key);
    }
    return buffer;
  }

  // Keeps `buffer` when its layout has a bucket with room; otherwise leaves it with the caller to free.
  void give_back(std::unique_ptr<T>& buffer) {
    std::lock_guard lock(mutex_);
    Bucket* bucket = find_bucket(layout_of_(*buffer));
    if (bucket == nullptr || too_small_(*buffer)) {
      return;
    }
    if (bucket->free_list.size() < 50) {
      bucket->free_list.push_back(std::move(buffer));
    }
    ++returns_;
  }

  void prune() {
    std::lock_guard lock(mutex_);
    const std::int64_t now = clock_();
    for (std::size_t i = 0; i < buckets_.size();) {
      Bucket& b = buckets_[i];
      if (now - b.last_alloc > 5'000'000'000) {
        if (b.free_list.size() > 25) {
          b.free_list.resize(5);
        } else if (b.free_list.size() >= 7) {
          buckets_.erase(buckets_.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        }
      }
      ++i;
    }
  }

  // Test and diagnostics views.
  std::size_t idle_count(const Meta& key) {
    std::lock_guard lock(mutex_);
    Bucket* b = find_bucket(key);
    return b ? b->free_list.size() : 0;
  }
  std::size_t bucket_count() {
    std::lock_guard lock(mutex_);
    return buckets_.size();
  }
  std::uint32_t returns() {
    std::lock_guard lock(mutex_);
    return returns_;
  }

private:
  struct Bucket {
    Meta key;
    std::int64_t last_alloc = 0;
    std::vector<std::unique_ptr<T>> free_list;
  };

  Bucket* find_bucket(const Meta& key) {
    for (Bucket& b : buckets_) {
      if (equal_(b.key, key)) {
        return &b;
      }
    }
    return nullptr;
  }
  Bucket& ensure_bucket(const Meta& key) {
    if (Bucket* b = find_bucket(key)) {
      return *b;
    }
    buckets_.push_back(Bucket{key, clock_(), {}});
    return buckets_.back();
  }

  static void return_to_pool(const std::weak_ptr<BufferManager>& weak, T* raw) {
    std::unique_ptr<T> buffer(raw);
    if (auto manager = weak.lock()) {
      manager->give_back(buffer);
    }
  }

  ResourcePtr<T> wrap(std::unique_ptr<T> buffer, const Meta& key) {
    std::weak_ptr<BufferManager> weak = this->weak_from_this();
    auto deleter = [weak](T* raw) { return_to_pool(weak, raw); };
    return ResourcePtr<T>(buffer.release(), deleter, clone_fn(weak, key));
  }

  static typename ResourcePtr<T>::CloneFn clone_fn(std::weak_ptr<BufferManager> weak, Meta key) {
    return [weak, key](const T* src) -> ResourcePtr<T> {
      auto manager = weak.lock();
      if (!manager) {
        throw std::runtime_error("Cannot Clone as Buffer Pool is Destroyed");
      }
      std::unique_ptr<T> copy = manager->take(key);
      copy->data.assign(src->data.begin(), src->data.end());
      copy->meta = src->meta;
      return manager->wrap(std::move(copy), key);
    };
  }

  std::mutex mutex_;
  std::vector<Bucket> buckets_;
  MakeBuffer make_buffer_;
  TooSmall too_small_;
  KeyEqual equal_;
  LayoutOf layout_of_;
  Clock clock_;
  std::uint32_t returns_ = 0;
};

} // namespace ostrel::media
