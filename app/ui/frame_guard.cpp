#include "app/ui/frame_guard.h"

#include <cstdarg>
#include <cstdio>
#include <exception>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/ui/popup.h"
#include "base/logger.h"

namespace ostrel::kelvo {
namespace {

// The error pop-up, with a handle whose expiry tells the guard the user has dismissed it.
class GuardErrorPopUp : public std_popups::InfoPopUp {
public:
  explicit GuardErrorPopUp(std::string_view message) : InfoPopUp(message, 2), alive_(std::make_shared<int>(0)) {}
  std::weak_ptr<const void> alive() const { return alive_; }

private:
  std::shared_ptr<const void> alive_;
};

void log_recovery(void*, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  utils::get_logger()->warn("user interface: {}", text);
}

} // namespace

FrameGuard::FrameGuard(PopupContext& popups) : popups_(&popups) {}

bool FrameGuard::run(std::string_view step, const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const std::exception& error) {
    report(step, error.what());
  } catch (...) {
    report(step, "unknown error");
  }
  return false;
}

void FrameGuard::report(std::string_view step, const std::string& what) {
  ++caught_;
  // The throw left windows, groups and ids begun; close them so that EndFrame sees a balanced stack.
  if (ImGui::GetCurrentContext() != nullptr && GImGui->WithinFrameScope) {
    ImGui::ErrorCheckEndFrameRecover(log_recovery, nullptr);
  }
  if (what == shown_ && !shown_alive_.expired()) {
    return;
  }
  utils::get_logger()->error("user interface: {} failed: {} (repeats counted)", step, what);
  auto popup = std::make_unique<GuardErrorPopUp>(what);
  shown_ = what;
  shown_alive_ = popup->alive();
  popups_->push(std::move(popup));
}

} // namespace ostrel::kelvo
