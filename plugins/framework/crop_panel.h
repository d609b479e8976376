#pragma once
// What the two crop filters' panels and settings files have in common.

#include <array>
#include <cstdint>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "plugins/framework/crop_rect.h"

namespace ostrel::v_filter {

// Which rectangle decides whether "Full Width" and "Full Height" act: the one
// shown when the panel began, or the one the drags of this frame left.
enum class FullSizeGate { shown_rect, dragged_rect };

// The rectangle rows of a crop panel while "Custom" is chosen: "Top Left" and
// "Dimension" drags, each reaching the filter only when the rectangle fits its
// last frame, then "Full Width" and "Full Height", which widen the rectangle to
// the frame along one axis when the gate's rectangle fits.
inline void draw_custom_rect(CropState& crop, const CropRect& shown, FullSizeGate gate) {
  const utils::ImgSize size = crop.frame_size();
  std::array<int, 2> corner{shown.x, shown.y};
  std::array<int, 2> dim{shown.w, shown.h};
  const auto fits = [&size](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    return rect_fits_size(CropRect{x, y, w, h}, size);
  };

  ImGui::Spacing();
  if (ImGui::DragInt2("Top Left", corner.data(), 1.0F, 0, 0, "%d", 0) && fits(corner[0], corner[1], dim[0], dim[1])) {
    crop.set_top_left(corner[0], corner[1]);
  }
  if (ImGui::DragInt2("Dimension", dim.data(), 1.0F, 0, 0, "%d", 0) && fits(corner[0], corner[1], dim[0], dim[1])) {
    crop.set_crop_dim(dim[0], dim[1]);
  }

  ImGui::Spacing();
  const bool gate_fits = gate == FullSizeGate::shown_rect ? fits(shown.x, shown.y, shown.w, shown.h)
                                                          : fits(corner[0], corner[1], dim[0], dim[1]);
  if (ImGui::Button("Full Width", ImVec2(90, 26)) && gate_fits) {
    CropRect r = crop.rect();
    r.x = 0;
    r.w = static_cast<std::int32_t>(size.width);
    crop.set_rect(r);
  }
  ImGui::SameLine();
  if (ImGui::Button("Full Height", ImVec2(90, 26)) && gate_fits) {
    CropRect r = crop.rect();
    r.y = 0;
    r.h = static_cast<std::int32_t>(size.height);
    crop.set_rect(r);
  }
}

inline nlohmann::json crop_settings(const CropRect& r) {
  return {{"Top_Left_x", r.x}, {"Top_Left_y", r.y}, {"Crop_Dim_x", r.w}, {"Crop_Dim_y", r.h}};
}

// Throws the JSON library's error for a missing or mistyped key.
inline CropRect crop_from_settings(const nlohmann::json& data) {
  return CropRect{utils::json_integer_at<std::int32_t>(data, "Top_Left_x"),
                  utils::json_integer_at<std::int32_t>(data, "Top_Left_y"),
                  utils::json_integer_at<std::int32_t>(data, "Crop_Dim_x"),
                  utils::json_integer_at<std::int32_t>(data, "Crop_Dim_y")};
}

} // namespace ostrel::v_filter
