/*
 * Passes the back end and the base on to the task objects, and answers the user-name query
 * straight from the back end.
 */
#include "app/tasks/action_tasks.h"

#include "app/services/user_profile_service.h"
#include "app/workspace/model/app_backend.h"

namespace ostrel::kelvo::ui {

// `presentation_` keeps company with `modification_` by pointer, so `modification_` is declared
// first: built earlier, destroyed later.
ActionTasks::ActionTasks(AppBackend* backend, IAppService* service)
    : creation_(backend), modification_(backend), presentation_(backend, &modification_), settings_(backend, service),
      selection_(backend) {}

void ActionTasks::set_ui_base(const std::weak_ptr<IContextBase>& base) {
  presentation_.set_ui_base(base);
  settings_.set_ui_base(base);
  creation_.set_ui_base(base);
  modification_.set_ui_base(base);
}

std::optional<std::string> UserProfileService::get_user_name() { return backend_->get_user_name(); }

} // namespace ostrel::kelvo::ui
