#pragma once
// The one entry of every filter library. A library defines library_plugin()
// once; the shared plugin_entry.cpp built into each library exports `create`,
// the address of that factory, and nothing else.

#include <memory>
#include <string_view>

#include "plugins/framework/plugin_base.h"

namespace ostrel::v_filter {

// Makes this library's plug-in; defined by each library, hidden in it.
std::unique_ptr<kelvo::IPlugin> library_plugin();

// The plug-in of a library built from its own filter, panel and (de)serialiser.
template <typename Filter, typename Panel, typename Serializer, typename Deserializer>
std::unique_ptr<kelvo::IPlugin> make_library_plugin(std::string_view plugin_name) {
  return std::make_unique<BasicFltPlugin<Filter, Panel, Serializer, Deserializer>>(plugin_name);
}

} // namespace ostrel::v_filter
