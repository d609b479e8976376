#pragma once
// The reference through which a render object reads one stored record.
//
// Thread rules: the holder reads the record only while it holds `mutex` (its own, made with the
// reference). The record's writers (engine components, through the object services) do not take it.

#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

namespace ostrel::backend {

template <class T> struct SyncRef {
  // `record` is the stored record; it must outlive the reference.
  explicit SyncRef(T& record_) : record(&record_), mutex(std::make_unique<std::mutex>()) {}
  SyncRef(SyncRef&&) noexcept = default;
  SyncRef& operator=(SyncRef&& other) noexcept {
    if (this != &other) {
      wait_for_reader();
      record = other.record;
      mutex = std::move(other.mutex);
    }
    return *this;
  }
  SyncRef(const SyncRef&) = delete;
  SyncRef& operator=(const SyncRef&) = delete;

  // Waits until a reading under way has released the mutex.
  ~SyncRef() { wait_for_reader(); }

  // Holds the mutex for a read of the record.
  [[nodiscard]] std::unique_lock<std::mutex> lock() const { return std::unique_lock(*mutex); }

  T* record;
  std::unique_ptr<std::mutex> mutex;

private:
  void wait_for_reader() noexcept {
    if (!mutex) {
      return;
    }
    try {
      std::lock_guard reader_done(*mutex);
    } catch (const std::system_error&) {
      // Never throws out of destruction; the mutex is freed regardless.
    }
  }
};

} // namespace ostrel::backend
