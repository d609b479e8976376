// The filter-chain file reader: the first JSON value of the bytes applied to a video source's chain over the
// three shipped plug-ins. Whatever the bytes, the chain either stays as it was or becomes plug-in filters
// only, and exporting what was loaded and loading that again gives the same chain.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "app/plugin_host/flt_creator.h"
#include "app/plugin_host/flt_loader.h"
#include "app/ui/filter_chain.h"
#include "app/utils/logger.h"

namespace {

using ostrel::media::IVideoSource;

// A video source that is only its chain.
class ChainOnly : public IVideoSource {
public:
  bool is_playing() override { return false; }
  bool is_stopped() override { return true; }
  bool is_paused() override { return false; }
  void set_flip_vertical(bool) override {}
  IFilter* add_filter(std::unique_ptr<IFilter> filter) override {
    filters_.push_back(std::move(filter));
    return filters_.back().get();
  }
  std::vector<const IFilter*> get_filters() const override {
    return std::vector<const IFilter*>(raw().begin(), raw().end());
  }
  std::vector<IFilter*> get_filters() override { return raw(); }
  std::optional<IFilter*> add_filter(unsigned, std::unique_ptr<IFilter> filter) override {
    return add_filter(std::move(filter));
  }
  std::optional<IFilter*> insert_filter(unsigned, std::unique_ptr<IFilter>&& filter) override {
    return add_filter(std::move(filter));
  }
  void remove_filter(const IFilter* filter) override {
    std::erase_if(filters_, [filter](const auto& held) { return held.get() == filter; });
  }
  void remove_filter(unsigned index) override {
    if (index < filters_.size()) {
      filters_.erase(filters_.begin() + index);
    }
  }
  ostrel::utils::ImgSize frame_size() override { return {64, 48}; }
  ostrel::utils::pixel::Format pixel_format() override { return ostrel::utils::pixel::rgba8; }
  void next_frame() override {}
  std::optional<ostrel::media::VideoFrame> read_frame() override { return std::nullopt; }

  std::size_t size() const { return filters_.size(); }

private:
  std::vector<IFilter*> raw() const {
    std::vector<IFilter*> out;
    for (const auto& filter : filters_) {
      out.push_back(filter.get());
    }
    return out;
  }
  std::vector<std::unique_ptr<IFilter>> filters_;
};

struct Plain : IVideoSource::IFilter {
  void process(ostrel::utils::Image&) override {}
};

ostrel::kelvo::vid::FltCreator& creator() {
  // Kept loaded until the process ends: unloading from a static destructor would log through a logger
  // registry that may already be gone.
  static auto* loader = new ostrel::kelvo::v_filter::FltLoader(KELVO_PLUGIN_DIR);
  static ostrel::kelvo::vid::FltCreator made = [] {
    spdlog::set_level(spdlog::level::off);
    ostrel::utils::get_logger()->set_level(spdlog::level::off);
    loader->load({});
    if (loader->list_plugins().size() != 3) {
      __builtin_trap();
    }
    return ostrel::kelvo::vid::FltCreator(loader);
  }();
  return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel::kelvo;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::string error;
  const std::optional<nlohmann::json> value = read_first_json_value(in, error);
  if (!value) {
    return 0;
  }
  ChainOnly source;
  source.add_filter(std::make_unique<Plain>());
  const ChainApplyResult result = apply_filter_chain(*value, source, creator());
  if (!result.applied) {
    if (source.size() != 1 || dynamic_cast<Plain*>(source.get_filters()[0]) == nullptr) {
      __builtin_trap();
    }
    return 0;
  }
  for (auto* filter : source.get_filters()) {
    auto* plugin = dynamic_cast<TVideoFilter*>(filter);
    if (plugin == nullptr || !plugin->filter || !plugin->enabled) {
      __builtin_trap();
    }
  }
  const nlohmann::json exported = filter_chain_to_json(source, creator());
  ChainOnly again;
  const ChainApplyResult reloaded = apply_filter_chain(exported, again, creator());
  if (!reloaded.applied || !reloaded.problems.empty() || filter_chain_to_json(again, creator()) != exported) {
    __builtin_trap();
  }
  return 0;
}
