/*
 * Keeps weak references in order of arrival, so the queue does not keep a session alive. A Place
 * stays valid while other entries come and go, but not once close_oldest has dropped its own
 * entry.
 */
#include "network/session_queue.h"

#include "network/http_session.h"

namespace ostrel::network {

SessionQueue::Place SessionQueue::add(std::weak_ptr<HttpSession> session) {
  return sessions_.insert(sessions_.end(), std::move(session));
}

void SessionQueue::remove(Place place) { sessions_.erase(place); }

bool SessionQueue::close_oldest() {
  while (!sessions_.empty()) {
    // A session that is already gone fails to lock; its entry is dropped and the next one tried.
    auto oldest = sessions_.front().lock();
    sessions_.pop_front();
    if (oldest) {
      oldest->evict();
      return true;
    }
  }
  return false;
}

} // namespace ostrel::network
