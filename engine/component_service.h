#pragma once
// The components of one object, keyed by their dynamic type.
//
// Thread rules: main thread only; no locks.

#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/component.h"

namespace ostrel::engine {

class IGameObject;

class ComponentService : public std::enable_shared_from_this<ComponentService> {
public:
  using OwnerGetter = std::function<std::weak_ptr<IGameObject>()>;
  using Entry = std::pair<std::type_index, std::shared_ptr<IComponent>>;

  explicit ComponentService(OwnerGetter owner_getter);
  // A new service for `owner_getter` holding a clone of each of `source`'s components, in order.
  // Components that cannot be copied (empty clone) are left out and logged.
  static std::shared_ptr<ComponentService> copy_of(OwnerGetter owner_getter, const ComponentService& source);
  ComponentService(const ComponentService&) = delete;
  ComponentService& operator=(const ComponentService&) = delete;
  ~ComponentService();

  // Adds `component` after the others of its type and makes this service its owner's service.
  // Throws std::bad_typeid when `component` is empty.
  Entry add_component(std::shared_ptr<IComponent> component);

  // The owning object; throws std::bad_function_call when the owner getter is empty.
  std::weak_ptr<IGameObject> get_owner() const;

  // Every entry, ordered by type and, within a type, by addition.
  std::vector<Entry> get_components() const;

  // The first added component of exactly type T, or empty.
  template <class T> std::shared_ptr<T> get() const {
    const Slot* slot = find_slot(typeid(T));
    return slot != nullptr ? std::static_pointer_cast<T>(slot->component) : nullptr;
  }

  // As get, without taking a reference: valid while the service holds the component.
  template <class T> T* find() const {
    const Slot* slot = find_slot(typeid(T));
    return slot != nullptr ? static_cast<T*>(slot->component.get()) : nullptr;
  }

  // Every component that converts to T, in entry order.
  template <class T> std::vector<std::shared_ptr<T>> get_all() const {
    std::vector<std::shared_ptr<T>> found;
    for (const auto& slot : slots_) {
      if (auto typed = std::dynamic_pointer_cast<T>(slot.component)) {
        found.push_back(std::move(typed));
      }
    }
    return found;
  }

  // Whether a component converts to T.
  template <class T> bool has() const {
    if constexpr (std::is_final_v<T>) {
      // Nothing derives from T: the exact look-up answers without dynamic casts.
      return find<T>() != nullptr;
    }
    for (const auto& slot : slots_) {
      if (dynamic_cast<const T*>(slot.component.get()) != nullptr) {
        return true;
      }
    }
    return false;
  }

private:
  struct Slot {
    std::type_index type;
    const std::type_info* info;
    std::shared_ptr<IComponent> component;
  };

  const Slot* find_slot(const std::type_info& wanted) const {
    // Type information is normally unique per type, so the address settles most look-ups
    // without comparing names.
    for (const auto& slot : slots_) {
      if (slot.info == &wanted) {
        return &slot;
      }
    }
    for (const auto& slot : slots_) {
      if (*slot.info == wanted) {
        return &slot;
      }
    }
    return nullptr;
  }

  // Sorted by type, equal types in order of addition (a flat multimap).
  std::vector<Slot> slots_;
  OwnerGetter owner_getter_;
};

} // namespace ostrel::engine
