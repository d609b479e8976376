#pragma once
// A pipe's share of a frame: copies the picture its camera finished in the previous frame into
// the pipe's own input textures, runs them through the pipe's filter chain (the editor's own overlays last) and
// keeps what the last filter returns as the pipe output, which the screen renderer takes in the next frame.
//
// Thread rules: the frame submission's thread only. The filter chain is read through the pipe's
// snapshot; the copies run on the device's job pool and `wait_output` joins them.

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "backend/graph/sync_ref.h"
#include "backend/graph/transform_pipe.h"
#include "backend/passes/texture_copy_pass.h"
#include "base/image.h"

namespace ostrel::backend {

class CamRenderContainer;
class Device;
class Texture;
struct Screen;

// A colour and a depth texture; either may be empty.
struct OutputTargets {
  std::shared_ptr<Texture> color;
  std::shared_ptr<Texture> depth;
};

// Each side the larger of the two sizes; when one is missing, the other.
std::optional<utils::ImgSize> larger_each_way(const std::optional<utils::ImgSize>& a,
                                              const std::optional<utils::ImgSize>& b);

class PipeFilterPass {
public:
  using CameraLookup = std::function<std::shared_ptr<CamRenderContainer>(std::uint32_t)>;

  // `device` and `pipe` must outlive the pass. Device errors propagate.
  PipeFilterPass(Device& device, TransformPipe& pipe);
  // Lets the submitted copies finish before releasing the textures; logs and swallows what that
  // throws.
  ~PipeFilterPass();
  PipeFilterPass(const PipeFilterPass&) = delete;
  PipeFilterPass& operator=(const PipeFilterPass&) = delete;

  // One frame: camera output -> inputs -> filters -> output. Without a camera, or without a
  // camera colour, logs it and keeps the previous inputs and output. The inputs are made anew
  // whenever the camera's size differs from theirs. Device, copy and filter errors propagate.
  void process(const CameraLookup& find_camera, const Screen& screen);

  // Whether the filter chain looks at the camera's picture: it is empty, or its first filter reads its input.
  // When not, `process` runs the chain on empty inputs and the camera need not be drawn for this pipe.
  bool needs_camera_picture() const;
  // Whether a filter of the chain needs the camera's picture at the camera's own size.
  bool needs_camera_size() const;
  // The largest of the sizes the chain's filters take the picture at, if any says one.
  std::optional<utils::ImgSize> picture_size() const;

  // Waits for the copies of the last run (rethrowing their failure) and returns the output.
  OutputTargets wait_output();

  // The pipe inputs; empty until a run found a camera.
  const OutputTargets& inputs() const { return input_; }
  // Whether the last run copied the camera's picture by plain copies (inputs of its size and formats) rather
  // than by draws.
  bool plain_copies() const { return plain_copies_; }

private:
  void assign_inputs(const utils::ImgSize& size);
  void run_filters(const Camera& camera, const Screen& screen, Filter::PassTarget target);
  bool inputs_match(const utils::ImgSize& size) const;
  void wait_plain_copy();

  Device* device_;
  SyncRef<TransformPipe> pipe_;
  OutputTargets input_;
  OutputTargets output_;
  std::unique_ptr<tex_utils::TextureCopyPass> color_copy_;
  std::unique_ptr<tex_utils::TextureCopyPass> depth_copy_;
  std::future<void> plain_copy_;
  bool plain_copies_ = false;
};

} // namespace ostrel::backend
