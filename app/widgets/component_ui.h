#pragma once
// A panel of the property inspector: draws the controls of one component kind. One panel object serves every
// component of its kind, so whatever state it keeps is shared by them all.
//
// Thread rules: user-interface thread, inside the inspector's window.

#include <memory>

namespace ostrel::kelvo::ui {

template <class Component> class IUI {
public:
  virtual ~IUI() = default;
  // Nothing for an empty pointer.
  virtual void draw(const std::shared_ptr<Component>& component) = 0;
};

} // namespace ostrel::kelvo::ui
