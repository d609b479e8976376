// A plug-in library for the loader tests, built once per behaviour:
//   FIXTURE_GOOD          a filter plug-in named FIXTURE_NAME whose panel is FIXTURE_PANEL and whose
//                         filter fills every byte of a frame with FIXTURE_FILL
//   FIXTURE_OTHER_KIND    a plug-in that is no filter plug-in
//   FIXTURE_THROWS        the factory throws
//   FIXTURE_NULL_PLUGIN   the factory makes no plug-in
//   FIXTURE_NULL_FACTORY  "create" gives no factory
//   FIXTURE_NO_CREATE     no "create" export at all

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "plugins/framework/plugin_contract.h"
#include "tests/app/fixture_plugin/fixture_probe.h"

// Builds a small plug-in library whose behaviour is fixed at compile time by one of the FIXTURE_
// switches. The host calls the exported create(), which gives the address of make_plugin as a void
// pointer; cast back and called, that function makes the plug-in. Plug-ins count their living
// instances in one static probe, and the filter plug-in also records the ImGui handles it
// receives. A test reads that probe through fixture_probe().
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Nothing here resets it, so its counts run on from one plug-in instance to the next while the
// library stays loaded.
fixture::Probe probe;

#if defined(FIXTURE_GOOD)
using namespace ostrel;

class Filter : public v_filter::ImageFilter {
public:
  void process(utils::Image& frame) override { std::fill(frame.data.begin(), frame.data.end(), FIXTURE_FILL); }
};

class Panel : public v_filter::IFilterExecUI {
public:
  void exec(v_filter::ImageFilter*) override {}
  std::string name() override { return FIXTURE_PANEL; }
};

class Serializer : public v_filter::IFilterSerializer {
public:
  // The two literals are joined at compile time, so FIXTURE_PANEL must be a string literal:
  // "Fixture Panel" gives "Fixture Panel Serializer".
  Serializer() : IFilterSerializer(FIXTURE_PANEL " Serializer") {}
  // Becomes a JSON null, since this filter has no settings to store.
  nlohmann::json serialize() override { return nullptr; }
};

class Deserializer : public v_filter::IFilterDeserializer {
public:
  Deserializer() : IFilterDeserializer(FIXTURE_PANEL " Deserializer") {}
  // Ignores the JSON and leaves a fresh filter in the base class's holder.
  void deserialize(const nlohmann::json&) override { held = std::make_unique<Filter>(); }
};

class Plugin : public v_filter::FltPlugin {
public:
  Plugin() : FltPlugin(FIXTURE_NAME) { ++probe.plugins_alive; }
  ~Plugin() override { --probe.plugins_alive; }
  std::unique_ptr<v_filter::ImageFilter> create_filter() override { return std::make_unique<Filter>(); }
  std::unique_ptr<v_filter::IFilterExecUI> create_exec_ui() override { return std::make_unique<Panel>(); }
  std::unique_ptr<v_filter::IFilterSerializer> create_serializer() override { return std::make_unique<Serializer>(); }
  std::unique_ptr<v_filter::IFilterDeserializer> create_deserializer() override {
    return std::make_unique<Deserializer>();
  }
  void set_imgui_context(ImGuiContext* context) override {
    probe.context = context;
    // Counted apart from the stored pointer, because a repeated call with the same context would
    // otherwise leave no trace.
    ++probe.context_calls;
  }
  void set_imgui_allocators(ImGuiMemAllocFunc alloc_func, ImGuiMemFreeFunc free_func, void* user_data) override {
    probe.alloc_func = reinterpret_cast<void*>(alloc_func);
    probe.free_func = reinterpret_cast<void*>(free_func);
    probe.user_data = user_data;
  }
};

std::unique_ptr<ostrel::kelvo::IPlugin> make_plugin() { return std::make_unique<Plugin>(); }
#elif defined(FIXTURE_OTHER_KIND)
// Derives from the general plug-in interface directly, so it can be loaded but is not a filter
// plug-in.
class Plugin : public ostrel::kelvo::IPlugin {
public:
  Plugin() { ++probe.plugins_alive; }
  ~Plugin() override { --probe.plugins_alive; }
  std::string name() override { return FIXTURE_NAME; }
};

std::unique_ptr<ostrel::kelvo::IPlugin> make_plugin() { return std::make_unique<Plugin>(); }
#elif defined(FIXTURE_THROWS)
// Fails only when the factory is called; opening the library and calling create() still succeed.
std::unique_ptr<ostrel::kelvo::IPlugin> make_plugin() { throw std::runtime_error("fixture factory failed"); }
#elif defined(FIXTURE_NULL_PLUGIN)
std::unique_ptr<ostrel::kelvo::IPlugin> make_plugin() { return nullptr; }
#endif

} // namespace

// C linkage keeps the name unmangled, so it can be looked up by its plain name.
EXPORT fixture::Probe* fixture_probe() { return &probe; }

#if defined(FIXTURE_NULL_FACTORY)
EXPORT void* create() { return nullptr; }
#elif !defined(FIXTURE_NO_CREATE)
// make_plugin has no external name of its own; this address is the only way to reach it from
// outside.
EXPORT void* create() { return reinterpret_cast<void*>(&make_plugin); }
#endif
