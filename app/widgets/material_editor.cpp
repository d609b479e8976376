/*
 * Draws one material's controls and writes each change straight into its property list, or through
 * the asset stores for names, texture removal and samplers. Colours, textures and shininess are
 * read afresh each frame, and a property the material lacks has no colour row or slider. The
 * diffuse and specular textures share one routine, driven by a table of labels, ids and accessor
 * functions. That routine also finds or creates the texture's sampler and opens the sampler
 * dialog, which edits a copy of the description and hands it back whole after each pick.
 */
#include "app/widgets/material_editor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include <imgui.h>

#include "app/ui/ui_constants.h"
#include "app/workspace/model/app_backend.h"
#include "backend/graph/material_properties.h"

namespace ostrel::kelvo {
namespace {

namespace mat = backend::material;

// The position in each list is the stored number: address mode 3 reads as "Clamp to Border". A
// changed order would change the meaning of values already stored.
const std::vector<std::string> filter_names{"Nearest", "Linear"};
const std::vector<std::string> address_mode_names{"Repeat", "Mirrored Repeat", "Clamp to Edge", "Clamp to Border",
                                                  "Mirror Clamp to Edge"};

std::string name_in(const std::vector<std::string>& names, std::uint32_t value) {
  if (value < names.size()) {
    return names[value];
  }
  // A value past the list is still shown, with its number: filter 7 reads as "Unknown 7".
  return "Unknown " + std::to_string(value);
}

using ColorGet = std::optional<mat::Color> (*)(const mat::MetaDataList&);
using ColorSet = void (*)(mat::MetaDataList&, const mat::Color&);

void color_row(mat::MetaDataList& list, const char* label, const char* id, ColorGet get, ColorSet set) {
  const std::optional<mat::Color> colour = get(list);
  // A material without this colour gets no row, so the editor does not add the property.
  if (!colour) {
    return;
  }
  ImGui::TextUnformatted(label);
  ImGui::SameLine();
  ImVec4 edited(colour->r, colour->g, colour->b, colour->a);
  // The picker works on a copy; the property is written only when the picker reports a change.
  if (ui::color_picker_button(edited, id)) {
    set(list, mat::Color(edited.x, edited.y, edited.z, edited.w));
  }
}

// One row of the sampler pop-up: its label, the current name, the button and the list.
bool sampler_row(const char* label, const char* button, const char* list_id, std::uint32_t& field,
                 const std::vector<std::string>& names, bool filters) {
  ImGui::TextUnformatted(label);
  ImGui::SameLine();
  // Taken before the list is drawn, so a pick made below shows its name from the next frame.
  const std::string current = filters ? filter_to_name(field) : address_mode_to_name(field);
  ImGui::TextUnformatted(current.c_str());
  if (ImGui::Button(button, ui::button_size_80)) {
    ImGui::OpenPopup(list_id);
  }
  bool picked = false;
  if (ImGui::BeginPopup(list_id)) {
    for (const std::string& name : names) {
      if (ImGui::Selectable(name.c_str())) {
        // Only the caller's field changes here. The true result tells the caller to pass the
        // change on to the sampler store.
        field = filters ? name_to_filter(name) : name_to_address_mode(name);
        picked = true;
      }
    }
    ImGui::EndPopup();
  }
  return picked;
}

} // namespace

std::string filter_to_name(std::uint32_t value) { return name_in(filter_names, value); }

// Every name but "Nearest" gives 1, which suffices because the names come from the two-entry list
// above.
std::uint32_t name_to_filter(const std::string& name) { return name == "Nearest" ? 0U : 1U; }

std::string address_mode_to_name(std::uint32_t value) { return name_in(address_mode_names, value); }

std::uint32_t name_to_address_mode(const std::string& name) {
  const auto found = std::find(address_mode_names.begin(), address_mode_names.end(), name);
  // The distance from the start is the value: "Clamp to Edge" gives 2. An unlisted name falls back
  // to 0, "Repeat".
  return found == address_mode_names.end() ? 0U : static_cast<std::uint32_t>(found - address_mode_names.begin());
}

// What differs between the texture blocks. The button and pop-up texts are also ImGui ids, and
// both blocks are drawn in one window, so they must differ from slot to slot.
struct MaterialEditor::TextureSlot {
  const char* label;
  const char* change_button;
  const char* choose_popup;
  const char* sampler_button;
  const char* sampler_popup;
  const char* delete_button;
  const char* store_slot;
  std::optional<std::shared_ptr<backend::Texture>> (*get)(const mat::MetaDataList&);
  void (*set)(mat::MetaDataList&, const std::shared_ptr<backend::Texture>&);
};

void MaterialEditor::draw(const std::weak_ptr<backend::Material>& weak) {
  // The lock keeps the material alive until the drawing ends; if it is already gone, nothing is
  // drawn.
  const std::shared_ptr<backend::Material> material = weak.lock();
  if (!material) {
    return;
  }
  assets::AssetsManager& assets = app_->get_backend().get_assets_manager();
  if (!editing_name_) {
    ImGui::TextUnformatted("Material Name: ");
    ImGui::SameLine();
    ImGui::TextUnformatted(material->get_name().c_str());
    ImGui::SameLine();
    // Ticking the box sets the flag directly, so the name field replaces this row from the next
    // frame.
    ImGui::Checkbox("Edit", &editing_name_);
  } else {
    ImGui::InputText("New Name", new_name_.data(), new_name_.size());
    if (ImGui::Button("Change")) {
      editing_name_ = false;
      // The rename goes through the store with the material itself, not by writing a name into the
      // material here.
      assets.get_material_store().rename_material(material, new_name_.data());
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) {
      editing_name_ = false;
      new_name_.fill('\0');
    }
    ImGui::NewLine();
  }
  ImGui::Spacing();
  ImGui::TextUnformatted("Material Type: ");
  ImGui::SameLine();
  ImGui::TextUnformatted(material->get_type().c_str());
  ImGui::Spacing();

  color_row(material->properties, "Ambient Color:  ", "AmbientColor", mat::get_ambient, mat::set_ambient);
  ImGui::Spacing();
  color_row(material->properties, "Diffuse Color:  ", "DiffuseColor", mat::get_diffuse, mat::set_diffuse);
  ImGui::Spacing();
  color_row(material->properties, "Specular Color: ", "SpecularColor", mat::get_specular, mat::set_specular);

  static const TextureSlot diffuse{"Diffuse Texture: ",
                                   "Change DTex",
                                   "DTex",
                                   "Edit Diff-Sampler",
                                   "D_Sampler",
                                   "Delete DTex",
                                   "Diffuse",
                                   mat::get_diffuse_texture,
                                   mat::set_diffuse_texture};
  static const TextureSlot specular{"Specular Texture: ",
                                    "Change STex",
                                    "STex",
                                    "Edit Spec-Sampler",
                                    "S_Sampler",
                                    "Delete STex",
                                    "Specular",
                                    mat::get_specular_texture,
                                    mat::set_specular_texture};
  draw_texture_block(*material, material, diffuse);
  draw_texture_block(*material, material, specular);

  ImGui::Spacing();
  ImGui::Spacing();
  if (const std::optional<float> shininess = mat::get_shineness(material->properties)) {
    float value = *shininess;
    // ImGui lets a number be typed into a slider with Ctrl+click, so the finite test keeps an
    // infinity or NaN out of the property.
    if (ImGui::SliderFloat("Shiness", &value, 0.0F, 100.0F, "value = %.2f") && std::isfinite(value)) {
      mat::set_shineness(material->properties, value);
    }
  }
  ImGui::Spacing();
  ImGui::Spacing();
}

// Takes the material twice: the reference gives access to its properties, and the shared pointer
// is what the store calls need.
void MaterialEditor::draw_texture_block(backend::Material& material, const std::shared_ptr<backend::Material>& held,
                                        const TextureSlot& slot) {
  std::shared_ptr<backend::Texture> texture;
  // Two levels can be empty, the property and the pointer in it; both end as a null texture, shown
  // as "None".
  if (auto current = slot.get(material.properties)) {
    texture = *current;
  }
  std::string shown = texture ? texture->name : "None";
  ImGui::Spacing();
  ImGui::Spacing();
  ImGui::TextUnformatted(slot.label);
  ImGui::SameLine();
  ImGui::TextUnformatted(shown.c_str());
  if (std::shared_ptr<backend::Texture> picked = choose_texture(slot.change_button, slot.choose_popup)) {
    slot.set(material.properties, picked);
    // Carried on at once, so the sampler part below already works with the new texture in the
    // frame of the pick.
    texture = picked;
    shown = picked->name;
  }
  if (!texture) {
    return;
  }
  assets::AssetsManager& assets = app_->get_backend().get_assets_manager();
  // The sampler is looked up by texture. One without a sampler gets it from the store here, simply
  // by being drawn; if none comes back, only the sampler button is left out.
  std::shared_ptr<backend::Sampler> sampler = mat::get_texture_sampler(material.properties, texture);
  if (!sampler) {
    sampler = assets.get_material_store().create_sampler(held, texture);
  }
  if (sampler) {
    ImGui::SameLine();
    if (ImGui::Button(slot.sampler_button, ui::button_size_160)) {
      ImGui::OpenPopup(slot.sampler_popup);
    }
    // Called every frame, since the dialog draws itself only while open, and from the same window
    // as OpenPopup so that the ids agree.
    edit_sampler(sampler, slot.sampler_popup);
  }
  ImGui::SameLine();
  if (ImGui::Button(slot.delete_button, ui::button_size_130)) {
    // The store finds the texture by slot name. The local pointer still holds it for the rest of
    // this frame.
    assets.get_material_store().remove_texture(held, slot.store_slot);
  }
  ImGui::SameLine();
  ImGui::TextUnformatted(" ");
}

std::shared_ptr<backend::Texture> MaterialEditor::choose_texture(const std::string& label,
                                                                 const std::string& popup_id) {
  if (ImGui::Button(label.c_str())) {
    ImGui::OpenPopup(popup_id.c_str());
  }
  // Stays null except in the frame in which an entry is clicked, so the caller can treat a result
  // as a new choice.
  std::shared_ptr<backend::Texture> picked;
  if (ImGui::BeginPopup(popup_id.c_str())) {
    for (const std::shared_ptr<backend::Texture>& texture :
         app_->get_backend().get_assets_manager().get_texture_store().list_textures()) {
      // Textures can share a name, so the object's address keeps their entries apart.
      ImGui::PushID(texture.get());
      if (ImGui::Selectable(texture->name.c_str())) {
        picked = texture;
        ImGui::CloseCurrentPopup();
      }
      ImGui::PopID();
    }
    ImGui::EndPopup();
  }
  return picked;
}

void MaterialEditor::edit_sampler(const std::shared_ptr<backend::Sampler>& sampler, const std::string& popup_id) {
  // A new editor each frame is enough: the values are read from the sampler again, and ImGui
  // remembers which pop-ups are open.
  SamplerEditor(sampler, app_).draw(popup_id);
}

void SamplerEditor::draw(const std::string& popup_id) {
  if (!ImGui::BeginPopupModal(popup_id.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    return;
  }
  // A copy, so picks are gathered here and reach the sampler only through update_sampler.
  backend::SamplerDesc desc = sampler_->get_desc();
  struct Row {
    const char* label;
    const char* button;
    const char* list;
    // Points into `desc` above, so a pick writes there directly: "Linear" in the first row sets
    // desc.mag_filter to 1. The rows must not outlive `desc`.
    std::uint32_t* field;
    bool filters;
  };
  const Row rows[] = {
      {"Mag Filter: ", "Change MagF", "MagFilterList", &desc.mag_filter, true},
      {"Min Filter: ", "Change MinF", "MinFilterList", &desc.min_filter, true},
      {"Mipmap Mode: ", "Change MinMap", "MipmapList", &desc.mip_filter, true},
      {"Address Mode U: ", "Change AddrU", "AddrModeU", &desc.address_u, false},
      {"Address Mode V: ", "Change AddrV", "AddrModeV", &desc.address_v, false},
      {"Address Mode W: ", "Change AddrW", "AddrModeW", &desc.address_w, false},
  };
  ImGui::Spacing();
  bool first = true;
  for (const Row& row : rows) {
    // Puts the separator between rows and not above the first.
    if (!first) {
      ImGui::Spacing();
      ImGui::Separator();
      ImGui::Spacing();
    }
    first = false;
    if (sampler_row(row.label, row.button, row.list, *row.field, row.filters ? filter_names : address_mode_names,
                    row.filters)) {
      // Each pick takes effect at once and sends the whole description, the untouched fields
      // included. "Done" therefore only closes the dialog and there is nothing to undo.
      app_->get_backend().get_assets_manager().get_sampler_store().update_sampler(sampler_, desc);
    }
  }
  ImGui::Spacing();
  ImGui::Spacing();
  if (ImGui::Button("Done", ui::button_size_80)) {
    ImGui::CloseCurrentPopup();
  }
  ImGui::Spacing();
  ImGui::EndPopup();
}

} // namespace ostrel::kelvo
