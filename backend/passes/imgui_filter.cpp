/*
 * Draws an ImGui overlay into a colour and a depth target of its own, one frame per process call.
 * ImFilter forwards to Impl, which owns the ImGui context, the platform state and the targets;
 * init builds the FilterExec, which records the finished frame as a render pass. A frame keeps a
 * fixed order: wait for the previous pass, start the ImGui frame, run the draw callback, render,
 * record. The wait comes first because the previous pass reads ImGui's draw data and the cached
 * meshes.
 */
#include "backend/passes/imgui_filter.h"

#include <stdexcept>
#include <string>
#include <utility>

#include <imgui.h>

#include "backend/device/device.h"
#include "backend/device/device_context.h"
#include "backend/device/logger.h"
#include "backend/device/map_at.h"
#include "backend/pass_base/render_pass.h"
#include "backend/pass_base/render_pass_system.h"
#include "backend/pass_base/screen.h"
#include "backend/passes/imgui_backend.h"
#include "backend/passes/imgui_platform.h"
#include "backend/passes/logger.h"

namespace ostrel::imgui {

namespace {

using namespace ostrel::backend;

constexpr const char* kPassName = "ImFilter Pass ";
constexpr const char* kPipelineName = "Custom 2D Texture";
constexpr const char* kNoPipeline = "No Custom 2d Texture Pipeline for ImFilter";
constexpr std::uint64_t kEmptyScreenSize = 100;

// Depth testing is off, so the order of the draw commands alone decides what lies on top. Clearing
// to transparent black leaves pixels the interface does not cover at zero alpha.
PassSettings ui_settings() {
  PassSettings settings;
  settings.clear_color = {0.0f, 0.0f, 0.0f, 0.0f};
  settings.clear_color_set = true;
  settings.clear_depth = 1.0;
  settings.clear_depth_set = true;
  settings.clear_stencil = 1;
  settings.clear_stencil_set = true;
  settings.own_blend_depth = true;
  settings.blend_enable = true;
  settings.src_color_factor = blend_src_alpha;
  settings.dst_color_factor = blend_inv_src_alpha;
  settings.src_alpha_factor = blend_src_alpha;
  settings.dst_alpha_factor = blend_inv_src_alpha;
  settings.depth_compare = compare_less;
  settings.depth_enable = false;
  return settings;
}

std::shared_ptr<Texture> make_target(Device& device, const std::string& name, const utils::ImgSize& size,
                                     const utils::pixel::Format& format) {
  TextureDesc desc;
  desc.generate_mips = 0;
  desc.meta = utils::ImageMetaData(size, format, {});
  desc.target = texture::target_type::texture_2D;
  desc.samples = texture::sample_bits::one;
  return device.create_immediate_context()->create_texture(name, desc, false);
}

} // namespace

void log_error(const char* text) { get_logger()->error("{}", text); }

FilterExec::FilterExec(PipelineSource pipelines, Device& device)
    : pipelines_(std::move(pipelines)), device_(&device), pass_system_(device.create_render_pass_system()),
      binder_(std::make_shared<TextureBinder>(*device.create_immediate_context())),
      back_end_(std::make_shared<BackendImpl>(device)) {
  // Comes after the members are built because it uses back_end_. It also needs a current ImGui
  // context, which ImFilter::Impl creates in its constructor, before init can run.
  update_fonts();
  backend::get_logger()->info("Filter Exec Create and Fonts Update");
}

FilterExec::~FilterExec() = default;

void FilterExec::wait() {
  if (pass_) {
    pass_->wait();
  }
}

void FilterExec::record(const std::shared_ptr<Texture>& colour, const std::shared_ptr<Texture>& depth) {
  // The new recording refills the meshes and changes the binder sets the previous pass used, so
  // that pass has to be done. process waits as well, but earlier, before ImGui's own data changes.
  wait();
  RenderPassTargets targets;
  targets.colours = {colour};
  targets.depth = depth;
  const std::shared_ptr<GraphicsPipeline> pipeline = pipelines_(vector_at(colour->views, 0).meta.size);
  pass_ = pass_system_->create_pass(kPassName, get_exec(), pipeline, targets, ui_settings());
  pass_->execute();
}

std::function<void(IDeviceContext<1>&)> FilterExec::get_exec() const {
  // Shared pointers are captured by value, so the binder, font texture, sampler and back end live
  // as long as the function does; texture and sampler are captured for that alone.
  return [binder = binder_, texture = font_texture_, sampler = font_sampler_,
          back_end = back_end_](IDeviceContext<1>& context) {
    binder->vertex_set->attach(&context);
    binder->pixel_set->attach(&context);
    try {
      context.bind_descriptor_set(0, binder->pixel_set);
      context.bind_descriptor_set(1, binder->vertex_set);
      back_end->render_draw_data(*binder, context);
    } catch (...) {
      // The sets must not keep a context whose recording is dropped.
      binder->vertex_set->detach();
      binder->pixel_set->detach();
      throw;
    }
    binder->vertex_set->detach();
    binder->pixel_set->detach();
  };
}

void FilterExec::update_fonts() { std::tie(font_texture_, font_sampler_) = back_end_->create_fonts_texture(); }

class ImFilter::Impl {
public:
  // Declared first so the ImGui context outlives everything that points into it.
  struct ContextOwner {
    ContextOwner() {
      IMGUI_CHECKVERSION();
      ImGui::CreateContext();
      // An overlay has no windows to remember; nothing is written into the working folder.
      ImGui::GetIO().IniFilename = nullptr;
    }
    ~ContextOwner() { ImGui::DestroyContext(); }
    ContextOwner(const ContextOwner&) = delete;
    ContextOwner& operator=(const ContextOwner&) = delete;
  };

