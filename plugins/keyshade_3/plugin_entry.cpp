// The library's plug-in class and its one export: the address of the
// plug-in factory.

#include "plugins/framework/plugin_base.h"
#include "plugins/keyshade_3/chroma.h"

namespace ostrel::v_filter {
class ChromaPugin : public BasicFltPlugin<Filter, FilterUI, FltSerializer, FltDeserializer> {
public:
  ChromaPugin() : BasicFltPlugin("Chroma Plugin 3") {}
};
} // namespace ostrel::v_filter

namespace {
std::unique_ptr<ostrel::kelvo::IPlugin> make_plugin() { return std::make_unique<ostrel::v_filter::ChromaPugin>(); }
} // namespace

extern "C" __attribute__((visibility("default"))) void* create() { return reinterpret_cast<void*>(&make_plugin); }
