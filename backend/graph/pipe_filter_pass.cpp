#include "backend/graph/pipe_filter_pass.h"

#include <algorithm>
#include <exception>
#include <string>

#include "backend/device/device.h"
#include "backend/device/device_context.h"
#include "backend/device/logger.h"
#include "backend/device/map_at.h"
#include "backend/device/resource_descs.h"
#include "backend/device/resource_handles.h"
#include "backend/graph/cam_render_container.h"
#include "backend/pass_base/screen.h"
#include "backend/passes/screen_texture_copier.h"

namespace ostrel::backend {

namespace {

// Both there, with one size and format in view 0.
bool same_kind(const std::shared_ptr<Texture>& a, const std::shared_ptr<Texture>& b) {
  if (!a || !b || a->views.empty() || b->views.empty()) {
    return false;
  }
  const utils::ImageMetaData& x = a->views.front().meta;
  const utils::ImageMetaData& y = b->views.front().meta;
  return x.size == y.size && x.format == y.format;
}

TextureDesc input_desc(const utils::ImgSize& size, const utils::pixel::Format& format) {
  TextureDesc desc;
  desc.generate_mips = 0;
  desc.meta = utils::ImageMetaData(size, format, {});
  desc.target = texture::target_type::texture_2D;
  desc.samples = texture::sample_bits::one;
  return desc;
}

} // namespace

PipeFilterPass::PipeFilterPass(Device& device, TransformPipe& pipe)
    : device_(&device), pipe_(pipe), color_copy_(std::make_unique<tex_utils::TextureCopyPass>(device)),
      depth_copy_(std::make_unique<tex_utils::TextureCopyPass>(device)) {}

PipeFilterPass::~PipeFilterPass() {
  // The copies still running draw into the inputs; let them finish before anything goes.
  try {
    wait_plain_copy();
  } catch (const std::exception& error) {
    get_logger()->error("Pipe Filter Copy Failed: {}", error.what());
  } catch (...) {
    get_logger()->error("Pipe Filter Copy Failed");
  }
  for (auto* copy : {depth_copy_.get(), color_copy_.get()}) {
    try {
      copy->execute();
    } catch (const std::exception& error) {
      get_logger()->error("Pipe Filter Copy Failed: {}", error.what());
    } catch (...) {
      get_logger()->error("Pipe Filter Copy Failed");
    }
  }
  depth_copy_.reset();
  color_copy_.reset();
  output_ = {};
  input_ = {};
}

bool PipeFilterPass::inputs_match(const utils::ImgSize& size) const {
  return input_.color && input_.depth && !input_.color->views.empty() && input_.color->views.front().meta.size == size;
}

void PipeFilterPass::assign_inputs(const utils::ImgSize& size) {
  const auto context = device_->create_immediate_context();
  OutputTargets fresh;
  fresh.color = context->create_texture("Pipe Col Tex ", input_desc(size, utils::pixel::rgba8), false);
  fresh.depth = context->create_texture("Pipe Dep Tex ", input_desc(size, utils::pixel::depth24_stencil8), false);
  input_ = std::move(fresh);
  get_logger()->info("Assign Pipe Input ({}, {})", size.width, size.height);
}

void PipeFilterPass::process(const CameraLookup& find_camera, const Screen& screen) {
  const auto container = find_camera(pipe_.record->get_camera_id());
  if (!container) {
    get_logger()->info("No Camera For Pipe ");
    return;
  }
  const Camera& camera = *container->camera.record;
  if (!needs_camera_picture()) {
    run_filters(camera, screen, {{}, nullptr, container->shown_at});
    return;
  }
  const auto [camera_color, camera_depth] = container->passes->output();
  // The picture may be drawn smaller than the camera's size; the inputs take the picture's.
  const utils::ImgSize size = camera_color ? vector_at(camera_color->views, 0).meta.size : camera.dimension;
  // A copy still running into replaced inputs keeps them alive through its copy pass.
  if (!inputs_match(size)) {
    assign_inputs(size);
  }
  // An input without views cannot be copied into: std::out_of_range before any copy is scheduled.
  (void)vector_at(input_.color->views, 0);
  if (!camera_color) {
    get_logger()->info("No Color Ouput from Camera in Pipe");
    return;
  }

  color_copy_->execute();
  depth_copy_->execute();
  wait_plain_copy();
  if (same_kind(camera_color, input_.color) && same_kind(camera_depth, input_.depth)) {
    // The inputs take the picture's size and formats: a plain copy does, without a draw each.
    const auto context = device_->create_deferred_context();
    context->begin();
    copy_same_size(context, camera_color, input_.color);
    copy_same_size(context, camera_depth, input_.depth);
    context->end();
    plain_copy_ = context->submit();
    plain_copies_ = true;
  } else {
    color_copy_->copy(camera_color, input_.color, std::nullopt);
    depth_copy_->copy(camera_depth, input_.depth, std::nullopt);
    plain_copies_ = false;
  }
  if (!input_.color || !input_.depth) {
    return;
  }

  // What the filters draw over the picture (the selection, the gizmo) and where they pick follow the shape the
  // picture was projected with.
  const utils::ImgSize shown = container->shown.value_or(
      utils::ImgSize{static_cast<std::uint64_t>(screen.width), static_cast<std::uint64_t>(screen.height)});
  run_filters(camera_shown_at(camera, shown), screen, {{input_.color}, input_.depth, container->shown_at});
}

bool PipeFilterPass::needs_camera_picture() const {
  const std::vector<Filter*> filters = pipe_.record->get_filters();
  return filters.empty() || filters.front()->reads_input();
}

bool PipeFilterPass::needs_camera_size() const {
  const std::vector<Filter*> filters = pipe_.record->get_filters();
  return std::any_of(filters.begin(), filters.end(), [](const Filter* filter) { return filter->needs_camera_size(); });
}

std::optional<utils::ImgSize> larger_each_way(const std::optional<utils::ImgSize>& a,
                                              const std::optional<utils::ImgSize>& b) {
  if (!a || !b) {
    return a ? a : b;
  }
  return utils::ImgSize{std::max(a->width, b->width), std::max(a->height, b->height)};
}

std::optional<utils::ImgSize> PipeFilterPass::picture_size() const {
  std::optional<utils::ImgSize> largest;
  for (const Filter* filter : pipe_.record->get_filters()) {
    largest = larger_each_way(largest, filter->picture_size());
  }
  return largest;
}

void PipeFilterPass::run_filters(const Camera& camera, const Screen& screen, Filter::PassTarget target) {
  // Whatever a filter draws over the picture, it still shows the moment the camera drew.
  const std::int64_t shown_at = target.shown_at;
  const std::vector<Filter*> filters = pipe_.record->get_filters();
  // The outputs first, then the editor's overlays over what they took.
  for (const bool editor_only : {false, true}) {
    for (Filter* filter : filters) {
      if (filter->editor_only() == editor_only) {
        target = filter->process(camera, screen, target);
        target.shown_at = shown_at;
      }
    }
  }
  output_.color = target.color.empty() ? nullptr : target.color.front();
  output_.depth = target.depth;
}

void PipeFilterPass::wait_plain_copy() {
  if (plain_copy_.valid()) {
    plain_copy_.get();
  }
}

OutputTargets PipeFilterPass::wait_output() {
  color_copy_->execute();
  depth_copy_->execute();
  wait_plain_copy();
  return output_;
}

} // namespace ostrel::backend
