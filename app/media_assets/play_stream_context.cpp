/*
 * Mixes the sound of all added players into one stream and hands it to the sound device and to the
 * streamers. Each player audio source writes into a buffer that is a mixer input; the mixer fills
 * one mix buffer, and a first splitter copies that to the device's buffer and to a stream buffer.
 * A second splitter then copies the stream buffer into one buffer per streamer. Inputs and outputs
 * are detached by buffer address, so an entry must keep its buffer until it has been taken off the
 * mixer or splitter.
 */
#include "app/media_assets/play_stream_context.h"

#include <chrono>
#include <functional>
#include <thread>

#include "base/logger.h"

namespace ostrel::kelvo {
namespace {

constexpr std::size_t path_frames = 5;
// Twice the size of the other buffers on the path, used only for the buffer a streamer reads from.
constexpr std::size_t streamer_frames = 10;

} // namespace

// Setting the buffer is what connects the sink: the callback given by create_audio_sink adds the
// buffer to the mixer. The buffer is stored first, because removal later asks the sink for it.
void AudioSink2::set_buffer(const std::shared_ptr<media::AudioLockBuffer>& buffer) {
  buffer_ = buffer;
  if (!on_buffer_) {
    throw std::bad_function_call();
  }
  on_buffer_(buffer);
}

AudioMixerWrap::AudioMixerWrap(media::MediaManager* manager)
    : manager_(manager), format_(media::common_audio_format()),
      mix_buffer_(std::make_shared<media::AudioLockBuffer>(path_frames)),
      play_buffer_(std::make_shared<media::AudioLockBuffer>(path_frames)),
      mixer_(manager_->create_audio_mixer(mix_buffer_, format_)),
      splitter_(manager_->create_audio_splitter(mix_buffer_, format_)),
      stream_buffer_(std::make_shared<media::AudioLockBuffer>(path_frames)) {
  // Connected before the device is tried, so streamers still get the mix when opening the device
  // throws and the constructor returns early with no play device.
  splitter_->add_output(stream_buffer_, format_);
  try {
    play_device_ = manager_->create_audio_play_device(format_);
  } catch (const std::exception& e) {
    play_device_error_ = e.what();
    utils::get_logger()->warn("No sound is played ({}); recordings still take the players' sound", e.what());
    return;
  }
  // Reached only with a working device, so the splitter never fills a play buffer that nothing
  // reads.
  splitter_->add_output(play_buffer_, format_);
  play_device_->set_input(play_buffer_);
  play_device_->play();
}

std::shared_ptr<media::IAudioSink> AudioMixerWrap::create_audio_sink() {
  auto sink = std::make_shared<AudioSink2>(
      [mixer = mixer_, format = format_](const std::shared_ptr<media::AudioLockBuffer>& buffer) {
        mixer->add_input(buffer, format);
      });
  sinks_.push_back(sink);
  return sink;
}

// Only drops the sink from the list; the caller must take its buffer off the mixer first, as
// remove_player does.
void AudioMixerWrap::remove_sink(const std::shared_ptr<media::IAudioSink>& sink) {
  std::erase_if(sinks_, [&](const auto& s) { return s == sink; });
}

void AudioMixerWrap::remove_all_sinks() {
  for (const auto& sink : sinks_) {
    mixer_->remove_input(sink->get_buffer().get());
  }
  sinks_.clear();
}

DefaultPlayStreamContext::DefaultPlayStreamContext(unsigned thread_count)
    : media_manager_(std::make_unique<media::MediaManager>(thread_count)), wrap_(media_manager_.get()),
      stream_splitter_(media_manager_->create_audio_splitter(wrap_.stream_buffer(), wrap_.format())) {}

// Blocks the destroying thread for half a second. Members are destroyed after this body, so the
// manager, mixer and splitters still exist during the wait.
DefaultPlayStreamContext::~DefaultPlayStreamContext() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  std::this_thread::sleep_until(deadline);
}

