#pragma once
// The block of controls that edits one renderer material in place: name, colours, diffuse and specular textures
// with their samplers, shininess. It draws into its owner's window or pop-up; every change takes effect at once.
//
// Thread rules: user-interface thread, inside the owner's ImGui window.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "app/ui/app_service.h"
#include "backend/device/resource_descs.h"
#include "backend/device/resource_handles.h"
#include "backend/graph/material.h"

namespace ostrel::kelvo {

// Sampler values and their names. A value outside the lists (a workspace file may hold one) is named
// "Unknown <value>" rather than failing inside the frame.
std::string filter_to_name(std::uint32_t value);
std::uint32_t name_to_filter(const std::string& name);
std::string address_mode_to_name(std::uint32_t value);
std::uint32_t name_to_address_mode(const std::string& name);

class MaterialEditor {
public:
  explicit MaterialEditor(std::shared_ptr<IAppService> app) : app_(std::move(app)) {}

  // Draws nothing for a material that is gone.
  void draw(const std::weak_ptr<backend::Material>& material);
  // The button `label` and its texture list pop-up `popup_id`; the texture picked this frame, or empty.
  std::shared_ptr<backend::Texture> choose_texture(const std::string& label, const std::string& popup_id);
  void edit_sampler(const std::shared_ptr<backend::Sampler>& sampler, const std::string& popup_id);

private:
  struct TextureSlot;
  void draw_texture_block(backend::Material& material, const std::shared_ptr<backend::Material>& held,
                          const TextureSlot& slot);

  std::shared_ptr<IAppService> app_;
  std::array<char, 150> new_name_{};
  bool editing_name_ = false;
};

// The modal sampler pop-up, made for one call.
class SamplerEditor {
public:
  SamplerEditor(std::shared_ptr<backend::Sampler> sampler, std::shared_ptr<IAppService> app)
      : sampler_(std::move(sampler)), app_(std::move(app)) {}
  void draw(const std::string& popup_id);

private:
  std::shared_ptr<backend::Sampler> sampler_;
  std::shared_ptr<IAppService> app_;
};

} // namespace ostrel::kelvo
