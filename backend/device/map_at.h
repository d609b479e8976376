#pragma once
// Checked look-ups with the texts the rest of the system expects from them.
#include <cstddef>
#include <stdexcept>

namespace ostrel::backend {

// map.at(key), throwing std::out_of_range "invalid map<K, T> key" when absent.
template <class Map, class Key> auto& map_at(Map& map, const Key& key) {
  auto it = map.find(key);
  if (it == map.end()) {
    throw std::out_of_range("invalid map<K, T> key");
  }
  return it->second;
}

// vec[index], throwing std::out_of_range "invalid vector subscript" past the end.
template <class Vector> auto& vector_at(Vector& vec, std::size_t index) {
  if (index >= vec.size()) {
    throw std::out_of_range("invalid vector subscript");
  }
  return vec[index];
}

} // namespace ostrel::backend
