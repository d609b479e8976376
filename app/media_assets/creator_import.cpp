#include "app/media_assets/creator_import.h"

#include <thread>

#include "base/logger.h"
#include "platform/sys/thread_name.h"

namespace ostrel::kelvo {

void MainThreadTasks::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

std::size_t MainThreadTasks::run_pending() {
  std::deque<std::function<void()>> ready;
  {
    std::lock_guard lock(mutex_);
    ready.swap(tasks_);
  }
  for (auto& task : ready) {
    try {
      task();
    } catch (const std::exception& e) {
      utils::get_logger()->error("Main thread task failed: {}", e.what());
    }
  }
  return ready.size();
}

std::size_t MainThreadTasks::pending() {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

template <typename Record>
void run_creator_import_async(
    ICreator<typename std::conditional_t<std::is_same_v<Record, MSourceType>, media::IMediaSource, media::IMediaSink>,
             Record>* creator,
    std::shared_ptr<source_creator::IQuery> query, ImportCompletion<Record> completion) {
  std::thread thread([creator, query = std::move(query), completion = std::move(completion)]() mutable {
    platform::set_current_thread_name("creator import");
    auto result = [&]() -> CreatorResult<Record> {
      try {
        return creator->import(query);
      } catch (const std::exception& e) {
        utils::get_logger()->error("Import of {} failed: {}", creator->get_name(), e.what());
        return std::string(e.what());
      } catch (...) {
        utils::get_logger()->error("Import of {} failed", creator->get_name());
        return std::string("Unknown error");
      }
    }();
    try {
      completion(std::move(result));
    } catch (const std::exception& e) {
      utils::get_logger()->error("Import completion of {} failed: {}", creator->get_name(), e.what());
    }
    query.reset();
  });
  thread.detach();
}

template void run_creator_import_async<MSourceType>(ISourceCreator*, std::shared_ptr<source_creator::IQuery>,
                                                    ImportCompletion<MSourceType>);
template void run_creator_import_async<MSinkType>(ISinkCreator*, std::shared_ptr<source_creator::IQuery>,
                                                  ImportCompletion<MSinkType>);

} // namespace ostrel::kelvo
