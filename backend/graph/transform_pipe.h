#pragma once
// The renderer's pipe record: one camera looking through a filter chain onto one screen.

#include <cstdint>
#include <memory>
#include <vector>

#include "backend/pass_base/camera.h"
#include "backend/pass_base/filter.h"
#include "backend/pass_base/screen.h"

namespace ostrel::backend {

// A plain value; the operations forward to `data`, which the render system owns.
struct TransformPipe {
  // The pipe's data object. Implemented by transform_pipe::DataRef.
  class IDataRef {
  public:
    IDataRef() = default;
    IDataRef(const IDataRef&) = delete;
    IDataRef& operator=(const IDataRef&) = delete;
    virtual ~IDataRef();
    virtual void set_camera(const Camera& camera) = 0;
    virtual void set_screen(const Screen& screen) = 0;
    // 0 while unbound.
    virtual std::uint32_t get_camera_id() const = 0;
    virtual std::uint32_t get_screen_id() const = 0;
    // Appends `filter` to the chain; the pipe owns it from then on.
    virtual void add_filter(std::unique_ptr<Filter>&& filter) = 0;
    // Puts `filter` before the one at `index`, which must be below the chain's length.
    virtual void insert_filter(std::unique_ptr<Filter>&& filter, std::uint32_t index) = 0;
    // A snapshot of the chain, taken under the chain's mutex.
    virtual std::vector<Filter*> get_filters() = 0;
    virtual std::vector<Filter*> get_filters() const = 0;
    // Takes the whole chain out, leaving it empty; the caller's drop ends the filters.
    virtual std::vector<std::unique_ptr<Filter>> take_filters() = 0;
  };

  std::uint32_t id = 0;
  IDataRef* data = nullptr;

  std::uint32_t get_id() const { return id; }
  void set_camera(const Camera& camera) const { data->set_camera(camera); }
  void set_screen(const Screen& screen) const { data->set_screen(screen); }
  std::uint32_t get_camera_id() const { return data->get_camera_id(); }
  std::uint32_t get_screen_id() const { return data->get_screen_id(); }
  void add_filter(std::unique_ptr<Filter>&& filter) const { data->add_filter(std::move(filter)); }
  void insert_filter(std::unique_ptr<Filter>&& filter, std::uint32_t index) const {
    data->insert_filter(std::move(filter), index);
  }
  std::vector<Filter*> get_filters() const { return data->get_filters(); }
};

} // namespace ostrel::backend
