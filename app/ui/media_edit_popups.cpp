/*
 * Draws two editors that write changes through as they are typed, so their closing buttons save
 * nothing extra. The texture editor refills its text box from the shared texture each frame. The
 * source editor fetches a fresh record, edits it and hands it to the setter.
 */
#include "app/ui/media_edit_popups.h"

#include <array>

#include <fmt/format.h>
#include <imgui.h>

#include "app/ui/popup_widgets.h"
#include "app/ui/ui_constants.h"

namespace ostrel::kelvo {

EditTexturePopUp::EditTexturePopUp(std::shared_ptr<backend::Texture> texture)
    : IPopUp("Edit Texture", true), texture_(std::move(texture)) {}

void EditTexturePopUp::exec_code() {
  std::array<char, name_buffer_size> name{};
  ui::fill_text(name, texture_->name);
  if (ImGui::InputText("Texture ", name.data(), name.size())) {
    texture_->name = name.data();
  }
  if (ImGui::Button("Done", ui::button_size_60)) {
    close();
  }
}

// Calling getter() here is sound because the base class is built before the members, so the move
// has not happened yet.
EditMSourcePopUp::EditMSourcePopUp(Getter getter, Setter setter)
    : IPopUp(fmt::format("Edit Source {}", getter().name), true), getter_(std::move(getter)),
      setter_(std::move(setter)) {}

void EditMSourcePopUp::exec_code() {
  MSourceType record = getter_();
  for (auto& [key, option] : record.properties) {
    auto* text = std::get_if<OptionText>(&option);
    if (text == nullptr) {
      continue;
    }
    // Each option's "Del" and "+" carry its key, so they act on that option only.
    const std::string del = "Del##" + key;
    const std::string add = "+##" + key;

    if (text->value) {
      std::array<char, value_buffer_size> value{};
      ui::fill_text(value, *text->value);
      if (ImGui::InputText(key.c_str(), value.data(), value.size())) {
        text->value = value.data();
      }
      ImGui::SameLine();
      if (ImGui::Button(del.c_str())) {
        // Removes the value, which is not the same as an empty text: the option then shows "+"
        // instead of a text box.
        text->value.reset();
      }
    } else {
      ImGui::LabelText(key.c_str(), "%s", "");
      ImGui::SameLine();
      if (ImGui::Button(add.c_str())) {
        text->value = std::string();
      }
    }
  }
  // Runs before Close is tested, so edits from the closing frame are kept; options that are not
  // text go back unchanged.
  setter_(record);
  if (ImGui::Button("Close")) {
    close();
  }
}

} // namespace ostrel::kelvo
