#pragma once
// Puts a camera's rendered colour image on a screen's swap chain: each frame
// the image is stretched to the back buffer's size (unless it has that size
// and format already) and copied into it, and the
// swap chain's present queued after both shows it in that same frame. Per
// frame the screen renderer calls `copy`, then the swap chain's `present`;
// neither waits for the GPU. The back buffer is written by a plain copy only,
// so nothing holds it between frames and a resize can replace it.
//
// Thread rules: the render thread only; no lock. The only joins are the
// previous frame's copy and the source's outputs.
#include <functional>
#include <future>
#include <memory>

#include "backend/passes/texture_copy_pass.h"

namespace ostrel::backend {

class Device;
class ISwapChain;
class Texture;
template <int N> class IDeviceContext;

// Deleter of a heap-held future: waits for it while it is valid (rethrowing
// what the job threw), then frees it; null is ignored.
void wait_and_delete_future(std::future<void>* job);

// Records on `context` the copy of view 0 of `src` into view 0 of `dst`.
// Views of unequal width or height: std::invalid_argument "Def Copy Src {}
// View Dim {}, {} and Dst {} View Dim {}, {} Doesn't match", nothing
// recorded; a texture without views: std::out_of_range.
void copy_same_size(const std::shared_ptr<IDeviceContext<1>>& context, const std::shared_ptr<Texture>& src,
                    const std::shared_ptr<Texture>& dst);

class ScreenTextureCopier {
public:
  explicit ScreenTextureCopier(Device& device);
  // Destroys the copy pass, then waits for the pending job; a failure of that
  // job is logged, since it cannot leave a destructor.
  ~ScreenTextureCopier() = default;
  ScreenTextureCopier(const ScreenTextureCopier&) = delete;
  ScreenTextureCopier& operator=(const ScreenTextureCopier&) = delete;

  // One frame of presentation work. `source` gives the camera outputs
  // through wait_output(), whose `color` may be null.
  template <class Source>
  void copy(const std::shared_ptr<Source>& source, const std::shared_ptr<ISwapChain>& swap_chain) {
    copy_colour([&source] { return source->wait_output().color; }, swap_chain);
  }
  // The same, with the source's colour output taken from `colour_output`
  // once the last copy has finished. Without a colour the back buffer keeps
  // the last image.
  void copy_colour(const std::function<std::shared_ptr<Texture>()>& colour_output,
                   const std::shared_ptr<ISwapChain>& swap_chain);
  // Waits for the last back-buffer copy, rethrowing its failure.
  void wait();
  // Whether the last frame's picture was stretched to the back buffer first; one of its size and format is not.
  bool stretched() const { return stretched_; }

private:
  struct JobDeleter {
    void operator()(std::future<void>* job) const noexcept;
  };

  Device& device_;
  std::unique_ptr<std::future<void>, JobDeleter> pending_;
  tex_utils::TextureCopyPass copy_pass_;
  bool stretched_ = false;
};

} // namespace ostrel::backend
