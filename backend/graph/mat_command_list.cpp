/*
 * Sorts draw commands by material type and joins them on request. push_material turns a property
 * list into a command and selects the type; meshes and instances that follow land in the same
 * list, so a material must be pushed before what it draws. merge leaves the lists in place, so
 * without a clear between frames the old commands would be merged again.
 */
#include "backend/graph/mat_command_list.h"

#include "backend/device/log_throw.h"
#include "backend/device/map_at.h"

namespace ostrel::backend {

namespace {

// A texture slot's sampler: the one set for that texture in the material (which
// may be empty), or the default one when the slot has no texture.
std::shared_ptr<Sampler> slot_sampler(const material::MetaDataList& properties, const std::shared_ptr<Texture>& texture,
                                      const std::shared_ptr<Sampler>& default_sampler) {
  return texture ? material::get_texture_sampler(properties, texture) : default_sampler;
}

cmd_list::Material make_command(const material::MetaDataList& properties,
                                const std::shared_ptr<Sampler>& default_sampler) {
  const material::Color no_color{0.0f};
  cmd_list::Material command;
  // A missing colour becomes zero in all four channels, alpha included.
  command.ambient = material::get_ambient(properties).value_or(no_color);
  command.diffuse = material::get_diffuse(properties).value_or(no_color);
  command.specular = material::get_specular(properties).value_or(no_color);
  command.shineness = material::get_shineness(properties).value_or(1.0f);
  command.textures[cmd_list::material_ambient] = material::get_ambient_texture(properties).value_or(nullptr);
  command.textures[cmd_list::material_diffuse] = material::get_diffuse_texture(properties).value_or(nullptr);
  command.textures[cmd_list::material_specular] = material::get_specular_texture(properties).value_or(nullptr);
  // Runs after the textures are filled in, because each sampler is looked up by its texture.
  for (std::size_t slot = cmd_list::material_ambient; slot <= cmd_list::material_specular; ++slot) {
    command.samplers[slot] = slot_sampler(properties, command.textures[slot], default_sampler);
  }
  return command;
}

} // namespace

MatCommandList::MatCommandList(const std::shared_ptr<Sampler>& default_sampler) : default_sampler_(default_sampler) {}

void MatCommandList::push_material(const Material& material) {
  // A new type gets a null pointer here, which the next step replaces with an empty list.
  auto& list = lists_[material.type];
  if (!list) {
    list = std::make_shared<CommandList>();
  }
  list->add_material(make_command(material.properties, default_sampler_));
  current_type_ = material.type;
}

CommandList& MatCommandList::current_list() { return *map_at(lists_, current_type_); }

void MatCommandList::add_mesh(const std::shared_ptr<MeshWrapper>& mesh) {
  // clear keeps the current type, so the type alone does not prove that a list exists; without
  // this test the lookup would fail.
  if (lists_.empty()) {
    return;
  }
  current_list().add_mesh(cmd_list::Mesh{mesh->mesh, mesh->dynamic});
}

void MatCommandList::add_instance(const Instance& instance) {
  if (lists_.empty()) {
    return;
  }
  current_list().add_instance(instance);
}

// clear does not forget the remembered addresses, so a block reported once stays silent in later
// frames.
void MatCommandList::set_skeleton(const Skeleton& skeleton) {
  // Each skinned object hands its block over every frame.
  if (told_.insert(&skeleton).second) {
    log_error("Set Skeleton not set in mat commandlist");
  }
}

std::shared_ptr<CommandList> MatCommandList::merge() const {
  auto merged = std::make_shared<CommandList>();
  // The map iterates in key order: types "b" and "a", pushed in that order, come out as "a", then
  // "b".
  for (const auto& [type, list] : lists_) {
    merged->append(*list);
  }
  return merged;
}

void MatCommandList::clear() { lists_.clear(); }

} // namespace ostrel::backend
