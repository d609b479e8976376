/*
 * Captures a window picked by the user or found again by its title. `create` tries up to three
 * lookups over one listing of the windows, each only when those before it found nothing, then
 * captures the hit and saves its present title. `import` saves the title in both the description
 * and the "Name" property, so either can lead `create` back to the window.
 */
#include "app/media_assets/creators/window_source_creator.h"

#include <chrono>

#include <fmt/format.h>

#include "base/logger.h"
#include "capture/screen_source.h"

namespace ostrel::kelvo {
namespace {

constexpr std::string_view tag = "WinSourceCreator";

// Gives the first match or null. The pointer refers into `windows`, so that list must outlive it.
const screen::Window_pms* find_window(const std::vector<screen::Window_pms>& windows, auto&& matches) {
  for (const auto& window : windows) {
    if (matches(window.name)) {
      return &window;
    }
  }
  return nullptr;
}

} // namespace

WindowSourceCreator::ResultWrap WindowSourceCreator::create(std::string_view config, std::string_view name,
                                                            const Properties& properties) {
  if (!has_tag(config, tag)) {
    return "Cannot Create Window Source";
  }
  const std::vector<screen::Window_pms> windows = screen::list_windows();
  const screen::Window_pms* found = nullptr;
  if (const auto part = text_property(properties, "Contains")) {
    // Compared as a zero-terminated text.
    const std::string needle(part->c_str());
    // A part "Notes" finds "Notes - draft"; with several hits the first in the list wins.
    found = find_window(windows, [&](const std::string& title) { return title.find(needle) != std::string::npos; });
  }
  if (!found) {
    if (const auto whole = text_property(properties, "Name")) {
      found = find_window(windows, [&](const std::string& title) { return title == *whole; });
    }
  }
  std::string stored;
  if (!found) {
    // Read only when the properties found nothing, so a description of just the tag throws
    // std::out_of_range only then.
    stored = std::string(substr_from(config, tag.size() + 1));
    found = find_window(windows, [&](const std::string& title) { return title == stored; });
  }
  if (!found) {
    return fmt::format("Window Not Found '{}'", stored);
  }
  auto source = screen::create_window_source(*found, 0);
  // The window may close between listing and capture.
  if (!source) {
    return fmt::format("Window Not Found '{}'", found->name);
  }
  return MSourceType{std::move(source), std::string(name), std::string(tag) + "\n" + found->name, true, properties};
}

WindowSourceCreator::ResultWrap WindowSourceCreator::import(const std::shared_ptr<source_creator::IQuery>& query) {
  const std::vector<screen::Window_pms> windows = screen::list_windows();
  std::vector<std::string> titles;
  for (const auto& window : windows) {
    titles.push_back(window.name);
  }
  std::shared_ptr<media::IMediaSource> source;
  if (const auto answer = query->choose_one(titles)) {
    media::check_index(*answer, windows.size());
    source = screen::create_window_source(windows[*answer], 0);
    if (source) {
      // The steady clock never runs backwards, so the microsecond count helps to keep the names of
      // successive imports apart.
      const auto now =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count();
      const std::string& title = windows[*answer].name;
      // "Contains" is present but without a value, so `text_property` gives none and `create` goes
      // on to "Name".
      return MSourceType{std::move(source), fmt::format("WinSourceCreator {}", now), std::string(tag) + "\n" + title,
                         true, Properties{{"Name", OptionText{title}}, {"Contains", OptionText{}}}};
    }
  }
  utils::get_logger()->error("Cannot Get Source in Window Source");
  return "Cannot Find the Window Source";
}

bool WindowSourceCreator::owns(std::string_view config) { return has_tag(config, tag); }

} // namespace ostrel::kelvo
