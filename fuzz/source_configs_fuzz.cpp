// The source creators' saved configurations: one record of "media_assets/sources.json" as its reader hands it to
// a creator (config text, name, properties text; NUL bytes apart), given to the camera, monitor, window and
// microphone creators' `owns` and `create`. The platform has a scripted camera "/dev/video0" (so a record naming
// it opens it), no display and no sound devices: what is fuzzed is how the saved texts are read.
//
// Seeds: with KELVO_FUZZ_WRITE_SEEDS=<folder> the harness writes records there as the creators' imports make
// them (the camera's through its real import of the scripted camera) and exits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "app/media_assets/creators/audio_mic_source.h"
#include "app/media_assets/creators/cam_source_creator.h"
#include "app/media_assets/creators/monitor_source_creator.h"
#include "app/media_assets/creators/window_source_creator.h"
#include "app/media_assets/media_assets.h"
#include "base/logger.h"
#include "capture/camera_capture_device.h"
#include "fake_v4l2.h"
#include "fuzz/seed_mode.h"

namespace {

using namespace ostrel;

fake_v4l2::FakeIo& camera() {
  static auto* io = [] {
    // No display and no sound: the creators find no monitor, window or microphone.
    ::unsetenv("DISPLAY");
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    spdlog::set_level(spdlog::level::off);
    utils::get_logger()->set_level(spdlog::level::off);
    hal::get_logger()->set_level(spdlog::level::off);
    auto* scoped = new fake_v4l2::ScopedFakeIo();
    fake_v4l2::FakeNode node;
    node.path = "/dev/video0";
    node.formats = {{V4L2_PIX_FMT_YUYV, {{32, 24}}}};
    (*scoped)->add(node);
    return scoped;
  }();
  return **io;
}

struct FirstChoice final : kelvo::source_creator::IQuery {
  std::optional<std::string> choose_file() override { return std::nullopt; }
  std::optional<std::size_t> choose_one(const std::vector<std::string>& items) override {
    return items.empty() ? std::nullopt : std::optional<std::size_t>(0);
  }
};

void write_record(const std::filesystem::path& file, const std::string& config, const std::string& name,
                  const kelvo::Properties& properties) {
  const std::string text = config + '\0' + name + '\0' + kelvo::MediaAssets::properties_to_text(properties);
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

void write_seeds(const std::filesystem::path& folder) {
  camera();
  kelvo::CamSourceCreator cameras;
  kelvo::ISourceCreator::ResultWrap imported = cameras.import(std::make_shared<FirstChoice>());
  if (!imported.ok) {
    std::exit(1);
  }
  write_record(folder / "camera", imported.value.config, imported.value.name, imported.value.properties);
  // The others as their imports write them, for devices this machine does not have.
  using kelvo::OptionText;
  write_record(folder / "monitor", "MntSourceCreator\nscreen", "screen", {{"Name", OptionText{"screen"}}});
  write_record(folder / "window", "WinSourceCreator\nKelvo Editor", "WinSourceCreator 1234",
               {{"Name", OptionText{"Kelvo Editor"}}, {"Contains", OptionText{}}});
  write_record(folder / "microphone", nlohmann::json{{"Device_Index", 0}, {"Device_Name", "Built-in Audio"}}.dump(),
               "Built-in Audio", {{"Device_Name", OptionText{"Built-in Audio"}}});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ostrel::fuzz::write_seeds_if_asked(write_seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  camera();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t name_at = std::min(input.find('\0'), input.size());
  const std::string_view config = input.substr(0, name_at);
  const std::string_view rest = input.substr(std::min(name_at + 1, input.size()));
  const std::size_t properties_at = std::min(rest.find('\0'), rest.size());
  const std::string_view name = rest.substr(0, properties_at);
  const std::string_view properties_text = rest.substr(std::min(properties_at + 1, rest.size()));
  const kelvo::Properties properties =
      kelvo::MediaAssets::properties_from_text(properties_text).value_or(kelvo::Properties{});

  std::unique_ptr<kelvo::ISourceCreator> creators[] = {
      std::make_unique<kelvo::CamSourceCreator>(), std::make_unique<kelvo::MonitorSourceCreator>(),
      std::make_unique<kelvo::WindowSourceCreator>(), std::make_unique<kelvo::AudioMicSource>()};
  for (const auto& creator : creators) {
    // The reader catches what a creator throws and loses that one record; the same here.
    try {
      (void)creator->owns(config);
    } catch (const std::exception&) {
    }
    try {
      kelvo::ISourceCreator::ResultWrap made = creator->create(config, name, properties);
      if (made.ok && (!made.value.source || made.value.config.empty())) {
        __builtin_trap(); // a record made without its source or without a description to save
      }
    } catch (const std::exception&) {
    }
  }
  return 0;
}
