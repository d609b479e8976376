#pragma once
// The remote-control page and its style sheets and scripts, held in the program. The page names its assets
// and routes relative to its own address, so it works under whatever path the server gives it.

#include <optional>
#include <string_view>

namespace ostrel::pres_client {

std::string_view remote_page();
// "style.css", "mobile_screens.css", "tab_screens.css"; none for any other name.
std::optional<std::string_view> remote_style_sheet(std::string_view file_name);
// "topnavbar.js", "create_controls.js", "browser_controls_tab.js"; none for any other name.
std::optional<std::string_view> remote_script(std::string_view file_name);

} // namespace ostrel::pres_client
