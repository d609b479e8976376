#pragma once
// The renderer's pipe record: one camera looking through a filter chain onto one screen.

#include <cstdint>
#include <memory>
#include <vector>

#include "backend/graph/camera.h"
#include "backend/graph/filter.h"
#include "backend/graph/screen.h"

namespace ostrel::backend {

struct TransformPipe {
  // The pipe's data object, owned by the render system. The filter chain has its own mutex.
  class IDataRef {
  public:
    virtual ~IDataRef() = default;
    virtual void set_camera(const Camera& camera) = 0;
    virtual void set_screen(const Screen& screen) = 0;
    virtual std::uint32_t get_camera_id() const = 0;
    virtual std::uint32_t get_screen_id() const = 0;
    // Appends `filter` to the chain; the pipe owns it from then on.
    virtual void add_filter(std::unique_ptr<Filter>&& filter) = 0;
    virtual void insert_filter(std::unique_ptr<Filter>&& filter, std::uint32_t index) = 0;
    // A snapshot of the chain, taken under the chain's mutex.
    virtual std::vector<Filter*> get_filters() = 0;
    virtual std::vector<Filter*> get_filters() const = 0;
  };

  std::uint32_t id = 0;
  IDataRef* data = nullptr;
};

} // namespace ostrel::backend