  Impl() { install_platform(platform); }

  SurfaceInputcallbacks get_surface_callback() { return make_surface_callbacks(platform); }

  void init(std::unique_ptr<IFilterCommon>&& common) {
    filter_common = std::move(common);
    Device& device = filter_common->get_device();
    get_logger()->info("ImFilter Init");
    // Captures a plain pointer to the object filter_common owns, so it may be called only while
    // that member still holds it. A missing pipeline is logged and thrown, so FilterExec does not
    // receive a null one.
    auto pipelines = [common = filter_common.get()](const utils::ImgSize& size) {
      std::shared_ptr<GraphicsPipeline> pipeline = common->get_pipeline(kPipelineName, size);
      if (!pipeline) {
        log_error(kNoPipeline);
        throw std::runtime_error(kNoPipeline);
      }
      return pipeline;
    };
    exec = std::make_unique<FilterExec>(pipelines, device);
  }

  Filter::PassTarget process(const Screen& screen) {
    if (!exec) {
      throw std::logic_error("ImFilter processed before init");
    }
    exec->wait();
    // Without an area no ImGui frame is started and the callback is not run. The caller still gets
    // 100 by 100 targets, but this call draws nothing into them.
    if (screen.width == 0.0f || screen.height == 0.0f) {
      return targets({kEmptyScreenSize, kEmptyScreenSize});
    }
    platform.new_frame(screen.width, screen.height);
    // Widgets may be issued only between NewFrame and Render, so the callback runs here. Render
    // then produces the draw data that the recorded function fetches.
    ImGui::NewFrame();
    if (draw_callback) {
      draw_callback();
    }
    ImGui::Render();
    const utils::ImgSize size{static_cast<std::uint32_t>(screen.width), static_cast<std::uint32_t>(screen.height)};
    Filter::PassTarget output = targets(size);
    // This pass is not waited for here; the next process call does that.
    exec->record(colour_target, depth_target);
    return output;
  }

  Filter::PassTarget targets(const utils::ImgSize& size) {
    // Comparing the colour size is enough, because both targets are made together. While the size
    // holds, successive frames get the same two textures, so a new frame overwrites the one
    // returned before.
    if (!colour_target || !(vector_at(colour_target->views, 0).meta.size == size)) {
      Device& device = filter_common->get_device();
      colour_target = make_target(device, "Col Texture", size, utils::pixel::rgba8);
      depth_target = make_target(device, "Dep Texture", size, utils::pixel::depth24_stencil8);
    }
    return {{colour_target}, depth_target};
  }

  ContextOwner context_owner;
  PlatformState platform;
  std::unique_ptr<FilterExec> exec;
  std::shared_ptr<Texture> colour_target;
  std::shared_ptr<Texture> depth_target;
  std::function<void()> draw_callback;
  std::unique_ptr<IFilterCommon> filter_common;
};

ImFilter::ImFilter() : impl_(std::make_unique<Impl>()) {}

ImFilter::~ImFilter() = default;

// The any holds an ImGuiContext*, so std::any_cast has to name exactly that type. It is whichever
// context is current at the call.
std::any ImFilter::get_context() const { return ImGui::GetCurrentContext(); }

SurfaceInputcallbacks ImFilter::get_surface_callback() { return impl_->get_surface_callback(); }

void ImFilter::set_draw_callback(const std::function<void()>& callback) { impl_->draw_callback = callback; }

void ImFilter::init(std::unique_ptr<IFilterCommon>&& common) { impl_->init(std::move(common)); }

Filter::PassTarget ImFilter::process(const Camera& /*camera*/, const Screen& screen, const PassTarget& /*input*/) {
  return impl_->process(screen);
}

} // namespace ostrel::imgui
