/*
 * Implements the media source interfaces over in-memory queues, so a test decides what each stream
 * read returns. The stream objects hold just an index and a raw pointer to the source, which
 * therefore has to outlive them. Their reads lock the source's mutex, and a test that changes the
 * queues during playback takes the same mutex. Frames come out only in state 0, which set_state()
 * sets while logging each requested state for later assertions.
 */
#pragma once
// A scripted source: frames queued by the test, handed out while playing.

#include <deque>
#include <functional>
#include <mutex>

#include "frames/media_interfaces.h"

namespace ostrel::media::test {

class FakeSource : public IMediaSource {
public:
  struct Stream {
    std::deque<VideoFrame> video;
    std::deque<AudioFrame> audio;
    bool ended = false;
    bool throws = false;
  };

  class Video : public IVideoStream {
  public:
    Video(FakeSource* s, unsigned i) : s_(s), i_(i) {}
    int get_index() override { return static_cast<int>(i_); }
    StreamReadResult<VideoFrame> read_frame() override {
      std::lock_guard lock(s_->mutex);
      // The hook runs before the failure and state checks, so reads that deliver nothing trigger
      // it too. It must not lock the mutex again, since std::mutex is not recursive.
      if (s_->on_video_read) {
        s_->on_video_read();
      }
      Stream& st = s_->video_streams[i_];
      if (st.throws) {
        throw std::runtime_error("read failed");
      }
      // Result 0 comes with a frame, while 1 and 2 come without one. Outside state 0 the queue
      // stays untouched and even an ended stream answers 2.
      if (s_->state != 0) {
        return {2, std::nullopt};
      }
      if (st.video.empty()) {
        // The end is reported only once the queue is drained, so frames queued before `ended` was
        // set still come out.
        return {st.ended ? 1 : 2, std::nullopt};
      }
      VideoFrame f = std::move(st.video.front());
      st.video.pop_front();
      return {0, std::move(f)};
    }
    std::optional<std::int64_t> frame_count() override { return std::nullopt; }
    utils::ImgSize frame_size() override { return s_->size; }
    std::optional<std::int64_t> duration() override { return std::nullopt; }
    std::optional<FrameRate> frame_rate() override { return std::nullopt; }

  private:
    FakeSource* s_;
    unsigned i_;
  };

  class Audio : public IAudioStream {
  public:
    Audio(FakeSource* s, unsigned i) : s_(s), i_(i) {}
    int get_index() override { return static_cast<int>(i_); }
    StreamReadResult<AudioFrame> read_frame() override {
      std::lock_guard lock(s_->mutex);
      Stream& st = s_->audio_streams[i_];
      // Audio ignores `ended` and `throws`: an empty queue answers 2, so an audio stream here
      // neither ends nor fails.
      if (s_->state != 0 || st.audio.empty()) {
        return {2, std::nullopt};
      }
      AudioFrame f = std::move(st.audio.front());
      st.audio.pop_front();
      return {0, std::move(f)};
    }
    AudioDescription audio_format() override { return s_->audio_format.description; }
    std::int64_t frame_samples() override { return 1024; }
    std::uint64_t sample_rate() override { return s_->audio_format.sample_rate; }

  private:
    FakeSource* s_;
    unsigned i_;
  };

  FakeSource(unsigned videos, unsigned audios, std::set<int> types = {0})
      : video_streams(videos), audio_streams(audios), types_(std::move(types)) {}

  int video_stream_count() override {
    std::lock_guard lock(mutex);
    return static_cast<int>(video_streams.size());
  }
  int audio_stream_count() override {
    std::lock_guard lock(mutex);
    return static_cast<int>(audio_streams.size());
  }
  // Frames are available through the stream objects only; the source-level reads deliver nothing.
  std::optional<VideoFrame> read_video_frame() override { return std::nullopt; }
  std::optional<AudioFrame> read_audio_frame() override { return std::nullopt; }
  std::set<int> get_source_types() override { return types_; }
  bool set_state(const int& s) override {
    std::lock_guard lock(mutex);
    state = s;
    states.push_back(s);
    return true;
  }
  int get_state() override { return state; }
  std::shared_ptr<IVideoStream> get_video_stream(unsigned index) override {
    // The count call takes the mutex itself, so the caller must not already hold it.
    check_index(index, static_cast<std::size_t>(video_stream_count()));
    // Each call makes a new object, but objects with the same index drain the same queue.
    return std::make_shared<Video>(this, index);
  }
  std::shared_ptr<IAudioStream> get_audio_stream(unsigned index) override {
    check_index(index, static_cast<std::size_t>(audio_stream_count()));
    return std::make_shared<Audio>(this, index);
  }

  std::mutex mutex;
  // Appending to a deque leaves references to existing streams valid, so a test can add a stream
  // in the middle of a run.
  std::deque<Stream> video_streams;
  std::deque<Stream> audio_streams;
  std::vector<int> states;
  // Reads give nothing until set_state(0). This initial value is not entered in `states`.
  int state = 2;
  utils::ImgSize size{8, 4};
  AudioFormat audio_format = common_audio_format();
  // Runs at every video read, under `mutex` (a slow decoder, say).
  std::function<void()> on_video_read;

private:
  std::set<int> types_;
};

} // namespace ostrel::media::test
