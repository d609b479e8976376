#pragma once
// An object's place relative to its parent object: translation, Euler rotation and scale.
//
// Thread rules: main thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/comp_service_handle.h"
#include "engine/component.h"
#include "engine/srt.h"

namespace ostrel::engine {

// World translation, orientation and scale of an object.
struct WorldTransform {
  glm::vec3 translation{0.0f};
  glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 scale{1.0f};
};

class TranslationComponent final : public IComponent, public CompServiceHandle {
public:
  TranslationComponent() = default;
  // Copies the three vectors; the copy is in no service yet.
  TranslationComponent(const TranslationComponent& source);
  ~TranslationComponent() override;

  std::shared_ptr<IComponent> clone() const override;

  // T * (R * S) of the three fields.
  glm::mat4 local_matrix() const;
  // Takes translation, rotation and scale of `m`; changes nothing when `m` cannot be decomposed.
  void set_local_matrix(const glm::mat4& m);
  // The parent's world matrix times the local one, up to the first object without a transform.
  glm::mat4 world_matrix() const;
  // Sets the local transform so that the world matrix becomes `w`.
  void set_world_matrix(const glm::mat4& w);
  // The decomposed world matrix; empty when it cannot be decomposed.
  std::optional<SRT> world_srt() const;
  void set_world_srt(const SRT& srt);
  // The decomposed world matrix with its orientation as a quaternion.
  std::optional<WorldTransform> world_transform() const;

  glm::vec3 translate{0.0f};
  glm::vec3 scale{1.0f};
  glm::vec3 rotate{0.0f};

  // While a scope lives, world matrices are worked out once per component. Only for passes
  // that read transforms and write none, such as one frame's pushes to the renderer.
  class WorldCacheScope {
  public:
    WorldCacheScope();
    WorldCacheScope(const WorldCacheScope&) = delete;
    WorldCacheScope& operator=(const WorldCacheScope&) = delete;
    ~WorldCacheScope();

  private:
    bool outermost_;
  };

private:
  const TranslationComponent* parent_transform() const;
  glm::mat4 world_from(const TranslationComponent* parent) const;

  std::optional<WorldTransform> decompose_world(const glm::mat4& world) const;

  mutable std::uint64_t cached_epoch_ = 0;
  mutable glm::mat4 cached_world_{1.0f};
  // Results kept with the inputs they came from, reused only for equal inputs.
  struct LocalMemo {
    bool valid = false;
    glm::vec3 translate{0.0f};
    glm::vec3 rotate{0.0f};
    glm::vec3 scale{1.0f};
    glm::mat4 matrix{1.0f};
  };
  struct DecompositionMemo {
    bool valid = false;
    glm::mat4 world{1.0f};
    std::optional<WorldTransform> parts;
  };
  mutable LocalMemo local_memo_;
  mutable DecompositionMemo decomposition_memo_;
};

} // namespace ostrel::engine
