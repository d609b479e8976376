#pragma once
// The store of one kind of render object record (cameras, lights, screens, pipes, video players).
//
// Thread rules: no lock; used on the thread that drives the renderer.

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "backend/device/map_at.h"
#include "backend/graph/obj_service.h"

namespace ostrel::backend {

// Records under ids from 1 that only grow. A stored record never moves until it is erased, so plain
// pointers and references to it stay valid that long. `added`/`removed` are observer hooks.
template <class T> struct ObjContainer {
  using Callback = std::function<void(T&)>;
  using Ref = std::optional<std::reference_wrapper<T>>;
  using ConstRef = std::optional<std::reference_wrapper<const T>>;

  std::map<std::uint32_t, T> records;
  std::uint32_t next_id = 0;
  std::vector<Callback> added;
  std::vector<Callback> removed;

  // A record with the kind's initial values and the new id in its `id` field.
  ObjCreateResult<T> create() requires std::default_initializable<T> {
    return create([](std::uint32_t id) {
      T record{};
      record.id = id;
      return record;
    });
  }

  // A record made by `make(id)` under the new id.
  template <std::invocable<std::uint32_t> Make> ObjCreateResult<T> create(Make&& make) {
    const std::uint32_t id = ++next_id;
    T& stored = records.try_emplace(id, std::invoke(std::forward<Make>(make), id)).first->second;
    notify(added, stored);
    return {id, stored};
  }

  // A record constructed in place from (new id, args...), for records that cannot move.
  template <class... Args> ObjCreateResult<T> emplace(Args&&... args) {
    const std::uint32_t id = ++next_id;
    T& stored = records.try_emplace(id, id, std::forward<Args>(args)...).first->second;
    notify(added, stored);
    return {id, stored};
  }

  // Stores a copy of `record` under `id` unless that id is already held; returns the stored record.
  T& add(std::uint32_t id, const T& record) {
    T& stored = records.try_emplace(id, record).first->second;
    notify(added, stored);
    return stored;
  }

  // Throws std::out_of_range "invalid map<K, T> key" for an id not held, before any callback runs.
  void erase(std::uint32_t id) {
    T& stored = map_at(records, id);
    notify(removed, stored);
    records.erase(id);
  }

  Ref find(std::uint32_t id) {
    auto found = records.find(id);
    return found == records.end() ? Ref{} : Ref{found->second};
  }
  ConstRef find(std::uint32_t id) const {
    auto found = records.find(id);
    return found == records.end() ? ConstRef{} : ConstRef{found->second};
  }

private:
  // An empty callback throws std::bad_function_call when reached.
  static void notify(const std::vector<Callback>& callbacks, T& record) {
    for (const auto& callback : callbacks) {
      callback(record);
    }
  }
};

} // namespace ostrel::backend
