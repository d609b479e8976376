#pragma once
// Video filters made from the loaded filter plug-ins, found by the name of their settings panel.
//
// Thread rules: the creator is made and called on the main thread. A TVideoFilter runs on the
// media threads; its enabled flag is the one value shared with the main thread, read and written
// atomically.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/plugin_host/flt_loader.h"
#include "frames/media_interfaces.h"

namespace ostrel::kelvo {

// One plug-in image filter in a video source's chain, switched on and off from the editor.
class TVideoFilter : public media::IVideoSource::IFilter {
public:
  TVideoFilter(std::string name_, std::unique_ptr<ostrel::v_filter::ImageFilter> filter_);
  // Filters the frame in place while enabled; leaves it alone otherwise.
  void process(utils::Image& image) override;

  std::string name;
  std::unique_ptr<ostrel::v_filter::ImageFilter> filter;
  std::atomic<bool> enabled{true};
};

namespace vid {

// Everything the editor makes of the filter plug-ins, by filter name. Products must be destroyed
// while their plug-in's library is still loaded.
class IFltCreator {
public:
  virtual ~IFltCreator() = default;
  // One new settings panel per filter plug-in, in load order.
  virtual std::vector<std::unique_ptr<ostrel::v_filter::IFilterExecUI>> list_exec_uis() = 0;
  // The rest throw std::runtime_error "Pluing Flt not available " when no plug-in has the name.
  virtual std::unique_ptr<TVideoFilter> create_filter(std::string_view name) = 0;
  virtual std::unique_ptr<ostrel::v_filter::IFilterSerializer> create_serializer(std::string_view name) = 0;
  virtual std::unique_ptr<ostrel::v_filter::IFilterDeserializer> create_deserializer(std::string_view name) = 0;
};

class FltCreator final : public IFltCreator {
public:
  // `loader` must outlive the creator.
  explicit FltCreator(v_filter::FltLoader* loader);

  std::vector<std::unique_ptr<ostrel::v_filter::IFilterExecUI>> list_exec_uis() override;
  std::unique_ptr<TVideoFilter> create_filter(std::string_view name) override;
  std::unique_ptr<ostrel::v_filter::IFilterSerializer> create_serializer(std::string_view name) override;
  std::unique_ptr<ostrel::v_filter::IFilterDeserializer> create_deserializer(std::string_view name) override;

private:
  // The first filter plug-in whose panel bears `name`.
  ostrel::v_filter::FltPlugin* find(std::string_view name);

  v_filter::FltLoader* loader;
};

} // namespace vid
} // namespace ostrel::kelvo
