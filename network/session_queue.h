#pragma once
// The server's sessions that have not yet shown a request header the handler lets on (the token, for the
// remote), oldest first: when the server is full these are the ones closed to make room, so that a peer holding
// connections it never completes cannot take the room of one that has shown the token.
//
// Thread rules: the server's owner thread, inside `run_for`; no lock.

#include <cstddef>
#include <list>
#include <memory>

namespace ostrel::network {

class HttpSession;

class SessionQueue {
public:
  using Place = std::list<std::weak_ptr<HttpSession>>::iterator;

  // Places `session` last; the place is its until it is removed or closed.
  Place add(std::weak_ptr<HttpSession> session);
  void remove(Place place);
  // Resets the oldest session in the queue and removes it; false when the queue is empty.
  bool close_oldest();
  std::size_t size() const { return sessions_.size(); }

private:
  std::list<std::weak_ptr<HttpSession>> sessions_;
};

} // namespace ostrel::network
