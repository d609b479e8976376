/*
 * Plays a source by moving frames from the fetcher through the processor into `frames_buffer_`,
 * where the per-stream readers take them out. Video is pulled by the consumer through
 * read_frame(), while audio is pushed into the consumer's buffer when an audio event arrives. The
 * fetcher's clock holds the player's state and each reader paces its stream with a clock of its
 * own, so play, pause and stop have to change them together. The end of the source is queued as an
 * event and handled in a later update().
 */
#include "media/media_player.h"

#include <algorithm>

#include "media/logger.h"

namespace ostrel::media {

// Hands out the due video frames of one stream, paced by its own clock.
class VideoSourceReader {
public:
  VideoSourceReader(FramesBuffer* buffer, unsigned index, const MediaClock::TimeSource& time)
      : clock(time), buffer_(buffer), index_(index) {}
  // Only a playing clock holds frames back until they are due. Paused or stopped, the next
  // buffered frame is handed out whatever its time, which lets a re-emitted picture or the black
  // frame through.
  std::optional<VideoFrame> read_frame() {
    if (clock.is_playing()) {
      return buffer_->pop_video_frame_before(index_, clock.now());
    }
    return buffer_->pop_video_frame(index_);
  }
  void push_blank(VideoFrame frame) {
    // The clock stops before the push, so a reader that finds the blank frame does not compare its
    // time with a running clock.
    clock.stop();
    buffer_->push_video_frame(std::move(frame), index_);
  }
  MediaClock clock;

private:
  FramesBuffer* buffer_;
  unsigned index_;
};

// Delivers the due audio frames of one stream into the consumer's buffer.
class AudioSourceReader {
public:
  AudioSourceReader(FramesBuffer* buffer, unsigned index, const MediaClock::TimeSource& time)
      : clock(time), buffer_(buffer), index_(index) {}
  // Drains what is due in one call, so one event can deliver several frames. Without an output the
  // frames stay in the buffer, and a frame without payload is taken out but not passed on.
  void pump() {
    // This shared copy keeps the output alive through the loop even if set_output() replaces it
    // meanwhile.
    std::shared_ptr<AudioLockBuffer> out = output();
    if (!out) {
      return;
    }
    while (true) {
      std::optional<AudioFrame> frame =
          clock.is_playing() ? buffer_->pop_audio_frame_before(index_, clock.now()) : buffer_->pop_audio_frame(index_);
      if (!frame) {
        return;
      }
      if (frame->payload) {
        out->push(std::move(*frame));
      }
    }
  }
  void set_output(const std::shared_ptr<AudioLockBuffer>& out) {
    std::lock_guard lock(mutex_);
    output_ = out;
  }
  std::shared_ptr<AudioLockBuffer> output() {
    std::lock_guard lock(mutex_);
    return output_;
  }
  MediaClock clock;

private:
  FramesBuffer* buffer_;
  unsigned index_;
  std::mutex mutex_;
  std::shared_ptr<AudioLockBuffer> output_;
};

class VideoSource_impl : public IVideoSource {
public:
  VideoSource_impl(unsigned index, FramesProcessor* processor, SourceFetcher* fetcher, FramesBuffer* frames,
                   const MediaClock::TimeSource& time)
      : index_(index), processor_(processor), fetcher_(fetcher), reader(frames, index, time) {}
  // The state comes from the fetcher's clock, which is the player's own, and not from this
  // stream's reader clock.
  bool is_playing() override { return fetcher_->clock().is_playing(); }
  bool is_stopped() override { return fetcher_->clock().is_stopped(); }
  bool is_paused() override { return fetcher_->clock().is_paused(); }
  // Flip and filters belong to the player's one processor, so a change made through one stream
  // applies to its other video streams too.
  void set_flip_vertical(bool flip) override { processor_->set_flip(flip ? 1 : 0); }
  IFilter* add_filter(std::unique_ptr<IFilter> filter) override { return processor_->filters().add(std::move(filter)); }
  std::vector<const IFilter*> get_filters() const override {
    auto all = processor_->filters().snapshot();
    return std::vector<const IFilter*>(all.begin(), all.end());
  }
  std::vector<IFilter*> get_filters() override { return processor_->filters().snapshot(); }
  std::optional<IFilter*> add_filter(unsigned, std::unique_ptr<IFilter> filter) override {
    return processor_->filters().add(std::move(filter));
  }
  std::optional<IFilter*> insert_filter(unsigned index, std::unique_ptr<IFilter>&& filter) override {
    // The address is read first because insert() takes the pointer by reference and may empty it.
    IFilter* raw = filter.get();
    if (!processor_->filters().insert(index, filter)) {
      return std::nullopt;
    }
    return raw;
  }
  void remove_filter(const IFilter* filter) override { processor_->filters().remove(filter); }
  void remove_filter(unsigned index) override { processor_->filters().remove(index); }
  utils::ImgSize frame_size() override { return fetcher_->source()->get_video_stream(index_)->frame_size(); }
  utils::pixel::Format pixel_format() override { return utils::pixel::rgba8; }
  void next_frame() override { throw std::invalid_argument("Don't User Next Frame, Its Removed"); }
  std::optional<VideoFrame> read_frame() override { return reader.read_frame(); }

