#pragma once
// Every dialog of the editor is an `IPopUp` queued on the one `PopupContext`, which shows only the front one and
// destroys it once it has closed; the next one opens in the following frame. A box that answers the pop-up open
// now (a chooser that is missing) goes over it instead, and that pop-up is back once the box has closed.
//
// Thread rules: `PopupContext::push` from any thread; `run` and the pop-ups' `exec_code` on the user-interface
// thread inside the ImGui frame, which is also where queued pop-ups are destroyed. A pop-up's flags are touched
// by the user-interface thread only once it is queued.
// Lock: `PopupContext::mutex_` guards `queue_` and the `open_request` flag of the front pop-up.

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/ui/app_service.h"
#include "app/ui/ui_mailbox.h"

namespace ostrel::kelvo {

class PopupContext;

class IPopUp {
public:
  IPopUp(std::string title, bool modal);
  IPopUp(const IPopUp&) = delete;
  IPopUp& operator=(const IPopUp&) = delete;
  virtual ~IPopUp();

  // One frame of the front pop-up: opens it when asked, begins it, draws `exec_code`, ends it.
  void run();
  // Closes the current ImGui pop-up and marks this one for removal; called from `exec_code`.
  void close();

  const std::string& get_title() const { return title_; }
  bool is_modal() const { return modal_; }
  bool is_closed() const { return closed_; }
  bool is_open_requested() const { return open_request_; }

protected:
  // The pop-up's content for one frame.
  virtual void exec_code() = 0;

  const std::shared_ptr<IAppService>& app_service() const { return app_service_; }
  // Where other threads send this pop-up's answers (file dialogs, imports); answers arriving after the pop-up
  // is gone are dropped. Empty (posting does nothing) before the pop-up is pushed.
  UIMailbox::Address reply_address() const { return mail_token_.address(); }
  // The queue this pop-up is on, for nested requests; null before it is pushed.
  PopupContext* popup_context() const { return context_; }

private:
  friend class PopupContext;

  std::shared_ptr<IAppService> app_service_;
  std::string title_;
  bool open_request_ = false;
  bool closed_ = false;
  bool modal_;
  UIMailbox::Token mail_token_;
  PopupContext* context_ = nullptr;
};

class PopupContext {
public:
  explicit PopupContext(std::shared_ptr<IAppService> app_service);
  PopupContext(const PopupContext&) = delete;
  PopupContext& operator=(const PopupContext&) = delete;
  // Queued pop-ups are destroyed unshown.
  ~PopupContext();

  // Gives the pop-up the application service and a mailbox token, asks it to open when the queue was empty,
  // and appends it. Safe from any thread. An empty pointer is ignored.
  void push(std::unique_ptr<IPopUp> popup);
  // Runs the front pop-up; once it has closed, destroys it and asks the next one to open. When the front
  // pop-up throws, it is removed before the exception goes on to the frame guard, so one failing dialog cannot
  // block the queue.
  void run();

  // Shows `popup` over the pop-up open now, the one that asked for it, or at once when none is open; the asker
  // is back once it has closed. User-interface thread only. An empty pointer is ignored.
  void push_over(std::unique_ptr<IPopUp> popup);
  // Runs the box pushed over the pop-up being drawn, inside that pop-up's begin and end: every pop-up calls it
  // before it ends (queued ones do through `IPopUp::run`, a widget's own after its content). Does nothing from a
  // pop-up that another open one covers.
  void run_over();

  std::size_t size() const;
  // The title of the front pop-up, empty when none is queued.
  std::string front_title() const;

  // The user-interface thread's mailbox; drained once a frame by the user-interface context.
  UIMailbox& mailbox() { return mailbox_; }
  // Where another thread sends work for this queue (a pop-up to push, made on the user-interface thread): the
  // token is the queue's own, so a message runs only while the queue lives and is dropped unrun once it is gone.
  UIMailbox::Address address() const { return queue_token_.address(); }

private:
  void remove_front();
  void attach(IPopUp& popup);

  std::shared_ptr<IAppService> app_service_;
  UIMailbox mailbox_;
  UIMailbox::Token queue_token_ = mailbox_.open();
  mutable std::mutex mutex_;
  std::list<std::unique_ptr<IPopUp>> queue_;
  // Boxes over the open pop-up, the first shown; the ImGui id of the pop-up it is shown over (0 with none open).
  std::list<std::unique_ptr<IPopUp>> over_;
  std::optional<unsigned> over_host_;
};

namespace std_popups {

// A message with an "OK" button, titled "info" (kind 0), "warn" (kind 1) or "error" (any other kind).
class InfoPopUp : public IPopUp {
public:
  InfoPopUp(std::string_view message, int kind);

  const std::string& message() const { return message_; }

protected:
  void exec_code() override;

private:
  std::string message_;
};

std::unique_ptr<IPopUp> make_info_popup(std::string_view message, int kind);

// A callable for any thread that shows its text in an "error" pop-up on `popups`; dropped once the queue is gone.
std::function<void(const std::string&)> error_relay(PopupContext& popups);

// The title of an information pop-up of `kind`.
const char* info_title(int kind);

} // namespace std_popups
} // namespace ostrel::kelvo
