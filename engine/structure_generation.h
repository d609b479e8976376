#pragma once
// A counter that changes whenever the scene's shape or an object's components may have changed, so
// that pack lists can tell whether a refill would find anything new.
//
// Thread rules: main thread only, like the scene.

#include <cstdint>

namespace ostrel::engine {

std::uint64_t structure_generation();
void bump_structure_generation();

} // namespace ostrel::engine
