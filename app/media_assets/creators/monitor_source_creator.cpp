/*
 * Captures a monitor found by its exact name. `create` looks the saved name up in a fresh list of
 * monitors, while `import` lets the user pick from such a list. Both save the name behind the tag,
 * so that `create` can look for it later.
 */
#include "app/media_assets/creators/monitor_source_creator.h"

#include <cstdio>

#include "base/logger.h"
#include "capture/screen_source.h"

namespace ostrel::kelvo {
namespace {

constexpr std::string_view tag = "MntSourceCreator";

} // namespace

MonitorSourceCreator::ResultWrap MonitorSourceCreator::create(std::string_view config, std::string_view name,
                                                              const Properties& properties) {
  if (!has_tag(config, tag)) {
    return "Monitor Source Config Wrong";
  }
  // Cuts at position 17, past the 16-character tag and its separator; a text of exactly the tag
  // throws std::out_of_range.
  const std::string monitor_name(substr_from(config, tag.size() + 1));
  std::printf("%s\t\n", monitor_name.c_str());
  for (const auto& monitor : screen::list_monitors()) {
    if (monitor.name == monitor_name) {
      // The monitor may be unplugged between listing and capture.
      if (auto source = screen::create_monitor_source(monitor, 0)) {
        return MSourceType{std::move(source), std::string(name), std::string(tag) + "\n" + monitor.name, false,
                           properties};
      }
      // Only the first monitor of that name is tried; a failed capture ends the search.
      break;
    }
  }
  return "Cannot Get Monitor Source";
}

MonitorSourceCreator::ResultWrap MonitorSourceCreator::import(const std::shared_ptr<source_creator::IQuery>& query) {
  const std::vector<screen::Monitor> monitors = screen::list_monitors();
  std::vector<std::string> names;
  // `names` keeps the order of `monitors`, so the answered index fits both lists.
  for (const auto& monitor : monitors) {
    names.push_back(monitor.name);
  }
  if (const auto answer = query->choose_one(names)) {
    media::check_index(*answer, monitors.size());
    if (auto source = screen::create_monitor_source(monitors[*answer], 0)) {
      const std::string& monitor_name = monitors[*answer].name;
      return MSourceType{std::move(source), monitor_name, std::string(tag) + "\n" + monitor_name, false,
                         Properties{{"Name", OptionText{monitor_name}}}};
    }
  }
  // A cancelled choice and a failed capture both end here.
  utils::get_logger()->error("Cannot Get Source in Monitor Source");
  return "Cannot Get Monitor Source";
}

bool MonitorSourceCreator::owns(std::string_view config) { return has_tag(config, tag); }

} // namespace ostrel::kelvo
