#include "platform/dialogs/scripted_chooser.h"

namespace ostrel::platform::dialogs {

ChooserAnswer ScriptedChooser::run(const ChooserRequest& request, const CancelSignal& cancel) {
  std::unique_lock lock(mutex_);
  requests_.push_back(request);
  ++open_;
  changed_.notify_all();
  // The cancel signal is an eventfd, not this condition; a short wait keeps
  // the fake simple and still answers a cancel promptly.
  while (answers_.empty() && !cancel.raised())
    changed_.wait_for(lock, std::chrono::milliseconds(20));
  --open_;
  changed_.notify_all();
  if (answers_.empty())
    return {ChooserStatus::cancelled, {}, "cancelled"};
  auto answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

void ScriptedChooser::push(ChooserAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
  changed_.notify_all();
}

std::vector<ChooserRequest> ScriptedChooser::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t ScriptedChooser::open_runs() const {
  std::lock_guard lock(mutex_);
  return open_;
}

bool ScriptedChooser::wait_for_runs(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

} // namespace ostrel::platform::dialogs
