#pragma once
// Texture transfers recorded on a deferred context. Each is made for one
// recording: prepared and run while recording (on the recording thread), a
// read completed after the recording has executed (on the job thread).
// Staging textures and generated levels stay in the recording's tank.
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "base/image.h"
#include "backend/device/resource_tank.h"
#include "backend/device/staging_pool.h"
#include "backend/device/texture_manager.h"

namespace ostrel::backend {

struct DevGroup;

class IAsyncScheduler {
public:
  virtual ~IAsyncScheduler() = default;
  // Records the transfer on `context` (the recording's deferred context).
  virtual void run(platform::ID3D11DeviceContext* context) = 0;
};

class AsyncTextureUpdater : public IAsyncScheduler {
public:
  // One face for a 2D texture, six for a cube. The upload goes through a
  // staging texture of `pool` (filled now, under the device mutex), which
  // comes back to the pool by a job queued on `post_jobs` once the recorded
  // copy has executed.
  AsyncTextureUpdater(DevGroup& group, TextureManager& textures, std::uint32_t id, ResourceTank& tank,
                      std::vector<const utils::Image*> faces, StagingPool& pool,
                      std::deque<std::function<void()>>& post_jobs);
  // Re-creates the texture at the images' size first, so the recorded upload
  // lands in the texture that will be used; then fills the staging texture.
  void prepare();
  void run(platform::ID3D11DeviceContext* context) override;

private:
  DevGroup& group_;
  TextureManager& textures_;
  std::uint32_t id_;
  ResourceTank& tank_;
  std::vector<const utils::Image*> faces_;
  StagingPool& pool_;
  std::deque<std::function<void()>>& post_jobs_;
  std::size_t staging_index_ = 0;
};

class AsyncTextureRead : public IAsyncScheduler {
public:
  AsyncTextureRead(DevGroup& group, TextureManager& textures, std::uint32_t id, std::uint32_t level, ResourceTank& tank,
                   StagingPool& pool)
      : group_(group), textures_(textures), id_(id), level_(level), tank_(tank), pool_(pool) {}
  // A staging read texture of the texture's layout, in the tank: one from the pool, given back once read, so a
  // large read every frame does not touch fresh memory every frame.
  void prepare();
  // Records a copy of every array slice of the level into the staging texture.
  // A level outside the texture's views: std::out_of_range.
  void run(platform::ID3D11DeviceContext* context) override;
  // After execution: one image per array slice (maps under the device mutex, so waits for the GPU to have run
  // the copy). The read keeps its staging texture, so this may come after the recording's job state is gone.
  std::vector<utils::Image> complete();

private:
  DevGroup& group_;
  TextureManager& textures_;
  std::uint32_t id_;
  std::uint32_t level_;
  ResourceTank& tank_;
  StagingPool& pool_;
  std::size_t staging_index_ = 0;
  ResourceTank::StagingTexture staging_;
};

} // namespace ostrel::backend
