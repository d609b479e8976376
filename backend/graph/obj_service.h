#pragma once
// The interface shared by the renderer's object services (cameras, lights, screens, pipes,
// video players).
//
// Thread rules: main thread only, like the renderer that owns the services.

#include <cstdint>
#include <functional>
#include <optional>

namespace ostrel::backend {

// What `create` hands back: the new id and the stored record, which keeps its address until erased.
template <class T> struct ObjCreateResult {
  std::uint32_t id;
  T& object;
};

// Creates, finds and erases the records of one kind under per-kind ids starting at 1.
template <class T> class IObjService {
public:
  using Ref = std::optional<std::reference_wrapper<T>>;
  using ConstRef = std::optional<std::reference_wrapper<const T>>;

  virtual ~IObjService() = default;
  // Makes a record with the kind's initial values under a fresh id.
  virtual ObjCreateResult<T> create() = 0;
  // Removes the record of `id`.
  virtual void erase(const std::uint32_t& id) = 0;
  // The record of `id`, empty when there is none; never throws.
  virtual Ref get(const std::uint32_t& id) = 0;
  virtual ConstRef get(const std::uint32_t& id) const = 0;
};

} // namespace ostrel::backend
