#pragma once
// The current user's name, as the back end holds it. Main thread only.

#include "app/ui/app_service.h"

namespace ostrel::kelvo::ui {

class UserProfileService final : public IUserProfile {
public:
  explicit UserProfileService(AppBackend* backend) : backend_(backend) {}
  std::optional<std::string> get_user_name() override;

private:
  AppBackend* backend_;
};

} // namespace ostrel::kelvo::ui
