#pragma once
// The editor's widget set and main menus, as the user-interface base loads them. The widgets made here are
// "Screen Display" (shown) and "FPS Meter" (category "Debug", hidden), registered in that order; the menu set
// is empty. Further widgets and menus come in through these two makers.
//
// Thread rules: main thread only.

#include <memory>

#include "app/ui/menu_interface.h"
#include "app/ui/widget_loader.h"

namespace ostrel::kelvo {

std::unique_ptr<ImWidgetLoader> make_widget_loader();
std::unique_ptr<IMenuLoader> make_menu_loader();

} // namespace ostrel::kelvo
