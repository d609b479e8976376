/*
 * Declares three serializers, each pairing a save that writes JSON with a load that builds a new
 * component from it. Light and camera work from the component and its data alone, while the screen
 * also needs a texture store.
 */
#pragma once
// The components whose properties live in the renderer's records: light,
// camera and screen.

#include <memory>

#include "app/workspace/components/template_serializer.h"
#include "app/workspace/store/device_stores.h"
#include "engine/camera_component.h"
#include "engine/light_component.h"
#include "engine/screen_component.h"

namespace ostrel::kelvo {

// Colour is kept under "R", "G", "B" and direction under "X", "Y", "Z"; loading requires every key
// that saving writes.
class LightLoaderSaver : public ITemplateSerializer<engine::LightComponent> {
public:
  LightLoaderSaver() : ITemplateSerializer("Light") {}
  nlohmann::json save(const std::shared_ptr<engine::LightComponent>& component) override;
  std::shared_ptr<engine::LightComponent> load(const nlohmann::json& data) override;
};

class CameraCompLoadSave : public ITemplateSerializer<engine::CameraComponent> {
public:
  CameraCompLoadSave() : ITemplateSerializer("Camera") {}
  nlohmann::json save(const std::shared_ptr<engine::CameraComponent>& component) override;
  std::shared_ptr<engine::CameraComponent> load(const nlohmann::json& data) override;
};

// The screen's texture by its position in the texture store.
class ScreenCompLoadSave : public ITemplateSerializer<engine::ScreenComponent> {
public:
  explicit ScreenCompLoadSave(TextureStore& textures) : ITemplateSerializer("Screen"), textures_(textures) {}
  nlohmann::json save(const std::shared_ptr<engine::ScreenComponent>& component) override;
  std::shared_ptr<engine::ScreenComponent> load(const nlohmann::json& data) override;

private:
  // Not owned: the store must outlive this serializer, and save() may append to it.
  TextureStore& textures_;
};

} // namespace ostrel::kelvo
