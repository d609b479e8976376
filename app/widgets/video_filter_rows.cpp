/*
 * Changes one source's filter chain in two ways: the pop-up makes a filter from a picked name and
 * appends it, and the row pass matches each plug-in filter to a panel by name, lets that panel
 * edit it, and removes at most one filter per frame, once the walk is over.
 */
#include "app/widgets/video_filter_rows.h"

#include <utility>

#include <imgui.h>

#include "app/ui/ui_constants.h"
#include "base/logger.h"

namespace ostrel::kelvo {

VideoFiltersPopUp::VideoFiltersPopUp(std::vector<std::string> names, std::shared_ptr<vid::IFltCreator> creator,
                                     std::shared_ptr<media::IMediaPlayer> player, media::IVideoSource* target)
    : IPopUp("Video Filters Select", false), names_(std::move(names)), creator_(std::move(creator)),
      player_(std::move(player)), target_(target) {}

bool VideoFiltersPopUp::add(const std::string& name) {
  if (!creator_) {
    utils::get_logger()->warn("Flt Handle Not Set");
    return false;
  }
  std::unique_ptr<TVideoFilter> filter = creator_->create_filter(name);
  if (!filter || target_ == nullptr) {
    return false;
  }
  utils::get_logger()->info("Added Filter {}", filter->name);
  target_->add_filter(std::move(filter));
  return true;
}

void VideoFiltersPopUp::exec_code() {
  for (const std::string& name : names_) {
    if (ImGui::Selectable(name.c_str(), false)) {
      // Closes before adding, so the pop-up goes away even when `add` makes nothing.
      close();
      add(name);
      return;
    }
  }
}

void draw_filter_rows(media::IVideoSource& source, const FilterUIs& uis) {
  int row = 0;
  const media::IVideoSource::IFilter* marked = nullptr;
  for (media::IVideoSource::IFilter* filter : source.get_filters()) {
    auto* plugin_filter = dynamic_cast<TVideoFilter*>(filter);
    if (plugin_filter == nullptr) {
      continue;
    }
    ostrel::v_filter::IFilterExecUI* panel = nullptr;
    for (const auto& ui : uis) {
      if (ui && ui->name() == plugin_filter->name) {
        panel = ui.get();
        break;
      }
    }
    if (panel == nullptr) {
      continue;
    }
    // The row number keeps the ids of "Enable" and "Remove Filter" apart when the chain holds one
    // filter twice; skipped filters take no number.
    ImGui::PushID(row);
    if (ImGui::CollapsingHeader(plugin_filter->name.c_str())) {
      panel->exec(plugin_filter->filter.get());
      bool enabled = plugin_filter->enabled.load();
      if (ImGui::Checkbox("Enable", &enabled)) {
        plugin_filter->enabled.store(enabled);
        utils::get_logger()->info("Filter {} State Enabled {}", panel->name(), enabled);
      }
      if (ImGui::Button("Remove Filter", ui::button_size_130)) {
        // Noted here and removed after the loop, so the chain does not change while it is walked.
        marked = filter;
      }
    }
    ImGui::PopID();
    ++row;
  }
  if (marked != nullptr) {
    source.remove_filter(marked);
  }
}

} // namespace ostrel::kelvo
