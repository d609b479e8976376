#pragma once
// The renderer's five object services. Cameras, lights, screens and pipes forward to the render
// system, which builds their render objects; video players live in the render system's player
// store and are made here.
//
// Thread rules: the renderer's thread only, like the render system they point to.

#include <cstdint>
#include <string_view>

#include "backend/graph/light.h"
#include "backend/graph/obj_container.h"
#include "backend/graph/obj_service.h"
#include "backend/graph/screen_service.h"
#include "backend/graph/transform_pipe.h"
#include "backend/graph/video_player.h"
#include "backend/graph/video_player_impl.h"
#include "backend/pass_base/camera.h"
#include "backend/pass_base/screen.h"
#include "base/image.h"

namespace ostrel::backend {

class Device;
class RenderSystemImpl;

class CamService final : public IObjService<Camera> {
public:
  explicit CamService(RenderSystemImpl* system) : system_(system) {}
  ObjCreateResult<Camera> create() override;
  void erase(const std::uint32_t& id) override;
  Ref get(const std::uint32_t& id) override;
  ConstRef get(const std::uint32_t& id) const override;

private:
  RenderSystemImpl* system_;
};

class LightService final : public IObjService<Light> {
public:
  explicit LightService(RenderSystemImpl* system) : system_(system) {}
  ObjCreateResult<Light> create() override;
  void erase(const std::uint32_t& id) override;
  Ref get(const std::uint32_t& id) override;
  ConstRef get(const std::uint32_t& id) const override;

private:
  RenderSystemImpl* system_;
};

class ScreenService final : public screen_::IScreenService {
public:
  explicit ScreenService(RenderSystemImpl* system) : system_(system) {}
  // A screen with neither title nor icon.
  ObjCreateResult<Screen> create() override;
  ObjCreateResult<Screen> create(std::string_view title, const utils::Image& icon) override;
  ObjCreateResult<Screen> create(std::string_view title) override;
  void erase(const std::uint32_t& id) override;
  Ref get(const std::uint32_t& id) override;
  ConstRef get(const std::uint32_t& id) const override;

private:
  RenderSystemImpl* system_;
};

class TransformService final : public IObjService<TransformPipe> {
public:
  explicit TransformService(RenderSystemImpl* system) : system_(system) {}
  ObjCreateResult<TransformPipe> create() override;
  void erase(const std::uint32_t& id) override;
  Ref get(const std::uint32_t& id) override;
  ConstRef get(const std::uint32_t& id) const override;

private:
  RenderSystemImpl* system_;
};

// Players are stored once under ids from 1; `added` callbacks run after the player is stored and
// `removed` ones before it is destroyed. An unknown id: std::out_of_range, no callback.
class PlayerService final : public IObjService<IVideoPlayer> {
public:
  PlayerService(Device* device, ObjContainer<VideoPlayerImpl>* players) : device_(device), players_(players) {}
  ObjCreateResult<IVideoPlayer> create() override;
  void erase(const std::uint32_t& id) override;
  Ref get(const std::uint32_t& id) override;
  ConstRef get(const std::uint32_t& id) const override;

private:
  Device* device_;
  ObjContainer<VideoPlayerImpl>* players_;
};

} // namespace ostrel::backend
