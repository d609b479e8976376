#pragma once
// What the filter-chain harnesses share: a video source that is only its chain, and the shipped filter plug-ins
// loaded once.

#include <memory>
#include <optional>
#include <vector>

#include <spdlog/spdlog.h>

#include "app/plugin_host/flt_creator.h"
#include "app/plugin_host/flt_loader.h"
#include "base/logger.h"
#include "frames/media_interfaces.h"

namespace ostrel::fuzz {

using media::IVideoSource;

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
  utils::ImgSize frame_size() override { return {64, 48}; }
  utils::pixel::Format pixel_format() override { return utils::pixel::rgba8; }
  void next_frame() override {}
  std::optional<media::VideoFrame> read_frame() override { return std::nullopt; }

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

inline kelvo::vid::FltCreator& shipped_filters() {
  // Kept loaded until the process ends: unloading from a static destructor would log through a logger
  // registry that may already be gone.
  static auto* loader = new kelvo::v_filter::FltLoader(KELVO_PLUGIN_DIR);
  static kelvo::vid::FltCreator made = [] {
    spdlog::set_level(spdlog::level::off);
    utils::get_logger()->set_level(spdlog::level::off);
    loader->load({});
    if (loader->list_plugins().size() != 3) {
      __builtin_trap();
    }
    return kelvo::vid::FltCreator(loader);
  }();
  return made;
}

} // namespace ostrel::fuzz
