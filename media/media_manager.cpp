/*
 * Builds the media objects and drives them from one timed pass on the worker pool. Players and
 * streamers are updated directly in the pass, while mixers, splitters and play devices are wrapped
 * in schedulers that post their processing steps to the pool. A create call adds the object to its
 * list first and then wakes the timer, and the pass counts what still needs it, so the timer can
 * rest when that count is zero.
 */
#include "media/media_manager.h"

#include <atomic>

#include "media/media_manager_lists.h"
#include "media/media_player.h"
#include "media/media_streamer.h"

namespace ostrel::media {

class MediaManager::Impl : public TaskScheduler {
public:
  template <typename T> struct ProcessU {
    void operator()(const std::shared_ptr<T>& object) const { object->process(); }
  };
  template <typename T> struct SkipProcessU {
    bool operator()(const std::shared_ptr<T>& object) const { return object->is_idle(); }
  };

  template <typename T> using ObjectRegistry = manager::ObjectRegistry<T>;
  using SchedulerList = manager::SchedulerList;

  explicit Impl(unsigned threads) : TaskScheduler(threads) {
    add_timed_task([this] { update_pass(); }, 5'000'000);
    // A manager that drives nothing does not wake every 5 ms.
    set_timed_idle_test([this] { return live.load() == 0; });
  }

  // A new object is seen by the next pass even when the manager sleeps.
  void made() { wake_timed_tasks(); }

  ~Impl() override {
    // The pool is shut down before the lists are emptied, since the pass walks them without a
    // lock. Leaving this to the base destructor would be too late: the members are destroyed
    // before it runs.
    shut_down();
    mixers.clear();
    splitters.clear();
    play_devices.clear();
    players.clear();
    streamers.clear();
  }

  void update_pass() {
    // One playing player, one stopped player with no event waiting and one mixer give 1 + 0 + 1 =
    // 2, so the passes go on. A scheduler counts for as long as its object exists, even when idle.
    const std::size_t count = players.update_all() + streamers.update_all() + mixers.schedule_all() +
                              splitters.schedule_all() + play_devices.schedule_all();
    live = static_cast<std::int64_t>(count);
    ++passes;
  }

  template <typename T> std::shared_ptr<T> watch(SchedulerList& list, std::shared_ptr<T> object) {
    auto scheduler = std::make_unique<IRemoveTaskScheduler<T, ProcessU<T>, SkipProcessU<T>>>(this);
    // The target is set before the list gets the scheduler. A pass that found it without a target
    // would take it for expired and destroy it.
    scheduler->set_target(object);
    list.add(std::move(scheduler));
    made();
    return object;
  }

  ObjectRegistry<MediaPlayerImpl> players;
  ObjectRegistry<MediaStreamerImpl> streamers;
  SchedulerList mixers;
  SchedulerList splitters;
  SchedulerList play_devices;
  std::atomic<std::uint64_t> passes{0};
  std::atomic<std::int64_t> live{0};
};

MediaManager::MediaManager(unsigned thread_count) : impl_(std::make_unique<Impl>(thread_count)) {}
MediaManager::~MediaManager() = default;

std::shared_ptr<IMediaPlayer> MediaManager::create_media_player(const std::shared_ptr<IMediaSource>& source) {
  // The player keeps a plain pointer to the pool, so the manager must outlive its use.
  auto player = std::make_shared<MediaPlayerImpl>(source, impl_.get());
  impl_->players.add(player);
  impl_->made();
  return player;
}

std::shared_ptr<IMediaStreamer> MediaManager::create_media_streamer(const std::shared_ptr<IMediaSink>& sink) {
  auto streamer = std::make_shared<MediaStreamerImpl>(sink, impl_.get());
  impl_->streamers.add(streamer);
  impl_->made();
  return streamer;
}

std::shared_ptr<AudioMixer> MediaManager::create_audio_mixer(const std::shared_ptr<AudioLockBuffer>& output,
                                                             const AudioFormat& format) {
  return impl_->watch(impl_->mixers, std::make_shared<AudioMixer>(output, format));
}

std::shared_ptr<AudioSplitter> MediaManager::create_audio_splitter(const std::shared_ptr<AudioLockBuffer>& input,
                                                                   const AudioFormat& format) {
  return impl_->watch(impl_->splitters, std::make_shared<AudioSplitter>(input, format));
}

std::shared_ptr<AudioPlayDevice> MediaManager::create_audio_play_device(const AudioFormat& format) {
  return impl_->watch(impl_->play_devices, std::make_shared<AudioPlayDevice>(format));
}

std::uint64_t MediaManager::pass_count() const { return impl_->passes.load(); }

} // namespace ostrel::media
