#include "app/ui/popup.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace ostrel::kelvo {

IPopUp::IPopUp(std::string title, bool modal) : title_(std::move(title)), modal_(modal) {}

IPopUp::~IPopUp() = default;

void IPopUp::run() {
  if (open_request_) {
    ImGui::OpenPopup(title_.c_str());
    open_request_ = false;
  }
  if (modal_) {
    if (!ImGui::BeginPopupModal(title_.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      // ImGui dropped a modal that has not finished: it opens again next frame.
      if (!closed_) {
        open_request_ = true;
      }
      return;
    }
  } else if (!ImGui::BeginPopup(title_.c_str())) {
    closed_ = true;
    return;
  }
  exec_code();
  if (context_ != nullptr) {
    context_->run_over();
  }
  ImGui::EndPopup();
}

void IPopUp::close() {
  ImGui::CloseCurrentPopup();
  closed_ = true;
}

PopupContext::PopupContext(std::shared_ptr<IAppService> app_service) : app_service_(std::move(app_service)) {}

PopupContext::~PopupContext() = default;

void PopupContext::attach(IPopUp& popup) {
  popup.app_service_ = app_service_;
  popup.mail_token_ = mailbox_.open();
  popup.context_ = this;
}

void PopupContext::push(std::unique_ptr<IPopUp> popup) {
  if (!popup) {
    return;
  }
  attach(*popup);
  std::lock_guard lock(mutex_);
  if (queue_.empty()) {
    popup->open_request_ = true;
  }
  queue_.push_back(std::move(popup));
}

void PopupContext::push_over(std::unique_ptr<IPopUp> popup) {
  if (!popup) {
    return;
  }
  attach(*popup);
  over_.push_back(std::move(popup));
}

void PopupContext::run_over() {
  if (over_.empty()) {
    return;
  }
  const ImGuiContext& g = *GImGui;
  const unsigned here = g.BeginPopupStack.empty() ? 0U : g.BeginPopupStack.back().PopupId;
  if (!over_host_) {
    // Only over the topmost open pop-up: opened under another one, ImGui would close what lies above.
    if (g.OpenPopupStack.Size != g.BeginPopupStack.Size) {
      return;
    }
    over_host_ = here;
    over_.front()->open_request_ = true;
  } else if (*over_host_ != here) {
    return;
  }
  IPopUp& box = *over_.front();
  try {
    box.run();
  } catch (...) {
    over_.pop_front();
    over_host_.reset();
    throw;
  }
  if (box.closed_) {
    over_.pop_front();
    over_host_.reset();
  }
}

void PopupContext::run() {
  // A box whose pop-up has gone (and ImGui closed the box with it) goes over whatever is open now.
  if (over_host_ && *over_host_ != 0 && !ImGui::IsPopupOpen(*over_host_, ImGuiPopupFlags_AnyPopupLevel)) {
    over_host_.reset();
  }
  // A box shown with nothing under it keeps the queue waiting: the next pop-up, opened, would close it.
  if (over_host_ && *over_host_ == 0) {
    run_over();
    return;
  }
  IPopUp* front = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!queue_.empty()) {
      front = queue_.front().get();
    }
  }
  if (front == nullptr) {
    run_over();
    return;
  }
  // Runs unlocked, so that a pop-up may queue another; only this thread removes pop-ups, so `front` stays.
  try {
    front->run();
  } catch (...) {
    remove_front();
    throw;
  }
  if (front->closed_) {
    remove_front();
  }
  run_over();
}

void PopupContext::remove_front() {
  std::unique_ptr<IPopUp> done;
  {
    std::lock_guard lock(mutex_);
    done = std::move(queue_.front());
    queue_.pop_front();
    if (!queue_.empty()) {
      queue_.front()->open_request_ = true;
    }
  }
  // Destroyed unlocked: a destructor may push (or drop its mailbox token, which is this thread's business).
  done.reset();
}

std::size_t PopupContext::size() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::string PopupContext::front_title() const {
  std::lock_guard lock(mutex_);
  return queue_.empty() ? std::string() : queue_.front()->get_title();
}

namespace std_popups {

const char* info_title(int kind) {
  switch (kind) {
  case 0:
    return "info";
  case 1:
    return "warn";
  default:
    return "error";
  }
}

InfoPopUp::InfoPopUp(std::string_view message, int kind) : IPopUp(info_title(kind), true), message_(message) {}

void InfoPopUp::exec_code() {
  ImGui::TextUnformatted(message_.c_str(), message_.c_str() + message_.size());
  if (ImGui::Button("OK")) {
    close();
  }
}

std::unique_ptr<IPopUp> make_info_popup(std::string_view message, int kind) {
  return std::make_unique<InfoPopUp>(message, kind);
}

std::function<void(const std::string&)> error_relay(PopupContext& popups) {
  return [popups = &popups, address = popups.address()](const std::string& message) {
    address.post([popups, message] { popups->push(make_info_popup(message, 2)); });
  };
}

} // namespace std_popups
} // namespace ostrel::kelvo
