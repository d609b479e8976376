// The library's plug-in class and its one export: the address of the
// plug-in factory.

#include "plugins/edgecut/edgecut.h"
#include "plugins/framework/plugin_base.h"

namespace ostrel::v_filter {
class Plugin : public BasicFltPlugin<Edgecut, FilterUI, FilterSerializer, FilterDeserializer> {
public:
  Plugin() : BasicFltPlugin("Crop Plugin 1") {}
};
} // namespace ostrel::v_filter

namespace {
std::unique_ptr<ostrel::kelvo::IPlugin> make_plugin() { return std::make_unique<ostrel::v_filter::Plugin>(); }
} // namespace

extern "C" __attribute__((visibility("default"))) void* create() { return reinterpret_cast<void*>(&make_plugin); }
