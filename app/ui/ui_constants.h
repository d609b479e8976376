#pragma once
// Sizes and small drawing helpers that the editor's pop-ups and widgets share.
//
// Thread rules: the drawing helpers run on the user-interface thread inside an ImGui window.

#include <array>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

namespace ostrel::kelvo::ui {

// The standard button sizes: one height of 26 pixels, five widths.
inline const ImVec2 button_size_40{40.0F, 26.0F};
inline const ImVec2 button_size_60{60.0F, 26.0F};
inline const ImVec2 button_size_80{80.0F, 26.0F};
inline const ImVec2 button_size_130{130.0F, 26.0F};
inline const ImVec2 button_size_160{160.0F, 26.0F};
inline const std::array<ImVec2, 5> standard_button_sizes{button_size_40, button_size_60, button_size_80,
                                                         button_size_130, button_size_160};

// A 60 x 60 colour button with `label` as its id; clicking it opens a picker (`label` + "Popup") that edits
// `colour` in place. True in each frame in which the picker changed the colour.
bool color_picker_button(ImVec4& colour, const std::string& label);

// A labelled 80 x 80 swatch; clicking it remembers the colour in `previous` and opens a picker with the current
// and previous colours. The ids are `prefix` + a suffix + `number`, so pickers with the same prefix and number
// share one pop-up. Answers the colour after this frame's edits.
ImVec4 color_picker(std::string_view prefix, ImVec4 colour, ImVec4& previous, const std::string& label,
                    unsigned number);

struct DragResult {
  bool changed = false;
  float value = 0.0F;
};

// A slider from `minimum` to `maximum` (note the order) showing four decimals.
DragResult drag_float(const std::string& label, float value, float maximum, float minimum);

// Whether an ImGui edit of `values` stands. Typing into a float field (an
// input box, or Ctrl+click on a slider or drag) takes numbers a float cannot
// hold, such as 1e300, as infinite, which no saved show can keep; such an
// edit is undone (`values` become `before`). True when `changed` and every
// value is finite.
bool finite_edit(bool changed, std::span<float> values, std::span<const float> before);

// Puts the next item on the line of the last one when `width` more pixels fit there, else on the next line.
void same_line_if_fits(float width);

// The label to draw the next field of `label` with, so that neither is cut in a narrow window: the field keeps
// ImGui's width while its label fits beside it, narrows to leave the label room while it stays at least
// `least_field` wide, and else goes under its label (drawn as text, wrapped at the window's edge) as wide as the
// window, labelled "##" + label.
std::string field_label(const char* label, float least_field);
// The least width of a field showing `count` numbers as wide as `widest` (its own text, not a format).
float number_fields_width(int count, const char* widest);

} // namespace ostrel::kelvo::ui
