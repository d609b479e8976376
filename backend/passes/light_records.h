#pragma once
// The light records the renderer hands to the light and shadow passes. The
// light passes upload them byte for byte into the "Phong Dir", "Phong Spot"
// and "Phong Point" programs' light constant buffer (b0), so the layouts are
// fixed: all floats 32-bit, every vec4 four floats with w = 1.0.

#include <cstddef>
#include <cstdint>

#include <glm/glm.hpp>

namespace ostrel::backend {

// Directional light, 52 bytes (`PhongDirLight::Light`).
struct DirLightRecord {
  glm::vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
  glm::vec4 direction{0.0f, 0.0f, 1.0f, 1.0f}; // not normalised
  glm::vec4 colour{0.0f, 0.0f, 0.0f, 1.0f};
  float intensity = 1.0f;
};

// Spot light, 72 bytes (`PhongSpotLight::SpotLight`). Cut-offs as cosines
// of half the angle: cos(degrees * 0.5 * 0.017453292).
struct SpotLightRecord {
  glm::vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
  glm::vec4 direction{0.0f, 0.0f, 1.0f, 1.0f};
  glm::vec4 colour{0.0f, 0.0f, 0.0f, 1.0f};
  float intensity = 1.0f;
  float cos_cutoff = 1.0f;
  float cos_outer_cutoff = 1.0f;
  float linear_factor = 0.0f;
  float constant_factor = 1.0f;
  float quadratic_factor = 0.0f;
};

// Point light, 64 bytes (`PhongPointLight::Light`); colour comes before
// direction here.
struct PointLightRecord {
  glm::vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
  glm::vec4 colour{0.0f, 0.0f, 0.0f, 1.0f};
  glm::vec4 direction{0.0f, 0.0f, 1.0f, 1.0f};
  float intensity = 1.0f;
  float linear_factor = 0.0f;
  float constant_factor = 1.0f; // the program divides by constant + linear d + quadratic d^2
  float quadratic_factor = 0.0f;
};

namespace mat_internal {

struct LightMetaData {
  std::int32_t shadow_quality = 1; // shadow-map size selector
  bool shadow_enabled = false;
  std::int32_t depth_range = 1; // near/far preset of the spot light-space projection
};

// A light record followed by its metadata.
template <typename L, typename M = LightMetaData> struct LightPack {
  L light;
  M meta;
};

} // namespace mat_internal

static_assert(sizeof(DirLightRecord) == 52 && offsetof(DirLightRecord, intensity) == 48);
static_assert(sizeof(SpotLightRecord) == 72 && offsetof(SpotLightRecord, quadratic_factor) == 68);
static_assert(sizeof(PointLightRecord) == 64 && offsetof(PointLightRecord, constant_factor) == 56);

} // namespace ostrel::backend
