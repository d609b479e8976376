#pragma once
// The one way the editor joins a folder and a name: with "/", and without doubling a separator the folder
// already ends with.

#include <string>
#include <string_view>

namespace ostrel::kelvo::ui {

inline std::string path_join(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  if (!joined.empty() && joined.back() != '/') {
    joined.push_back('/');
  }
  joined.append(name);
  return joined;
}

} // namespace ostrel::kelvo::ui
