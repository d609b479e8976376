#pragma once
// Texture copies drawn as a full-target textured quad in a render pass of
// their own, so that a copy can change the size, blend over the destination,
// or write a depth source into a depth target. Sources in a depth format
// (kind codes 6 and 8) take the depth copy; every other source the colour
// copy.
//
// Thread rules: the render thread only; no lock. Copies run on the device's
// job pool; `execute` is the only join.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/image.h"
#include "backend/device/resource_descs.h"

namespace ostrel::backend {

class Device;
class IDescriptorSet;
class IRenderPass;
class IRenderPassSystem;
class GraphicsPipeline;
class Mesh;
class Shader;
class Texture;
namespace internal {
class ImmediateCtx;
}

// The two descriptor sets of the copy programs: the vertex set holds the
// identity matrix at b0, the pixel set the source at t0 and the sampler at s1.
class TextureBinder {
public:
  explicit TextureBinder(internal::ImmediateCtx& context);

  std::shared_ptr<IDescriptorSet> vertex_set;
  std::shared_ptr<IDescriptorSet> pixel_set;
};

namespace tex_utils {

class CopyPassScheduler;
class DepthCopyPassScheduler;

class TextureCopyPass {
public:
  // Optional blending of a copy; factor codes as the pipeline description
  // takes them (6 source alpha, 7 inverse source alpha).
  struct Blend {
    bool enable = false;
    std::int32_t src_color = blend_src_alpha;
    std::int32_t dst_color = blend_inv_src_alpha;
    std::int32_t src_alpha = blend_src_alpha;
    std::int32_t dst_alpha = blend_inv_src_alpha;
  };
  class Impl;

  explicit TextureCopyPass(Device& device);
  ~TextureCopyPass();
  TextureCopyPass(const TextureCopyPass&) = delete;
  TextureCopyPass& operator=(const TextureCopyPass&) = delete;

  // Makes `destination` the target and submits the copy of `source` into it,
  // stretched over it. Without an enabled blend the destination is cleared
  // to transparent black first. Does not wait. A texture without views:
  // std::out_of_range "invalid vector subscript".
  void copy(const std::shared_ptr<Texture>& source, const std::shared_ptr<Texture>& destination,
            const std::optional<Blend>& blend = std::nullopt);
  // Copies `source` into this pass's own 8-bit RGBA target of `size`
  // ("Texture Copy Target Texture"), made anew only when the size changes.
  void copy_resized(const std::shared_ptr<Texture>& source, const utils::ImgSize& size);
  // Destination of the last copy; null before the first.
  std::shared_ptr<Texture> target() const;
  // Waits until the last copy has run and rethrows its failure; nothing to
  // wait for before the first copy.
  void execute();
  // Waits for the last copy, then lets go of it and of its destination, so
  // that nothing here holds them (a swap chain resizes its buffers only when
  // nobody does). The next copy is made as the first.
  void release();

private:
  std::unique_ptr<Impl> impl_;
};

// Colour copy: the source sampled into the destination's colour.
class CopyPassScheduler {
public:
  explicit CopyPassScheduler(TextureCopyPass::Impl& owner);
  ~CopyPassScheduler();

  void schedule(const std::shared_ptr<Texture>& source, const std::shared_ptr<Texture>& destination,
                const std::optional<TextureCopyPass::Blend>& blend);
  // The pass of the last copy; null before the first.
  const std::shared_ptr<IRenderPass>& pass() const { return pass_; }
  void release_pass() { pass_.reset(); }

protected:
  // The scheduler of the shader `shader_name` made of the copy vertex
  // program and `pixel_program`.
  CopyPassScheduler(TextureCopyPass::Impl& owner, const std::string& shader_name, const std::string& pixel_program);
  // The pipeline for a target of `size`, rebuilt only when the size changes.
  const std::shared_ptr<GraphicsPipeline>& pipeline_for(const utils::ImgSize& size);
  // Records the quad copy of `source` into `colour` (and `depth` when set),
  // submits it and keeps it as the last pass.
  void submit(const std::shared_ptr<Texture>& source, const std::shared_ptr<Texture>& colour,
              const std::shared_ptr<Texture>& depth, const std::optional<TextureCopyPass::Blend>& blend);

  TextureCopyPass::Impl* owner_;

private:
  std::shared_ptr<IRenderPass> pass_;
  std::shared_ptr<TextureBinder> binder_;
  std::shared_ptr<Shader> shader_;
  std::shared_ptr<Mesh> quad_;
  std::shared_ptr<GraphicsPipeline> pipeline_;
  utils::ImgSize pipeline_size_;
};

// Depth copy: the source's red channel written as depth into the
// destination, bound as the depth target beside a colour target of its size.
class DepthCopyPassScheduler : public CopyPassScheduler {
public:
  explicit DepthCopyPassScheduler(TextureCopyPass::Impl& owner);

  void schedule(const std::shared_ptr<Texture>& source, const std::shared_ptr<Texture>& destination,
                const std::optional<TextureCopyPass::Blend>& blend);

private:
  std::shared_ptr<Texture> associated_colour_;
};

} // namespace tex_utils
} // namespace ostrel::backend
