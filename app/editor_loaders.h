#pragma once
// The editor's widget set and main menus, as the user-interface base loads them: the standard widget set
// (its "Screen Display" steered through the application service) and the seven main menus.
//
// Thread rules: main thread only.

#include <memory>

#include "app/ui/menu_interface.h"
#include "app/ui/widget_loader.h"

namespace ostrel::kelvo {

std::unique_ptr<ImWidgetLoader> make_widget_loader();

} // namespace ostrel::kelvo
