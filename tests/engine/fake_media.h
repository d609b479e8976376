/*
 * Gives the abstract media interfaces bodies that keep no state: a player that has no sources and
 * stays stopped, and one template that fills in two source interfaces with the same methods. Calls
 * such as play or set_state therefore change nothing that a later query returns.
 */
#pragma once
// Do-nothing media players and sources for the components that hold them.

#include "frames/media_interfaces.h"

namespace ostrel::test {

struct FakeMediaPlayer : media::IMediaPlayer {
  int video_source_count() override { return 0; }
  media::IVideoSource* get_video_source(unsigned) override { return nullptr; }
  int audio_source_count() override { return 0; }
  media::IAudioSource* get_audio_source(unsigned) override { return nullptr; }
  void play() override {}
  void pause() override {}
  void stop() override {}
  bool is_playing() override { return false; }
  bool is_paused() override { return false; }
  bool is_stopped() override { return true; }
};

// One template serves both source interfaces, which are separate types; override stops the build
// if either lacks one of these methods.
template <class Base> struct FakeSourceOf : Base {
  int video_stream_count() override { return 0; }
  int audio_stream_count() override { return 0; }
  std::optional<media::VideoFrame> read_video_frame() override { return std::nullopt; }
  std::optional<media::AudioFrame> read_audio_frame() override { return std::nullopt; }
  std::set<int> get_source_types() override { return {0}; }
  // Accepts any state and drops it: after set_state(2), get_state still returns 0.
  bool set_state(const int&) override { return true; }
  int get_state() override { return 0; }
  std::shared_ptr<media::IVideoStream> get_video_stream(unsigned) override { return nullptr; }
  std::shared_ptr<media::IAudioStream> get_audio_stream(unsigned) override { return nullptr; }
};

using FakeMediaSource = FakeSourceOf<media::IMediaSource>;
using FakeInputSource = FakeSourceOf<m_inter::IMediaSource>;

} // namespace ostrel::test
