#pragma once
// The scripted fake chooser for tests: a queue of answers, handed out one per
// run in order. A run with no answer queued waits until one is pushed or the
// run is cancelled, so a test can hold a dialog "open" for as long as it
// needs. Every request is recorded.
// Lock: `mutex_` guards the queue, the record and the count of open runs.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/dialogs/chooser.h"

namespace ostrel::platform::dialogs {

class ScriptedChooser : public IChooser {
public:
  explicit ScriptedChooser(std::string name = "scripted") : name_(std::move(name)) {}

  std::string_view name() const override { return name_; }
  ChooserAnswer run(const ChooserRequest& request, const CancelSignal& cancel) override;

  void push(ChooserAnswer answer);
  void push_path(std::string path) { push({ChooserStatus::chosen, std::move(path), {}}); }

  std::vector<ChooserRequest> requests() const;
  // Runs that have started and not yet answered.
  std::size_t open_runs() const;
  // Waits until `count` runs have started in all; false when `limit` passes
  // first (so a broken test fails instead of hanging).
  bool wait_for_runs(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

private:
  std::string name_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<ChooserAnswer> answers_;
  std::vector<ChooserRequest> requests_;
  std::size_t open_ = 0;
};

} // namespace ostrel::platform::dialogs
