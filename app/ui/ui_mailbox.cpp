#include "app/ui/ui_mailbox.h"

namespace ostrel::kelvo {

bool UIMailbox::Address::post(std::function<void()> work) const {
  auto core = core_.lock();
  if (!core) {
    return false;
  }
  std::lock_guard lock(core->mutex);
  core->messages.push_back(Message{receiver_, std::move(work)});
  return true;
}

std::size_t UIMailbox::drain() {
  std::deque<Message> batch;
  {
    std::lock_guard lock(core_->mutex);
    batch.swap(core_->messages);
  }
  std::size_t ran = 0;
  while (!batch.empty()) {
    Message message = std::move(batch.front());
    batch.pop_front();
    // Tokens die on this thread only, so a receiver alive here stays alive while its message runs.
    if (message.receiver.expired()) {
      ++core_->dropped;
      continue;
    }
    try {
      message.work();
    } catch (...) {
      // What was not run yet goes back before anything posted meanwhile, keeping the order.
      std::lock_guard lock(core_->mutex);
      core_->messages.insert(core_->messages.begin(), std::make_move_iterator(batch.begin()),
                             std::make_move_iterator(batch.end()));
      throw;
    }
    ++ran;
  }
  return ran;
}

std::size_t UIMailbox::pending() const {
  std::lock_guard lock(core_->mutex);
  return core_->messages.size();
}

} // namespace ostrel::kelvo
