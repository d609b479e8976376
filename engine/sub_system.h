#pragma once
// Sub-systems: per-tick work over cached "packs" of the objects carrying given component types,
// collected from the scene and refilled on a timer.
//
// Thread rules: main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "engine/engine_clock.h"
#include "engine/scene.h"
#include "engine/structure_generation.h"

namespace ostrel::engine {

class ISubSystem {
public:
  virtual ~ISubSystem() = default;
  // Collects the packs, then on_rebuild.
  virtual void init() = 0;
  // Drops the packs, collects them again, then on_rebuild.
  virtual void rebuild() = 0;
  // update, then a refill when the refresh interval has passed.
  virtual void tick() = 0;
};

// The object's first component of exactly type C, else (for abstract C) its first converting to C.
template <class C> std::shared_ptr<C> pack_component(const IGameObject& object) {
  if (auto exact = object.get_component<C>()) {
    return exact;
  }
  auto all = object.get_all<C>();
  return all.empty() ? nullptr : all.front();
}

// Packs of the components themselves.
template <class... C> struct PackTuple {
  using Pack = std::tuple<std::shared_ptr<C>...>;
  static Pack make_pack(const std::shared_ptr<IGameObject>& object) { return Pack{pack_component<C>(*object)...}; }
  std::vector<Pack> packs;
};

// Packs of the objects.
template <class... C> struct PackObj {
  using Pack = std::shared_ptr<IGameObject>;
  static Pack make_pack(const std::shared_ptr<IGameObject>& object) { return object; }
  std::vector<Pack> packs;
};

// The packs of every object carrying all of C, depth-first pre-order.
template <template <class...> class PackKind, class... C>
std::vector<typename PackKind<C...>::Pack> collect_packs(const Scene& scene) {
  std::vector<typename PackKind<C...>::Pack> packs;
  scene.for_each_pre_order([&packs](const std::shared_ptr<IGameObject>& object) {
    if (object->has_all<C...>()) {
      packs.push_back(PackKind<C...>::make_pack(object));
    }
  });
  return packs;
}

template <template <class...> class PackKind, class... C> class SubSystem : public PackKind<C...>, public ISubSystem {
public:
  using Pack = typename PackKind<C...>::Pack;
  using PackList = std::vector<Pack>;

  // `refresh_ms` empty: never refilled on the timer.
  SubSystem(std::function<Scene&()> scene_getter, std::optional<std::int64_t> refresh_ms)
      : scene_getter_(std::move(scene_getter)), refresh_ms_(refresh_ms), last_refresh_ns_(clock_now_ns()) {}

  void init() override {
    collect();
    on_rebuild(this->packs);
  }

  void rebuild() override {
    this->packs.clear();
    init();
  }

  void tick() override {
    update(this->packs);
    if (!refresh_ms_) {
      return;
    }
    const std::int64_t now = clock_now_ns();
    if (now - last_refresh_ns_ >= *refresh_ms_ * 1'000'000) {
      // An unchanged tree with unchanged components would give the same packs again.
      if (structure_generation() != collected_generation_) {
        collect();
      }
      last_refresh_ns_ = now;
    }
  }

  const PackList& pack_list() const { return this->packs; }

protected:
  virtual void update(PackList& packs) = 0;
  virtual void on_rebuild(PackList&) {}

private:
  void collect() {
    auto& scene = scene_getter_();
    collected_generation_ = structure_generation();
    this->packs = collect_packs<PackKind, C...>(scene);
  }

  std::function<Scene&()> scene_getter_;
  std::uint64_t collected_generation_ = 0;
  std::optional<std::int64_t> refresh_ms_;
  std::int64_t last_refresh_ns_;
};

} // namespace ostrel::engine
