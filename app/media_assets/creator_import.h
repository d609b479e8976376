#pragma once
// Creator imports off the user-interface thread, and the hand-back of their results to the main thread.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "app/media_assets/creators/creator.h"

namespace ostrel::kelvo {

// Work posted from any thread and run on the thread that calls run_pending (the main thread, once a frame).
// Lock: `mutex_` guards `tasks_`.
class MainThreadTasks {
public:
  void post(std::function<void()> task);
  // Runs what was posted so far, in order; a task's exception is logged and the rest still run. Answers how many ran.
  std::size_t run_pending();
  std::size_t pending();

private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

template <typename Record> using ImportCompletion = std::function<void(CreatorResult<Record>&&)>;

// Runs `creator->import(query)` on a detached thread of its own and calls `completion` there with the result. An
// exception out of the import becomes a failed result carrying its text, so no import can end the program; so does
// a record whose name, description or settings are not UTF-8 text (no workspace could save it), named. The
// creator must outlive the thread (the registry owns it). Throws std::system_error when no thread can start.
template <typename Record>
void run_creator_import_async(
    ICreator<typename std::conditional_t<std::is_same_v<Record, MSourceType>, media::IMediaSource, media::IMediaSink>,
             Record>* creator,
    std::shared_ptr<source_creator::IQuery> query, ImportCompletion<Record> completion);

// A completion that moves the result to `tasks` and calls `on_main` with it there, so it may touch the registry.
template <typename Record>
ImportCompletion<Record> on_main_thread(MainThreadTasks& tasks, std::function<void(CreatorResult<Record>&&)> on_main) {
  return [&tasks, on_main = std::move(on_main)](CreatorResult<Record>&& result) {
    auto held = std::make_shared<CreatorResult<Record>>(std::move(result));
    tasks.post([on_main, held] { on_main(std::move(*held)); });
  };
}

extern template void run_creator_import_async<MSourceType>(ISourceCreator*, std::shared_ptr<source_creator::IQuery>,
                                                           ImportCompletion<MSourceType>);
extern template void run_creator_import_async<MSinkType>(ISinkCreator*, std::shared_ptr<source_creator::IQuery>,
                                                         ImportCompletion<MSinkType>);

} // namespace ostrel::kelvo