  unsigned index_;
  FramesProcessor* processor_;
  SourceFetcher* fetcher_;
  VideoSourceReader reader;
};

class AudioSource_Impl : public IAudioSource {
public:
  AudioSource_Impl(unsigned index, SourceFetcher* fetcher, FramesBuffer* frames, const MediaClock::TimeSource& time)
      : index_(index), fetcher_(fetcher), reader(frames, index, time) {}
  bool is_playing() override { return fetcher_->clock().is_playing(); }
  bool is_stopped() override { return fetcher_->clock().is_stopped(); }
  bool is_paused() override { return fetcher_->clock().is_paused(); }
  int frame_samples() override { return 1024; }
  std::uint64_t sample_rate() override { return common_sample_rate; }
  AudioDescription audio_description() override { return planar_float_stereo(); }
  // Zero bytes are silence in planar float. The 1024 samples match frame_samples(), so a silent
  // frame is as long as a reported one.
  std::optional<AudioFrame> silent_frame() override {
    auto* sample = new AudioSample;
    sample->meta = make_audio_meta_data(common_audio_format(), 1024);
    sample->data.assign(static_cast<std::size_t>(sample->meta.byte_size), 0);
    return AudioFrame{AudioFrameMetaData{0, planar_float_stereo()}, DefaultClone<AudioSample>::make(sample)};
  }
  void set_output(const std::shared_ptr<AudioLockBuffer>& output) override { reader.set_output(output); }
  std::shared_ptr<AudioLockBuffer> get_output() override { return reader.output(); }

