#pragma once
// Advances every component of type C of the scene by the time since its previous update.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "engine/engine_clock.h"
#include "engine/sub_system.h"
#include "engine/system.h"

namespace ostrel::engine::action {

template <class C> class TimeSystem : public System, public PackTuple<C> {
public:
  explicit TimeSystem(std::function<Scene&()> scene_getter)
      : scene_getter_(std::move(scene_getter)), last_update_ns_(clock_now_ns()) {}

  // Collects the packs; throws std::bad_function_call without a scene getter.
  void init() { this->packs = collect_packs<PackTuple, C>(scene_getter_()); }
  void refresh() {
    this->packs.clear();
    init();
  }

  // Advances every pack by the milliseconds since the previous update (almost none the first time).
  void update() {
    std::call_once(first_update_, [this] { last_update_ns_ = clock_now_ns(); });
    const std::int64_t now = clock_now_ns();
    const double dt = static_cast<double>(now - last_update_ns_) / 1'000'000.0;
    // The components and what they lead to lie apart in memory; each is asked for a few packs
    // ahead, once the step before it has arrived, which hides most of the wait.
    auto& packs = this->packs;
    const std::size_t count = packs.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (i + 8 < count) {
        __builtin_prefetch(std::get<0>(packs[i + 8]).get());
      }
      if constexpr (requires(const C& c) { c.timeline().active; }) {
        if (i + 4 < count) {
          __builtin_prefetch(std::get<0>(packs[i + 4])->timeline().active.data());
        }
        if (i + 2 < count) {
          const auto& active = std::get<0>(packs[i + 2])->timeline().active;
          if (!active.empty()) {
            __builtin_prefetch(active.front().item.get());
          }
        }
      }
      std::get<0>(packs[i])->advance(dt);
    }
    last_update_ns_ = now;
  }

private:
  std::function<Scene&()> scene_getter_;
  std::int64_t last_update_ns_;
  std::once_flag first_update_;
};

} // namespace ostrel::engine::action
