// The media-asset registry's readers over outside files: the input holds the four files of a "media_assets"
// folder (sources, players, sinks, streamers), separated by NUL bytes. They are loaded through a source creator
// that makes a quiet source for any description and the real sink creators, saved back to texts, and each
// properties text is read on its own.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "app/media_assets/creators/file_sink_creator.h"
#include "app/media_assets/creators/vcam_sink_creator.h"
#include "app/media_assets/media_assets.h"

namespace {

using namespace ostrel;

// Each input is cut into up to four files, which one long-lived registry loads and then turns back
// into texts. AnySourceCreator answers every source description with a QuietSource, which has no
// streams and no frames, so loading a source opens no real media. Sinks go through the real
// creators.
class QuietSource final : public media::IMediaSource {
public:
  int video_stream_count() override { return 0; }
  int audio_stream_count() override { return 0; }
  std::optional<media::VideoFrame> read_video_frame() override { return std::nullopt; }
  std::optional<media::AudioFrame> read_audio_frame() override { return std::nullopt; }
  std::set<int> get_source_types() override { return {media::recorded_source}; }
  bool set_state(const int&) override { return true; }
  int get_state() override { return 2; }
  std::shared_ptr<media::IVideoStream> get_video_stream(unsigned) override { return nullptr; }
  std::shared_ptr<media::IAudioStream> get_audio_stream(unsigned) override { return nullptr; }
};

class AnySourceCreator final : public kelvo::ISourceCreator {
public:
  std::string get_name() const override { return "Test Source"; }
  // Name, config and properties are passed on exactly as given, so the registry receives the
  // file's own values.
  ResultWrap create(std::string_view config, std::string_view name, const kelvo::Properties& properties) override {
    return kelvo::MSourceType{std::make_shared<QuietSource>(), std::string(name), std::string(config), false,
                              properties};
  }
  ResultWrap import(const std::shared_ptr<kelvo::source_creator::IQuery>&) override { return "no import"; }
  // Claims every description, so none is turned away for its form.
  bool owns(std::string_view) override { return true; }
};

// Built once with its creators in place before the first load, then reused, so a load starts from
// whatever the previous input left.
kelvo::MediaAssets& assets() {
  static kelvo::MediaAssets* registry = [] {
    auto* r = new kelvo::MediaAssets();
    r->source_creators().push_back(std::make_unique<AnySourceCreator>());
    r->sink_creators().push_back(std::make_unique<kelvo::FileSinkCreator>());
    r->sink_creators().push_back(std::make_unique<kelvo::VCamSink>());
    return r;
  }();
  return *registry;
}

// The process id keeps fuzzers running side by side out of each other's files.
const std::filesystem::path& folder() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("kelvo_media_assets_fuzz_" + std::to_string(::getpid()));
  return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const char* const names[] = {"sources.json", "players.json", "sinks.json", "streamers.json"};
  const std::filesystem::path dir = folder() / "media_assets";
  std::filesystem::create_directories(dir);
  std::size_t start = 0;
  for (const char* name : names) {
    const std::filesystem::path file = dir / name;
    // Past the end means no separator was left, so the file is removed lest an earlier input's
    // copy be loaded. For "a", NUL, "b", start goes 0, 2, 4 with size 3: two files are written and
    // two removed. A trailing NUL gives an empty file instead.
    if (start > input.size()) {
      std::filesystem::remove(file);
      continue;
    }
    // Without a further NUL, find gives npos and the minimum cuts it to the input's end. Bytes
    // after a fourth NUL are ignored.
    const std::size_t end = std::min(input.find('\0', start), input.size());
    const std::string_view part = input.substr(start, end - start);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(part.data(), static_cast<std::streamsize>(part.size()));
    (void)kelvo::MediaAssets::properties_from_text(part);
    start = end + 1;
  }
  // Loading and saving may refuse by throwing. The properties reader above runs outside this
  // block, so an exception from it ends the run.
  try {
    assets().load(folder(), [](std::string_view) {});
    (void)assets().to_files();
  } catch (const std::exception&) {
  }
  return 0;
}
