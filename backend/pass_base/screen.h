#pragma once
// The renderer's screen record and the interface of its implementation object.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "backend/pass_base/texture.h"

namespace ostrel::backend {

class Filter;

// A surface in the scene or a desktop window that shows a picture. Kind: 0 texture, 1 window.
// A plain value; the operations forward to `impl`, which the render system owns.
struct Screen {
  // The screen's title, icon, texture, visibility and surface. Implemented by screen::ImplRef.
  class IImplRef {
  public:
    IImplRef() = default;
    IImplRef(const IImplRef&) = delete;
    IImplRef& operator=(const IImplRef&) = delete;
    virtual ~IImplRef();
    // Appends `filter` (not owned) to the screen's list and returns it.
    virtual Filter* push_filter(Filter* filter) = 0;
    virtual std::vector<Filter*>& filters() = 0;
    virtual const std::vector<Filter*>& filters() const = 0;
    virtual bool get_visibility() const = 0;
    virtual void set_visibility(bool visible) = 0;
    // An empty texture or callback leaves the stored one in place.
    virtual void set_texture(const std::shared_ptr<Texture>& texture, const std::function<void()>& callback) = 0;
    virtual std::shared_ptr<Texture> get_texture() const = 0;
    // Runs once with the desktop surface the next time the screen renderer makes one.
    virtual void set_surface_callback(const std::function<void(ISurfaceContext*)>& callback) = 0;
    // Null until the window exists.
    virtual ISurfaceContext* get_surface() const = 0;
  };

  float width = 0.0f;
  float height = 0.0f;
  glm::vec3 position{0.0f};
  glm::vec3 scale{1.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  std::int32_t kind = 0;
  std::uint32_t id = 0;
  IImplRef* impl = nullptr;

  std::uint32_t get_id() const { return id; }
  bool get_visibility() const { return impl->get_visibility(); }
  void set_visibility(bool visible) const { impl->set_visibility(visible); }
  void set_texture(const std::shared_ptr<Texture>& texture, const std::function<void()>& callback) const {
    impl->set_texture(texture, callback);
  }
  // The screen texture (empty until the screen renderer made it).
  std::shared_ptr<Texture> get_texture() const { return impl->get_texture(); }
  void set_surface_callback(const std::function<void(ISurfaceContext*)>& callback) const {
    impl->set_surface_callback(callback);
  }
  ISurfaceContext* get_surface() const { return impl->get_surface(); }
};

} // namespace ostrel::backend
