#pragma once
// What the two crop filters' panels and settings files have in common.

#include <cstdint>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/utils/json_read.h"
#include "plugins/framework/crop_rect.h"

namespace ostrel::v_filter {

// "Full Width" and "Full Height": widen the rectangle to the frame along one
// axis, only while the shown rectangle fits the frame.
inline void draw_full_size_buttons(CropState& crop, const utils::ImgSize& size, bool shown_fits) {
  if (ImGui::Button("Full Width", ImVec2(90, 26)) && shown_fits) {
    CropRect r = crop.rect();
    r.x = 0;
    r.w = static_cast<std::int32_t>(size.width);
    crop.set_rect(r);
  }
  ImGui::SameLine();
  if (ImGui::Button("Full Height", ImVec2(90, 26)) && shown_fits) {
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
