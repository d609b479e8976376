/*
 * Gives the geometry generators one fixed-size vector template with arithmetic, comparison and
 * products, held as plain values. The compound operators do the work per component and the
 * two-sided ones call them on a copy, so each rule is written once. A default-made vector is all
 * zeros.
 */
#pragma once
// Small fixed-size vectors for the geometry generators: value types, no
// alignment games, double precision where the generators use them.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace ostrel::platform::gml {

template <typename T, std::size_t N> class vec {
public:
  constexpr vec() = default;

  // One value per component: vec<double, 3>(x, y, z).
  template <typename... Args>
  requires(sizeof...(Args) == N && (std::is_convertible_v<Args, T> && ...)) constexpr vec(Args... args)
      : data_{static_cast<T>(args)...} {}

  // The index is not checked; it must be below N.
  constexpr T& operator[](std::size_t i) { return data_[i]; }
  constexpr const T& operator[](std::size_t i) const { return data_[i]; }
  static constexpr std::size_t size() { return N; }

  constexpr bool operator==(const vec&) const = default;

  constexpr vec& operator+=(const vec& o) {
    for (std::size_t i = 0; i < N; ++i) {
      data_[i] += o.data_[i];
    }
    return *this;
  }
  constexpr vec& operator-=(const vec& o) {
    for (std::size_t i = 0; i < N; ++i) {
      data_[i] -= o.data_[i];
    }
    return *this;
  }
  constexpr vec& operator*=(T s) {
    for (std::size_t i = 0; i < N; ++i) {
      data_[i] *= s;
    }
    return *this;
  }

  friend constexpr vec operator+(vec a, const vec& b) { return a += b; }
  friend constexpr vec operator-(vec a, const vec& b) { return a -= b; }
  friend constexpr vec operator*(vec a, T s) { return a *= s; }
  friend constexpr vec operator*(T s, vec a) { return a *= s; }
  friend constexpr vec operator-(vec a) { return a *= T(-1); }

private:
  T data_[N]{};
};

using dvec2 = vec<double, 2>;
using dvec3 = vec<double, 3>;
using ivec2 = vec<int, 2>;
using ivec3 = vec<int, 3>;
using uvec3 = vec<std::uint32_t, 3>;

template <typename T, std::size_t N> constexpr T dot(const vec<T, N>& a, const vec<T, N>& b) {
  T sum{};
  for (std::size_t i = 0; i < N; ++i) {
    sum += a[i] * b[i];
  }
  return sum;
}

// Right-handed: (1, 0, 0) x (0, 1, 0) gives (0, 0, 1). The outward winding of the meshes rests on
// this.
template <typename T> constexpr vec<T, 3> cross(const vec<T, 3>& a, const vec<T, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// For an integer T the root is cut to a whole number, so (1, 1, 0) has length 1.
template <typename T, std::size_t N> T length(const vec<T, N>& a) { return std::sqrt(dot(a, a)); }

// The unit vector along `a`; `a` itself when it has no length.
template <typename T, std::size_t N> vec<T, N> normalize(const vec<T, N>& a) {
  const T len = length(a);
  // Without the test a zero vector would be multiplied by 1 / 0 and come out as NaN.
  return len > T(0) ? a * (T(1) / len) : a;
}

} // namespace ostrel::platform::gml
