/*
 * Stands in for real media so that registry tests can make, save and load records without opening
 * a file or device. The creator turns nearly any description into a record holding a new silent
 * source, and two reserved descriptions give the two ways of failing, a failed result and an
 * exception. The source reports its streams but hands out no frame, so nothing in a test depends
 * on timing or content.
 */
#pragma once
// Creators and sources for registry tests: records made from any description, without devices.

#include <stdexcept>

#include "app/media_assets/creators/creator.h"

namespace ostrel::kelvo::test {

// A source with `audio` silent audio streams that never deliver.
class QuietSource final : public media::IMediaSource {
public:
  class Audio final : public media::IAudioStream {
  public:
    int get_index() override { return 0; }
    // Reads end at once without a frame, so a caller that loops until one arrives would not
    // finish.
    media::StreamReadResult<media::AudioFrame> read_frame() override { return {2, std::nullopt}; }
    media::AudioDescription audio_format() override { return media::planar_float_stereo(); }
    std::int64_t frame_samples() override { return 1024; }
    std::uint64_t sample_rate() override { return 48000; }
  };

  explicit QuietSource(int audio = 0) : audio_(audio) {}
  int video_stream_count() override { return 0; }
  int audio_stream_count() override { return audio_; }
  std::optional<media::VideoFrame> read_video_frame() override { return std::nullopt; }
  std::optional<media::AudioFrame> read_audio_frame() override { return std::nullopt; }
  std::set<int> get_source_types() override { return {1}; }
  bool set_state(const int& state) override {
    state_ = state;
    return true;
  }
  int get_state() override { return state_; }
  std::shared_ptr<media::IVideoStream> get_video_stream(unsigned) override { return nullptr; }
  std::shared_ptr<media::IAudioStream> get_audio_stream(unsigned index) override {
    media::check_index(index, static_cast<std::size_t>(audio_));
    // Each call makes a new stream object, and each reports index 0 whatever index was asked for.
    return std::make_shared<Audio>();
  }

private:
  int audio_;
  int state_ = 2;
};

// "Test Source": makes a QuietSource for any description except "fail" (a failed result) and "throw".
class TestSourceCreator final : public ISourceCreator {
public:
  std::string get_name() const override { return "Test Source"; }
  ResultWrap create(std::string_view config, std::string_view name, const Properties& properties) override {
    if (config == "fail") {
      // A plain string becomes a failed result, a record a successful one.
      return "Test Source Refused " + std::string(name);
    }
    if (config == "throw") {
      throw std::runtime_error("Test Source Broke");
    }
    // Counts successes only, as both failing descriptions have left by now.
    ++creates;
    // The flag follows the description's ending: "test\nlive" gives true, "test\nclip" false.
    return MSourceType{std::make_shared<QuietSource>(), std::string(name), std::string(config),
                       config.ends_with("live"), properties};
  }
  ResultWrap import(const std::shared_ptr<source_creator::IQuery>&) override {
    throw std::runtime_error("Device Name not available");
  }
  bool owns(std::string_view) override { return true; }

  int creates = 0;
};

} // namespace ostrel::kelvo::test
