#pragma once
// The user-interface pass: a filter that owns the process's ImGui context, runs one ImGui frame
// per process call and draws it into its own colour and depth targets.
//
// Thread rules: main thread only; the submitted pass runs on the device's job thread and is
// waited for at the start of the next frame.

#include <any>
#include <functional>
#include <memory>

#include "backend/device/surface_input_callbacks.h"
#include "backend/pass_base/filter.h"

namespace ostrel::backend {
class GraphicsPipeline;
class IRenderPass;
class IRenderPassSystem;
class Sampler;
template <int N> class IDeviceContext;
} // namespace ostrel::backend

namespace ostrel::imgui {

class BackendImpl;
class TextureBinder;

// Logs `text` at error level on "imui".
void log_error(const char* text);

// Makes, records and submits the "ImFilter Pass " of each frame.
class FilterExec {
public:
  using PipelineSource = std::function<std::shared_ptr<backend::GraphicsPipeline>(const utils::ImgSize&)>;

  // `device` must outlive the exec.
  FilterExec(PipelineSource pipelines, backend::Device& device);
  ~FilterExec();
  FilterExec(const FilterExec&) = delete;
  FilterExec& operator=(const FilterExec&) = delete;

  // Waits for the last submitted pass; rethrows its failure once.
  void wait();
  void record(const std::shared_ptr<backend::Texture>& colour, const std::shared_ptr<backend::Texture>& depth);
  std::function<void(backend::IDeviceContext<1>&)> get_exec() const;
  void update_fonts();

private:
  PipelineSource pipelines_;
  backend::Device* device_;
  std::shared_ptr<backend::IRenderPassSystem> pass_system_;
  std::shared_ptr<TextureBinder> binder_;
  std::shared_ptr<backend::Texture> font_texture_;
  std::shared_ptr<backend::Sampler> font_sampler_;
  std::shared_ptr<backend::IRenderPass> pass_;
  std::shared_ptr<BackendImpl> back_end_;
};

class ImFilter : public backend::Filter {
public:
  class Impl;

  // Creates the ImGui context (current when none is) and installs the platform hooks.
  ImFilter();
  ~ImFilter() override;

  // The current ImGui context as an ImGuiContext*.
  std::any get_context() const;
  // Window callbacks feeding this filter's ImGui input; valid while the filter lives.
  backend::SurfaceInputcallbacks get_surface_callback();
  void set_draw_callback(const std::function<void()>& callback);

  void init(std::unique_ptr<backend::IFilterCommon>&& common) override;
  // Runs one ImGui frame at the screen's size and returns the targets it is drawn into; a
  // screen without width or height gets 100 x 100 targets and no frame.
  PassTarget process(const backend::Camera& camera, const backend::Screen& screen, const PassTarget& input) override;
  // The user interface is drawn over a cleared target, never over the camera's picture.
  bool reads_input() const override { return false; }

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace ostrel::imgui
