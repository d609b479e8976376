#pragma once
// The screen service: the object service of screens plus creation with a title (and an icon).

#include <string_view>

#include "backend/graph/obj_service.h"
#include "backend/pass_base/screen.h"
#include "base/image.h"

namespace ostrel::backend::screen_ {

// Screens are created bare, with a window title, or with a title and an icon.
class IScreenService : public IObjService<Screen> {
public:
  using IObjService<Screen>::create;
  // A screen bearing `title` and a copy of `icon`.
  virtual ObjCreateResult<Screen> create(std::string_view title, const utils::Image& icon) = 0;
  // A screen bearing `title`.
  virtual ObjCreateResult<Screen> create(std::string_view title) = 0;
};

} // namespace ostrel::backend::screen_
