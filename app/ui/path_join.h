#pragma once
// The one way the editor joins a folder and a name: with "/", inserted unless the folder already ends with one.

#include <string>
#include <string_view>

namespace ostrel::kelvo::ui {

// "rec" + "take.mp4" and "rec/" + "take.mp4" both give "rec/take.mp4"; an empty folder gives the name.
inline std::string join_path(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  if (!joined.empty() && joined.back() != '/') {
    joined.push_back('/');
  }
  joined.append(name);
  return joined;
}

} // namespace ostrel::kelvo::ui
