#pragma once
// What makes the editor's widgets: the user-interface base calls its `load_widgets` once while it starts, after
// its layout manager and pop-up queue exist and the filter plug-ins are loaded. The loader gives each widget its
// references, registers it with the layout manager under a category and sets its first visibility; it keeps
// nothing.
//
// Thread rules: main thread only, before the first frame.

#include <memory>

#include "app/ui/app_service.h"

namespace ostrel::kelvo {

class LayoutManager;
class PopupContext;

namespace v_filter {
class FltLoader;
} // namespace v_filter

class ImWidgetLoader {
public:
  virtual ~ImWidgetLoader() = default;
  virtual void load_widgets(const std::shared_ptr<IAppService>& app_service, LayoutManager& layouts,
                            PopupContext& popups, v_filter::FltLoader& filters) = 0;
};

} // namespace ostrel::kelvo
