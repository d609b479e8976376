#pragma once
// What the application back end and the stores need of the user interface,
// without knowing it: notification and input boxes, the presentation layout,
// and the widgets' state saved with a workspace. The user-interface base
// implements it; everything below it only holds the interface.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::kelvo {

// A message box: one button, or two when `second_button` is set. The answer
// is true for the first button and false for the second.
struct NotificationInfo {
  std::string title;
  std::string message;
  std::string first_button;
  std::optional<std::string> second_button;
};

// A box asking for lines of text; the result holds one string per field in
// field order, or is empty when the cancel button was pressed.
struct InputBoxInfo {
  struct Field {
    std::string label;
    // 1 masks the typed characters; any other value is a plain field.
    std::int32_t kind = 0;
  };
  std::string title;
  std::vector<Field> fields;
  std::string confirm_button;
  std::optional<std::string> cancel_button;
};

namespace ui {

struct FileSelectCreateInfo;

class IService {
public:
  virtual void show_input_box(const InputBoxInfo& info,
                              std::function<void(std::vector<std::string>)> on_result) = 0;
  virtual void enter_presentation_layout() = 0;
  virtual void leave_presentation_layout() = 0;
  virtual void show_notification(const NotificationInfo& info, std::function<void(bool)> on_answer) = 0;
  // File selection goes through the application service; this one only logs.
  virtual void select_file(const FileSelectCreateInfo& request) = 0;
  // Creates the folder when missing and runs every widget's save step for it.
  virtual void save_widgets(std::string_view folder) = 0;
  virtual void load_widgets(std::string_view folder) = 0;

protected:
  // Owned and destroyed by the user-interface context, never through this interface.
  ~IService() = default;
};

} // namespace ui
} // namespace ostrel::kelvo
