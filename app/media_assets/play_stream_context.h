#pragma once
// The play-stream mix: every player's audio mixed into one stream that goes to the speakers and to the first audio
// sink of every streamer. One format runs along the whole path, the players' own (planar 32-bit float stereo at
// 48 kHz): the mixer, both splitters, the play device and every streamer buffer are declared in it, and the sinks
// convert on their side to what they write.
//
// Thread rules: the mix operations take no lock; they are called from one thread at a time (the registry's). The
// audio blocks run on the context's own media manager and exchange frames through LockBuffers.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "media/media_manager.h"

namespace ostrel::kelvo {

class IPlayStreamMix {
public:
  virtual ~IPlayStreamMix() = default;
  virtual std::shared_ptr<media::IMediaPlayer> add_player(std::string_view name,
                                                          const std::shared_ptr<media::IMediaPlayer>& player) = 0;
  virtual std::shared_ptr<media::IMediaStreamer>
  add_streamer(std::string_view name, const std::shared_ptr<media::IMediaStreamer>& streamer) = 0;
  virtual void remove_player(const std::shared_ptr<media::IMediaPlayer>& player) = 0;
  virtual void remove_streamer(const std::shared_ptr<media::IMediaStreamer>& streamer) = 0;
  virtual void clear() = 0;
  virtual bool is_audio_output_enabled() = 0;
  virtual void set_audio_output_enabled(bool enabled) = 0;
};

// The audio sink through which a player's output buffer joins the mixer: handing it a buffer calls `on_buffer`.
class AudioSink2 final : public media::IAudioSink {
public:
  using OnBuffer = std::function<void(const std::shared_ptr<media::AudioLockBuffer>&)>;
  explicit AudioSink2(OnBuffer on_buffer) : on_buffer_(std::move(on_buffer)) {}
  bool is_playing() override { return true; }
  bool is_paused() override { return false; }
  bool is_stopped() override { return false; }
  void push_frame(const media::AudioFrame&) override {}
  // An empty callable throws std::bad_function_call.
  void set_buffer(const std::shared_ptr<media::AudioLockBuffer>& buffer) override;
  std::shared_ptr<media::AudioLockBuffer> get_buffer() override { return buffer_; }
  void update() override {}

private:
  OnBuffer on_buffer_;
  std::shared_ptr<media::AudioLockBuffer> buffer_;
};

// The mixer and the speaker path. The mix runs whether or not a play device opens: recordings take it either way.
class AudioMixerWrap {
public:
  explicit AudioMixerWrap(media::MediaManager* manager);
  std::shared_ptr<media::IAudioSink> create_audio_sink();
  void remove_sink(const std::shared_ptr<media::IAudioSink>& sink);
  // Takes every sink's buffer out of the mixer, then forgets the sinks.
  void remove_all_sinks();
  const std::shared_ptr<media::AudioLockBuffer>& stream_buffer() const { return stream_buffer_; }
  const media::AudioFormat& format() const { return format_; }
  media::AudioMixer& mixer() { return *mixer_; }
  // None when no device opened (no sound card): the mix then reaches the streamers only.
  media::AudioPlayDevice* play_device() { return play_device_.get(); }
  // Why no device opened; empty when one did.
  const std::string& play_device_error() const { return play_device_error_; }

private:
  media::MediaManager* manager_;
  media::AudioFormat format_;
  std::shared_ptr<media::AudioLockBuffer> mix_buffer_;
  std::shared_ptr<media::AudioLockBuffer> play_buffer_;
  std::shared_ptr<media::AudioMixer> mixer_;
  std::shared_ptr<media::AudioSplitter> splitter_;
  std::shared_ptr<media::AudioPlayDevice> play_device_;
  std::string play_device_error_;
  std::shared_ptr<media::AudioLockBuffer> stream_buffer_;
  std::vector<std::shared_ptr<AudioSink2>> sinks_;
};

class DefaultPlayStreamContext final : public IPlayStreamMix {
public:
  explicit DefaultPlayStreamContext(unsigned thread_count);
  // Waits 500 ms first, so the blocks' last passes and the speakers' queue run out before they go.
  ~DefaultPlayStreamContext() override;

  std::shared_ptr<media::IMediaPlayer> add_player(std::string_view name,
                                                  const std::shared_ptr<media::IMediaPlayer>& player) override;
  // A streamer whose first audio stream is not in the mix format gets no audio (logged and counted).
  std::shared_ptr<media::IMediaStreamer> add_streamer(std::string_view name,
                                                      const std::shared_ptr<media::IMediaStreamer>& streamer) override;
  void remove_player(const std::shared_ptr<media::IMediaPlayer>& player) override;
  void remove_streamer(const std::shared_ptr<media::IMediaStreamer>& streamer) override;
  void clear() override;
  bool is_audio_output_enabled() override { return audio_output_; }
  void set_audio_output_enabled(bool enabled) override;

  // Views for tests and diagnostics.
  AudioMixerWrap& wrap() { return wrap_; }
  media::AudioSplitter& stream_splitter() { return *stream_splitter_; }
  std::size_t player_count() const { return players_.size(); }
  std::size_t streamer_count() const { return streamers_.size(); }
  std::uint64_t refused_streamers() const { return refused_streamers_; }

  struct PlayerMix {
    std::shared_ptr<media::IMediaPlayer> player;
    std::vector<std::shared_ptr<media::IAudioSink>> sinks;
  };
  struct StreamerAudio {
    std::optional<media::AudioFormat> format;
    media::IAudioSink* sink = nullptr;
    std::shared_ptr<media::AudioLockBuffer> buffer;
  };
  struct StreamerMix {
    std::shared_ptr<media::IMediaStreamer> streamer;
    StreamerAudio audio;
  };

private:
  std::unique_ptr<media::MediaManager> media_manager_;
  std::map<std::string, StreamerMix, std::less<>> streamers_;
  std::map<std::string, PlayerMix, std::less<>> players_;
  AudioMixerWrap wrap_;
  std::shared_ptr<media::AudioSplitter> stream_splitter_;
  bool audio_output_ = true;
  std::uint64_t refused_streamers_ = 0;
};

// A context with one worker thread.
std::unique_ptr<IPlayStreamMix> make_default_play_stream_context();

} // namespace ostrel::kelvo
