#pragma once
// The registry's sources or sinks as a list of selectable lines, as the player, streamer and import pop-ups
// offer them.
//
// Thread rules: user-interface thread, inside an ImGui pop-up.

#include <string>

#include <imgui.h>

namespace ostrel::kelvo {

// One line per record, by creator name and then in stored order; a click runs `on_click` with the record and
// closes the pop-up. Records of one name stay apart by their position.
template <typename Records, typename OnClick> void record_selectables(const Records& records, OnClick&& on_click) {
  std::size_t index = 0;
  for (const std::string& creator : records.creator_names()) {
    for (const auto& record : records.get(creator)) {
      const std::string label = record.name + "##" + std::to_string(index++);
      if (ImGui::Selectable(label.c_str(), false)) {
        on_click(record);
        ImGui::CloseCurrentPopup();
      }
    }
  }
}

} // namespace ostrel::kelvo
