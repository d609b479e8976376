/*
 * Exports a C-named function that returns library_plugin's address without calling it.
 */
#include "plugins/framework/plugin_entry.h"

extern "C" __attribute__((visibility("default"))) void* create() {
  return reinterpret_cast<void*>(&ostrel::v_filter::library_plugin);
}
