#pragma once
// A camera looking through a filter chain onto a screen: the renderer's pipe object.
//
// Thread rules: main thread only; the pipe guards its own filter chain.

#include <cstdint>
#include <memory>
#include <vector>

#include "backend/graph/transform_pipe.h"
#include "backend/pass_base/filter.h"
#include "engine/camera_component.h"
#include "engine/comp_service_handle.h"
#include "engine/component.h"
#include "engine/screen_component.h"

namespace ostrel::engine {

class PipeComponent final : public IComponent, public CompServiceHandle {
public:
  // Creates a pipe rendering from `camera` onto `screen`.
  PipeComponent(std::shared_ptr<CameraComponent> camera, std::shared_ptr<ScreenComponent> screen);
  PipeComponent(const PipeComponent&) = delete;
  PipeComponent& operator=(const PipeComponent&) = delete;
  ~PipeComponent() override;

  // Pipes are not copied: logs and returns empty.
  std::shared_ptr<IComponent> clone() const override;

  // Appends `filter` to the chain; the pipe owns it.
  void add_filter(std::unique_ptr<backend::Filter> filter);
  // A snapshot of the chain.
  std::vector<backend::Filter*> get_filters() const;
  // Ends every filter of the chain now, e.g. outputs that must go before the media they feed.
  void clear_filters();

  backend::TransformPipe* get_pipe() const { return pipe_; }
  const std::shared_ptr<CameraComponent>& get_camera() const { return camera_; }
  const std::shared_ptr<ScreenComponent>& get_screen() const { return screen_; }

private:
  backend::TransformPipe* pipe_;
  std::uint32_t pipe_id_ = 0;
  std::shared_ptr<CameraComponent> camera_;
  std::shared_ptr<ScreenComponent> screen_;
};

} // namespace ostrel::engine