  unsigned index_;
  SourceFetcher* fetcher_;
  AudioSourceReader reader;
};

// Members are initialised in declaration order: the buffers and `time_` come before the fetcher
// and the processor that are given them.
MediaPlayerImpl::MediaPlayerImpl(const std::shared_ptr<IMediaSource>& source, TaskScheduler* scheduler,
                                 MediaClock::TimeSource time)
    : fetch_buffer_(3, 4), frames_buffer_(3, 5), scheduler_(scheduler), time_(std::move(time)),
      fetcher_(&fetch_buffer_, scheduler, time_), processor_(scheduler, &fetch_buffer_, &frames_buffer_) {
  set_media_source(source);
  processor_.set_inline(false);
}

MediaPlayerImpl::~MediaPlayerImpl() {
  if (!is_stopped()) {
    // The stop is guarded because an exception leaving a destructor would end the program.
    TaskScheduler::run_guarded([this] { stop(); });
    processor_.filters().clear();
  }
  // Nothing may push into the fetch buffer once the processor is gone.
  fetcher_.clock().stop();
  // Fetching is waited for before processing, since a last fetch can still give the processor
  // work. The callback goes after both: it reaches `audio_sources_`, which is destroyed before the
  // buffer.
  fetcher_.queue().wait_idle();
  processor_.wait_idle();
  frames_buffer_.set_event_callback(nullptr);
}

void MediaPlayerImpl::set_media_source(const std::shared_ptr<IMediaSource>& source) {
  const std::set<int> types = source->get_source_types();
  // Live is tested first, so a source with both types gets the live settings. With neither type
  // the present capacities and offset stay.
  if (types.contains(live_source)) {
    fetch_buffer_.set_video_capacity(3);
    fetch_buffer_.set_audio_capacity(4);
    frames_buffer_.set_video_capacity(3);
    frames_buffer_.set_audio_capacity(6);
    fetcher_.clock().set_offset(0);
    get_logger()->info("Media Source Live");
  } else if (types.contains(recorded_source)) {
    fetch_buffer_.set_video_capacity(8);
    fetch_buffer_.set_audio_capacity(12);
    frames_buffer_.set_video_capacity(8);
    frames_buffer_.set_audio_capacity(12);
    // The offset is 100 ms in microseconds and applies to the fetcher's clock alone: when the
    // stream clocks read 2,000,000 it reads about 2,100,000, so it runs ahead of what is shown.
    fetcher_.clock().set_offset(100000);
    get_logger()->info("Media Source Recorded");
  }
  // Pointers from get_video_source() and get_audio_source() become invalid here. Filters stay, as
  // the processor owns them.
  video_sources_.clear();
  audio_sources_.clear();
  fetcher_.set_source(source);
  for (unsigned i = 0; static_cast<int>(i) < source->video_stream_count(); ++i) {
    video_sources_.push_back(std::make_unique<VideoSource_impl>(i, &processor_, &fetcher_, &frames_buffer_, time_));
  }
  get_logger()->debug("Media Sources VStreams {}", video_sources_.size());
  for (unsigned i = 0; static_cast<int>(i) < source->audio_stream_count(); ++i) {
    audio_sources_.push_back(std::make_unique<AudioSource_Impl>(i, &fetcher_, &frames_buffer_, time_));
  }
  get_logger()->debug("Media Sources AStreams {}", audio_sources_.size());
  frames_buffer_.set_event_callback([this](bool video, unsigned index) { on_frames_event(video, index); });
  // The end is only noted here; finish() runs from update(), so the fetcher is not stopped from
  // inside its own callback.
  fetcher_.set_end_callback([this] {
    get_logger()->info("Source Fetcher EOF");
    std::lock_guard lock(events_mutex_);
    events_.push_back(end_of_source_event);
  });
  fetcher_.set_started_callback([this] { on_started(); });
}

// The first fetch after a start is done: every clock starts again now, so that sound, which is delivered as soon
// as it is fetched, and the picture, which waits for its time, begin together.
void MediaPlayerImpl::on_started() {
  // restart() changes only playing clocks, so a pause made before the first fetch finished is
  // kept.
  for (auto& v : video_sources_) {
    v->reader.clock.restart();
  }
  for (auto& a : audio_sources_) {
    a->reader.clock.restart();
  }
}

void MediaPlayerImpl::wait_idle() {
  fetcher_.queue().wait_idle();
  processor_.wait_idle();
}

void MediaPlayerImpl::on_frames_event(bool video, unsigned index) {
  // Video needs no push, since the consumer fetches it with read_frame().
  if (video) {
    return;
  }
  check_index(index, audio_sources_.size());
  audio_sources_[index]->reader.pump();
}

int MediaPlayerImpl::video_source_count() { return static_cast<int>(video_sources_.size()); }

IVideoSource* MediaPlayerImpl::get_video_source(unsigned index) {
  check_index(index, video_sources_.size());
  return video_sources_[index].get();
}

int MediaPlayerImpl::audio_source_count() { return static_cast<int>(audio_sources_.size()); }

IAudioSource* MediaPlayerImpl::get_audio_source(unsigned index) {
  check_index(index, audio_sources_.size());
  return audio_sources_[index].get();
}

void MediaPlayerImpl::play() {
  fetcher_.play();
  for (auto& v : video_sources_) {
    v->reader.clock.play();
  }
  for (auto& a : audio_sources_) {
    a->reader.clock.play();
  }
  // Fetch at once rather than at the next pass, so the first picture is not late.
  fetcher_.update();
  // With nothing to drive the manager's timer may be asleep, and without this wake no further pass
  // would fetch for the player.
  scheduler_->wake_timed_tasks();
  get_logger()->debug("Media Player Impl Play");
}

void MediaPlayerImpl::pause() {
  fetcher_.pause();
  for (auto& v : video_sources_) {
    v->reader.clock.pause();
  }
  for (auto& a : audio_sources_) {
    a->reader.clock.pause();
  }
  // A pause can also follow a stop, when passes may be asleep; they are needed to re-emit the
  // picture.
  scheduler_->wake_timed_tasks();
  get_logger()->debug("Media Player Impl Pause");
}

void MediaPlayerImpl::stop() {
  // The fetcher stops first, then each video stream gets a black frame of its own size.
  fetcher_.stop();
  for (auto& v : video_sources_) {
    utils::ImageMetaData layout(v->frame_size(), utils::pixel::rgba8, {});
    VideoFrame blank;
    blank.meta = VideoFrameMetaData{0, utils::pixel::rgba8};
    blank.payload = frame_pool_.get_frame(layout);
    // A stopped player shows black, never an earlier picture left in a recycled buffer.
    std::fill(blank.payload->data.begin(), blank.payload->data.end(), 0);
    v->reader.push_blank(std::move(blank));
  }
  for (auto& a : audio_sources_) {
    a->reader.clock.stop();
  }
  get_logger()->debug("Media Player Impl Stop");
}

// As stop(), but the picture stays on the clip's last frame: the frames still buffered are handed out and no black
// one follows them.
void MediaPlayerImpl::finish() {
  fetcher_.stop();
  for (auto& v : video_sources_) {
    // The stopped clock switches read_frame() to taking frames without regard to time, which is
    // how the buffered rest comes out.
    v->reader.clock.stop();
  }
  for (auto& a : audio_sources_) {
    a->reader.clock.stop();
  }
  get_logger()->debug("Media Player Impl Finished");
}

bool MediaPlayerImpl::needs_update() {
  if (!is_stopped()) {
    return true;
  }
  // An end event can still be queued when a consumer has already stopped the player; one more pass
  // is asked for to empty the queue.
  std::lock_guard lock(events_mutex_);
  return !events_.empty();
}

void MediaPlayerImpl::update() {
  if (is_playing()) {
    fetcher_.update();
  } else if (is_paused()) {
    for (unsigned i = 0; i < video_sources_.size(); ++i) {
      // The last picture passes through the filter chain again, so a filter or flip changed during
      // a pause becomes visible.
      processor_.schedule_video_frame(i);
    }
  }
  std::deque<int> events;
  {
    std::lock_guard lock(events_mutex_);
    // The events are swapped out and handled without the lock, so the fetcher's end callback,
    // which takes the same lock, is not held up by finish().
    events.swap(events_);
  }
  for (int e : events) {
    if (e == end_of_source_event) {
      finish();
    }
  }
}

} // namespace ostrel::media
