#pragma once
// The one way an answer from another thread (a file dialog, a creator import, a source result) reaches a pop-up
// or a widget: it is posted to the user-interface thread's mailbox, addressed by a token that the receiver owns,
// and run there when the mailbox is drained, once a frame. A message whose token is gone by then is dropped
// unrun, so an answer can never write into a pop-up that was destroyed while its question was out.
//
// Thread rules: `post` (through an `Address`) from any thread; `open`, `drain` and the token's destruction on the
// user-interface thread only, which is what makes "the token lives" a safe test while a message runs.
// Lock: `Core::mutex` guards `Core::messages`.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace ostrel::kelvo {

class UIMailbox {
  struct Slot {};
  struct Message {
    std::weak_ptr<const Slot> receiver;
    std::function<void()> work;
  };
  struct Core {
    std::mutex mutex;
    std::deque<Message> messages;
    std::uint64_t dropped = 0; // messages whose receiver was gone; user-interface thread only
  };

public:
  // Where a message goes: copyable, safe to keep on any thread, and harmless once the receiver or the mailbox
  // is gone (posting then does nothing).
  class Address {
  public:
    Address() = default;

    // Queues `work` to run on the user-interface thread while the receiver lives. False when the mailbox is
    // gone (the work is dropped at once).
    bool post(std::function<void()> work) const;

    // A callable for another thread that posts its argument to `on_ui`, which then runs on the user-interface
    // thread while the receiver lives.
    template <class T> std::function<void(T&&)> relay(std::function<void(T)> on_ui) const {
      return [address = *this, on_ui = std::move(on_ui)](T&& value) mutable {
        address.post([on_ui, value = std::move(value)]() mutable { on_ui(std::move(value)); });
      };
    }

  private:
    friend class UIMailbox;
    Address(std::weak_ptr<Core> core, std::weak_ptr<const Slot> receiver)
        : core_(std::move(core)), receiver_(std::move(receiver)) {}

    std::weak_ptr<Core> core_;
    std::weak_ptr<const Slot> receiver_;
  };

  // Held by the receiver (a pop-up or widget member); destroying it drops every message still addressed to it.
  class Token {
  public:
    Token() = default;
    Token(Token&&) = default;
    Token& operator=(Token&&) = default;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

    Address address() const { return Address(core_, slot_); }
    explicit operator bool() const { return slot_ != nullptr; }

  private:
    friend class UIMailbox;
    Token(std::weak_ptr<Core> core, std::shared_ptr<const Slot> slot)
        : core_(std::move(core)), slot_(std::move(slot)) {}

    std::weak_ptr<Core> core_;
    std::shared_ptr<const Slot> slot_;
  };

  UIMailbox() : core_(std::make_shared<Core>()) {}
  UIMailbox(const UIMailbox&) = delete;
  UIMailbox& operator=(const UIMailbox&) = delete;

  // A new receiver token.
  Token open() { return Token(core_, std::make_shared<const Slot>()); }

  // Runs, in posting order, every message posted so far whose receiver still lives; drops the others. A message
  // posted while draining waits for the next drain. An exception out of a message passes to the caller (the frame
  // guard); the messages after it stay queued for the next drain. Answers how many ran.
  std::size_t drain();

  std::size_t pending() const;
  // Messages dropped so far because their receiver was gone.
  std::uint64_t dropped() const { return core_->dropped; }

private:
  std::shared_ptr<Core> core_;
};

} // namespace ostrel::kelvo