std::shared_ptr<media::IMediaPlayer>
DefaultPlayStreamContext::add_player(std::string_view name, const std::shared_ptr<media::IMediaPlayer>& player) {
  auto it = players_.find(name);
  if (it == players_.end()) {
    it = players_.emplace(std::string(name), PlayerMix{player, {}}).first;
  }
  for (int i = 0; i < player->audio_source_count(); ++i) {
    media::IAudioSource* source = player->get_audio_source(static_cast<unsigned>(i));
    // An output the source already has is kept, so the player's writer and the mixer share one
    // buffer. A player with two audio sources gets two buffers and two mixer inputs.
    if (!source->get_output()) {
      source->set_output(std::make_shared<media::AudioLockBuffer>(path_frames));
    }
    const std::shared_ptr<media::AudioLockBuffer> buffer = source->get_output();
    auto sink = wrap_.create_audio_sink();
    sink->set_buffer(buffer);
    it->second.sinks.push_back(std::move(sink));
  }
  return player;
}

std::shared_ptr<media::IMediaStreamer>
DefaultPlayStreamContext::add_streamer(std::string_view name, const std::shared_ptr<media::IMediaStreamer>& streamer) {
  auto it = streamers_.find(name);
  const bool inserted = it == streamers_.end();
  if (inserted) {
    it = streamers_.emplace(std::string(name), StreamerMix{streamer, {}}).first;
  }
  if (streamer->audio_sink_count() == 0) {
    return streamer;
  }
  const media::AudioInfo info = streamer->audio_info(0);
  const media::AudioFormat format = media::make_audio_format(info.description, info.sample_rate);
  if (!(format == wrap_.format())) {
    // The splitter copies frames as they are; another rate or layout would be written as the wrong sound.
    if (refused_streamers_++ == 0) {
      utils::get_logger()->error("Streamer {} gets no audio: its audio stream is not planar float stereo at {} Hz "
                                 "(repeats counted)",
                                 name, wrap_.format().sample_rate);
    }
    // A newly made entry stays listed without an audio buffer; remove_streamer and clear test for
    // that before they touch the splitter.
    return streamer;
  }
  streamer->set_audio_sink_flag(0, 1);
  auto buffer = std::make_shared<media::AudioLockBuffer>(streamer_frames);
  stream_splitter_->add_output(buffer, format);
  media::IAudioSink* sink = streamer->get_audio_sink(0);
  sink->set_buffer(buffer);
  if (inserted) {
    it->second.audio = StreamerAudio{format, sink, std::move(buffer)};
  }
  return streamer;
}

void DefaultPlayStreamContext::remove_player(const std::shared_ptr<media::IMediaPlayer>& player) {
  std::erase_if(players_, [&](auto& entry) {
    if (entry.second.player != player) {
      return false;
    }
    for (const auto& sink : entry.second.sinks) {
      wrap_.mixer().remove_input(sink->get_buffer().get());
      wrap_.remove_sink(sink);
    }
    return true;
  });
}

void DefaultPlayStreamContext::remove_streamer(const std::shared_ptr<media::IMediaStreamer>& streamer) {
  std::erase_if(streamers_, [&](auto& entry) {
    if (entry.second.streamer != streamer) {
      return false;
    }
    if (entry.second.audio.buffer) {
      stream_splitter_->remove_output(entry.second.audio.buffer.get());
    }
    return true;
  });
}

void DefaultPlayStreamContext::clear() {
  // Covers the sinks of every player entry, since all of them came from create_audio_sink. The
  // device and both splitters keep running, so players and streamers can be added again
  // afterwards.
  wrap_.remove_all_sinks();
  for (auto& [name, entry] : streamers_) {
    if (entry.audio.buffer) {
      stream_splitter_->remove_output(entry.audio.buffer.get());
    }
  }
  streamers_.clear();
  players_.clear();
}

void DefaultPlayStreamContext::set_audio_output_enabled(bool enabled) {
  if (enabled == audio_output_) {
    return;
  }
  // Without a device only the flag changes. Pausing leaves the mixer, the splitters and the
  // streamers' outputs connected.
  if (media::AudioPlayDevice* device = wrap_.play_device()) {
    if (enabled) {
      device->play();
    } else {
      device->pause();
    }
  }
  audio_output_ = enabled;
}

std::unique_ptr<IPlayStreamMix> make_default_play_stream_context() {
  // The mix runs on a media manager of its own, made with a thread count of 1, apart from the
  // registry's manager.
  return std::make_unique<DefaultPlayStreamContext>(1);
}

} // namespace ostrel::kelvo
