#pragma once
// The frame-level safety net: what escapes a widget, a pop-up or a mailbox message during a frame is caught,
// logged, the ImGui window stack is unwound so that the frame still ends cleanly, and an "error" pop-up tells the
// user. The same failure repeating every frame is logged and shown once while its pop-up is up, and counted.
//
// Thread rules: user-interface thread only, inside the ImGui frame.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ostrel::kelvo {

class PopupContext;

class FrameGuard {
public:
  explicit FrameGuard(PopupContext& popups);

  // Runs `body`, a step of the frame outside any window; true when it ran through, false when something
  // escaped it (and was handled).
  bool run(std::string_view step, const std::function<void()>& body);

  // Failures caught so far, repeats included.
  std::uint64_t caught() const { return caught_; }

private:
  void report(std::string_view step, const std::string& what);

  PopupContext* popups_;
  std::uint64_t caught_ = 0;
  std::string shown_;                     // the message of the error pop-up now queued or open
  std::weak_ptr<const void> shown_alive_; // expires when that pop-up is destroyed
};

} // namespace ostrel::kelvo
