#pragma once
// Counters that change whenever the scene's shape or an object's components may have changed, so
// that pack lists can tell whether a refill would find anything new.
//
// Thread rules: main thread only, like the scene.

#include <cstdint>

namespace ostrel::engine {

std::uint64_t structure_generation();
void bump_structure_generation();

// A second counter that changes whenever a material or mesh component's list may have been
// changed through its mutable accessor, so that copies of those lists can tell whether they are
// still current. Changes made through a reference kept from an accessor past the next tick are
// not seen: call the accessor again for each change.
std::uint64_t draw_list_generation();
void bump_draw_list_generation();

// A third counter that changes whenever a root or child list may have been changed other than by
// the scene's own operations (a group's add_child, the lists' mutable accessors), so that the
// scene can tell whether its index of where each object is listed still holds.
std::uint64_t tree_list_generation();
void bump_tree_list_generation();

} // namespace ostrel::engine
