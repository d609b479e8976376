/*
 * Finds a loaded filter plug-in by its panel's name and has it make the filter, serializer or
 * deserializer. Each lookup walks the loader's list afresh, so a reload is seen by the next call.
 * The filter comes wrapped with an on/off flag that is read for each frame.
 */
#include "app/plugin_host/flt_creator.h"

#include <stdexcept>

#include "base/logger.h"

namespace ostrel::kelvo {

TVideoFilter::TVideoFilter(std::string name_, std::unique_ptr<ostrel::v_filter::ImageFilter> filter_)
    : name(std::move(name_)), filter(std::move(filter_)) {}

void TVideoFilter::process(utils::Image& image) {
  // The flag is read once per call, so switching it off midway takes effect on the next frame.
  if (enabled.load() && filter) {
    filter->process(image);
  }
}

namespace vid {

FltCreator::FltCreator(v_filter::FltLoader* loader_) : loader(loader_) {}

ostrel::v_filter::FltPlugin* FltCreator::find(std::string_view name) {
  for (ostrel::v_filter::FltPlugin* plugin : loader->list_plugins()) {
    // The name is read from a throwaway panel, so matching the third plug-in builds three panels;
    // one that gives no panel can't be found.
    const std::unique_ptr<ostrel::v_filter::IFilterExecUI> panel = plugin->create_exec_ui();
    if (panel && panel->name() == name) {
      return plugin;
    }
  }
  utils::get_logger()->error("Pluing Flt not available {}", name);
  throw std::runtime_error("Pluing Flt not available ");
}

std::vector<std::unique_ptr<ostrel::v_filter::IFilterExecUI>> FltCreator::list_exec_uis() {
  std::vector<std::unique_ptr<ostrel::v_filter::IFilterExecUI>> panels;
  for (ostrel::v_filter::FltPlugin* plugin : loader->list_plugins()) {
    if (auto panel = plugin->create_exec_ui()) {
      panels.push_back(std::move(panel));
    }
  }
  return panels;
}

std::unique_ptr<TVideoFilter> FltCreator::create_filter(std::string_view name) {
  utils::get_logger()->info("Create Filter {}", name);
  return std::make_unique<TVideoFilter>(std::string(name), find(name)->create_filter());
}

std::unique_ptr<ostrel::v_filter::IFilterSerializer> FltCreator::create_serializer(std::string_view name) {
  return find(name)->create_serializer();
}

std::unique_ptr<ostrel::v_filter::IFilterDeserializer> FltCreator::create_deserializer(std::string_view name) {
  return find(name)->create_deserializer();
}

} // namespace vid
} // namespace ostrel::kelvo
