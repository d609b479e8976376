#pragma once
// The element types vertex and index data may have: std::array of 2, 3 or 4
// floats (kind 0) or unsigned 32-bit integers (kind 1).
#include <array>
#include <cstdint>

namespace ostrel::backend {

// Calls `f` with a value of the element type for (kind, components); false
// when that pair is not an element type.
template <class F> bool visit_point_type(std::uint32_t kind, std::uint32_t components, F&& f) {
  auto by_components = [&](auto zero) {
    using T = decltype(zero);
    switch (components) {
    case 2:
      f(std::array<T, 2>{});
      return true;
    case 3:
      f(std::array<T, 3>{});
      return true;
    case 4:
      f(std::array<T, 4>{});
      return true;
    default:
      return false;
    }
  };
  if (kind == 0) {
    return by_components(float{});
  }
  if (kind == 1) {
    return by_components(std::uint32_t{});
  }
  return false;
}

} // namespace ostrel::backend
