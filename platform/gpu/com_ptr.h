#pragma once
// The component object base of every device object: an intrusive, atomic
// reference count (AddRef/Release) as the platform's objects have, and
// com_ptr, the owning holder the callers keep them in.

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/sys/hresult.h"

namespace ostrel::platform {

using ULONG = std::uint32_t;

// Base of all device objects. Starts with one reference, owned by whoever
// created it; the object deletes itself when the count reaches zero.
// Thread-safe.
class IUnknown {
public:
  IUnknown() = default;
  IUnknown(const IUnknown&) = delete;
  IUnknown& operator=(const IUnknown&) = delete;

  virtual ULONG AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  virtual ULONG Release() {
    ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
      delete this;
    return left;
  }

protected:
  virtual ~IUnknown() = default;

private:
  std::atomic<ULONG> refs_{1};
};

// Owning holder of one reference. put() gives the out pointer a Create*
// call fills (releasing what was held first).
template <class T> class com_ptr {
public:
  com_ptr() = default;
  com_ptr(std::nullptr_t) {}
  com_ptr(const com_ptr& o) : p_(o.p_) {
    if (p_)
      p_->AddRef();
  }
  com_ptr(com_ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U> com_ptr(const com_ptr<U>& o) : p_(o.get()) {
    if (p_)
      p_->AddRef();
  }
  ~com_ptr() { reset(); }
  com_ptr& operator=(com_ptr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  // Takes over a reference the caller already owns.
  static com_ptr attach(T* p) {
    com_ptr r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own to p.
  static com_ptr copy(T* p) {
    if (p)
      p->AddRef();
    return attach(p);
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** put() {
    reset();
    return &p_;
  }
  T* detach() { return std::exchange(p_, nullptr); }
  void reset() {
    if (T* p = std::exchange(p_, nullptr))
      p->Release();
  }
  bool operator==(const com_ptr& o) const { return p_ == o.p_; }

private:
  T* p_ = nullptr;
};

} // namespace ostrel::platform
