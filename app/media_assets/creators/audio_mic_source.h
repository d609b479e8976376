#pragma once
// "Audio Mic Source": an audio capture device as a live source of interleaved stereo 32-bit float at 48 kHz.
// Description: compact JSON {"Device_Index":n,"Device_Name":"..."}.

#include <chrono>
#include <mutex>

#include "app/media_assets/creators/creator.h"
#include "media/audio_record_device.h"

namespace ostrel::kelvo {

class AudioMicSource final : public ISourceCreator {
public:
  std::string get_name() const override { return "Audio Mic Source"; }
  // The device named by "Device_Name" when it is listed, else the one at "Device_Index" (past the list:
  // std::out_of_range "invalid vector subscript"). Bad JSON throws nlohmann's errors.
  ResultWrap create(std::string_view config, std::string_view name, const Properties& properties) override;
  ResultWrap import(const std::shared_ptr<source_creator::IQuery>& query) override;
  // True for a JSON object holding both keys; a text that is not JSON throws nlohmann's parse error.
  bool owns(std::string_view config) override;

  // The capture format of every microphone source.
  static media::AudioFormat capture_format();
};

// The microphone's one audio stream. read_frame and frame_samples run on the reading thread and move captured
// blocks into the ring; the ring's semaphore is the only lock against the device.
class AudioStream final : public media::IAudioStream {
public:
  AudioStream(const media::AudioFormat& format, std::shared_ptr<media::AudioRecordDevice> device,
              std::chrono::milliseconds first_frame_wait = std::chrono::seconds(2));
  int get_index() override { return 0; }
  media::StreamReadResult<media::AudioFrame> read_frame() override;
  media::AudioDescription audio_format() override { return format_.description; }
  // Learned from the first captured frame, then cached. When no frame comes within the wait the device's block size
  // is answered (and not cached), so a silent device never hangs the caller.
  std::int64_t frame_samples() override;
  std::uint64_t sample_rate() override { return format_.sample_rate; }

  static constexpr std::int64_t block_samples = 1024;

private:
  media::AudioFormat format_;
  std::shared_ptr<media::AudioRecordDevice> device_;
  std::chrono::milliseconds first_frame_wait_;
  std::mutex samples_mutex_; // guards samples_
  std::optional<std::int64_t> samples_;
  std::shared_ptr<media::AudioLockBuffer> ring_;
};

class AudioSourceRecord final : public media::IMediaSource {
public:
  // Opens the device; its errors reach the caller.
  AudioSourceRecord(const media::AudioFormat& format, std::string_view device_name);
  int video_stream_count() override { return 0; }
  int audio_stream_count() override { return 1; }
  std::optional<media::VideoFrame> read_video_frame() override { return std::nullopt; }
  std::optional<media::AudioFrame> read_audio_frame() override { return std::nullopt; }
  std::set<int> get_source_types() override { return {media::live_source}; }
  // 0 play, 1 pause, 2 stop; false and nothing done for any other value.
  bool set_state(const int& state) override;
  int get_state() override;
  std::shared_ptr<media::IVideoStream> get_video_stream(unsigned) override { return nullptr; }
  std::shared_ptr<media::IAudioStream> get_audio_stream(unsigned) override { return stream_; }

private:
  std::shared_ptr<media::AudioRecordDevice> device_;
  std::shared_ptr<AudioStream> stream_;
};

} // namespace ostrel::kelvo
