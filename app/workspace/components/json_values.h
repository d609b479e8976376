#pragma once
// Value conventions shared by the component serializers: vectors as objects
// of named numbers, keys that must be present, positions in the indexed
// stores.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <glm/glm.hpp>
#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "app/workspace/store/dev_obj_store.h"

namespace ostrel::kelvo::json_values {

using Names3 = std::array<const char*, 3>;
using Names4 = std::array<const char*, 4>;
inline constexpr Names3 upper_xyz{"X", "Y", "Z"};
inline constexpr Names3 rgb{"R", "G", "B"};
inline constexpr Names3 lower_xyz{"x", "y", "z"};
inline constexpr Names4 lower_xyzw{"x", "y", "z", "w"};

// The member `key` of an object. A non-object raises the library's type error
// 305 (as operator[] does); a missing key its out_of_range 403, never an
// unchecked read.
inline const nlohmann::json& member(const nlohmann::json& data, const char* key) {
  if (!data.is_object()) {
    return data[key];
  }
  return data.at(key);
}

template <std::size_t N, typename V> nlohmann::json vector_data(const V& v, const std::array<const char*, N>& names) {
  nlohmann::json out;
  for (std::size_t i = 0; i < N; ++i) {
    out[names[i]] = v[static_cast<glm::length_t>(i)];
  }
  return out;
}

template <std::size_t N>
glm::vec<static_cast<int>(N), float> read_vector(const nlohmann::json& data, const std::array<const char*, N>& names) {
  glm::vec<static_cast<int>(N), float> v{};
  for (std::size_t i = 0; i < N; ++i) {
    v[static_cast<glm::length_t>(i)] = member(data, names[i]).template get<float>();
  }
  return v;
}

// A position in one of the indexed stores, range-checked.
inline std::uint32_t position(const nlohmann::json& value, const char* key) {
  return utils::json_integer<std::uint32_t>(value, key);
}

// The position of `item` in `store`, appended first when the store lacks it.
template <typename T, typename... Ext> std::uint32_t position_in(UniqueIndexStore<T, Ext...>& store, const T& item) {
  store.add(item);
  return *store.find(item);
}

} // namespace ostrel::kelvo::json_values
