#pragma once
// The general message-and-confirm box and the text-input box, queued by the user-interface service and the
// scene graph. Each closes only on one of its buttons, and calls its answer once, in that frame, after marking
// itself closed.
//
// Thread rules: user-interface thread, inside the pop-up step.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/ui/popup.h"
#include "app/workspace/model/ui_service.h"

namespace ostrel::kelvo {

class NotificationBox : public IPopUp {
public:
  // `on_answer` gets true for the first button, false for the second; an empty one is skipped.
  NotificationBox(NotificationInfo info, std::function<void(bool)> on_answer);

protected:
  void exec_code() override;

private:
  void answer(bool first);

  NotificationInfo info_;
  std::function<void(bool)> on_answer_;
};

class InputBoxPopUp : public IPopUp {
public:
  static constexpr std::size_t buffer_size = 100;

  // `on_result` gets one string per field in field order, or nothing on cancel; an empty one is skipped.
  InputBoxPopUp(InputBoxInfo info, std::function<void(std::vector<std::string>)> on_result);

protected:
  void exec_code() override;

private:
  void finish(std::vector<std::string> result);

  InputBoxInfo info_;
  std::vector<std::array<char, buffer_size>> buffers_;
  std::function<void(std::vector<std::string>)> on_result_;
};

} // namespace ostrel::kelvo
