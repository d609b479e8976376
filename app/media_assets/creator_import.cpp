/*
 * Runs an import on its own thread and brings work back to the main thread through a locked queue.
 * The import thread turns an exception or an unsaveable record into a failed result, then hands
 * whichever result it has to the completion. A completion made by on_main_thread posts into the
 * queue, and the work waits there until run_pending is called.
 */
#include "app/media_assets/creator_import.h"

#include <optional>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/media_assets/media_assets.h"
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
  // Tasks run with the lock released, so a task may itself post; that new task waits for the next
  // call. With three queued and the second throwing a std::exception, the third still runs and the
  // answer is 3.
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

namespace {

// The registry's files are JSON text, which holds UTF-8 only: a record with other bytes in its name, description
// or settings (a file under a folder named in another encoding) would fail every save of the workspace. It is
// refused here, named, instead.
template <typename Record> std::optional<std::string> unsaveable(const Record& record) {
  // dump() throws type_error on invalid UTF-8, so a trial dump finds what a save would refuse; its
  // text is thrown away.
  try {
    (void)nlohmann::json{record.name, record.config, MediaAssets::properties_to_text(record.properties)}.dump();
    return std::nullopt;
  } catch (const nlohmann::json::type_error&) {
    // The replace handler puts U+FFFD in place of bad bytes, so naming the record cannot fail the
    // same way.
    const std::string name = nlohmann::json(record.name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return fmt::format("{} cannot be kept in a workspace: its name, path or settings are not UTF-8 text", name);
  }
}

} // namespace

template <typename Record>
void run_creator_import_async(
    ICreator<typename std::conditional_t<std::is_same_v<Record, MSourceType>, media::IMediaSource, media::IMediaSink>,
             Record>* creator,
    std::shared_ptr<source_creator::IQuery> query, ImportCompletion<Record> completion) {
  std::thread thread([creator, query = std::move(query), completion = std::move(completion)]() mutable {
    platform::set_current_thread_name("creator import");
    auto result = [&]() -> CreatorResult<Record> {
      try {
        CreatorResult<Record> made = creator->import(query);
        if (made.ok) {
          if (std::optional<std::string> refused = unsaveable(made.value)) {
            utils::get_logger()->error("Import of {} refused: {}", creator->get_name(), *refused);
            return std::move(*refused);
          }
        }
        return made;
      } catch (const std::exception& e) {
        utils::get_logger()->error("Import of {} failed: {}", creator->get_name(), e.what());
        return std::string(e.what());
      } catch (...) {
        utils::get_logger()->error("Import of {} failed", creator->get_name());
        return std::string("Unknown error");
      }
    }();
    // An exception leaving a thread function ends the program, so a std::exception from the
    // completion is logged here instead.
    try {
      completion(std::move(result));
    } catch (const std::exception& e) {
      utils::get_logger()->error("Import completion of {} failed: {}", creator->get_name(), e.what());
    }
    query.reset();
  });
  thread.detach();
}

// The template's body is in this source file, so another record type needs its own instantiation
// here to link.
template void run_creator_import_async<MSourceType>(ISourceCreator*, std::shared_ptr<source_creator::IQuery>,
                                                    ImportCompletion<MSourceType>);
template void run_creator_import_async<MSinkType>(ISinkCreator*, std::shared_ptr<source_creator::IQuery>,
                                                  ImportCompletion<MSinkType>);

} // namespace ostrel::kelvo
