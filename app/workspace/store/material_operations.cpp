/*
 * Carries out material and sampler edits on the store, the library and the device. Materials
 * arrive as weak pointers and are locked for the length of a call, so they cannot vanish midway.
 * Most failures are logged or ignored rather than thrown.
 */
#include "app/workspace/store/material_operations.h"

#include "base/logger.h"
#include "backend/device/device_context.h"
#include "backend/graph/material_properties.h"

namespace ostrel::kelvo {

void MaterialOperations::add_material(const std::string& name) {
  // The library makes the material first; the store then records it, and only when one was made.
  const std::shared_ptr<backend::Material> material = backend::create_metallic_material(library_, name);
  if (!material) {
    utils::get_logger()->warn("Material {} not added", name);
    return;
  }
  materials_.add(material);
  utils::get_logger()->info("{} added to Material", name);
}

void MaterialOperations::remove_material(const std::weak_ptr<backend::Material>& material) {
  const std::shared_ptr<backend::Material> target = material.lock();
  // A copy of the list, in the same order as the store, so an index found here is valid for the
  // removal.
  const std::vector<std::weak_ptr<backend::Material>> entries = materials_.get_all();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Objects are compared, not ids. A material that is already gone locks to null and matches the
    // first entry that is also gone, which is then removed without a log line.
    if (entries[i].lock() == target) {
      // Only the store entry goes; the library is not touched here. With entries a, b, c, removing
      // b moves c from position 2 to 1.
      materials_.remove(static_cast<std::uint32_t>(i));
      if (target) {
        utils::get_logger()->info("Material {} removed from Assets", target->get_name());
      }
      return;
    }
  }
  if (target) {
    utils::get_logger()->warn("Material {} not present in Assets. Not deleting.", target->get_name());
  }
}

void MaterialOperations::remove_material_texture(const std::weak_ptr<backend::Material>& material,
                                                 const std::string& slot) {
  const std::shared_ptr<backend::Material> target = material.lock();
  if (!target) {
    return;
  }
  // Clears the slot by setting a null texture. Names are matched exactly, and any other name
  // changes nothing.
  if (slot == "Ambient") {
    backend::material::set_ambient_texture(target->properties, nullptr);
  } else if (slot == "Diffuse") {
    backend::material::set_diffuse_texture(target->properties, nullptr);
  } else if (slot == "Specular") {
    backend::material::set_specular_texture(target->properties, nullptr);
  }
}

void MaterialOperations::rename_material(const std::weak_ptr<backend::Material>& material, const std::string& name) {
  if (const std::shared_ptr<backend::Material> target = material.lock()) {
    // The rename goes through the library, not the store: entries are identified by id, so their
    // positions do not depend on the name.
    materials_.library.rename_material(*target, name);
  }
}

std::shared_ptr<backend::Sampler> MaterialOperations::create_sampler(const std::weak_ptr<backend::Material>& material,
                                                                     const std::shared_ptr<backend::Texture>& texture) {
  auto ctx = device_.create_immediate_context();
  const std::shared_ptr<backend::Material> target = material.lock();
  if (!target) {
    utils::get_logger()->debug("Material Not Available to Create Sampler");
    return nullptr;
  }
  // Used only in the log lines; a null texture gives an empty name and is still passed on below.
  const std::string texture_name = texture ? texture->name : std::string();
  std::shared_ptr<backend::Sampler> sampler = ctx->create_sampler(backend::SamplerDesc{});
  if (!sampler) {
    utils::get_logger()->debug("Problem creating sampler for texture {} in material {}. Not creating sampler",
                               texture_name, target->get_name());
    return nullptr;
  }
  // Attached only after creation succeeded, so a failure leaves the material's properties as they
  // were.
  backend::material::set_texture_sampler(target->properties, texture, sampler);
  utils::get_logger()->debug("Sampler created for texture {} in material {}", texture_name, target->get_name());
  return sampler;
}

void MaterialOperations::update_sampler(const std::shared_ptr<backend::Sampler>& sampler,
                                        const backend::SamplerDesc& desc) {
  // The update addresses the existing sampler by id, so its holders keep the same object. The
  // sampler must not be null.
  device_.create_immediate_context()->update_sampler(sampler->id, desc);
  utils::get_logger()->debug("Sampler updated");
}

} // namespace ostrel::kelvo
