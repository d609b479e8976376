#pragma once
// The two small editors of the assets widget: "Edit Texture" renames a texture in place; "Edit Source {}" edits
// the text options of a registered source, reading the description through a getter and writing it back through
// a setter every frame, so it keeps no copy between frames.
//
// Thread rules: user-interface thread only; the getter and setter run there.

#include <functional>
#include <memory>

#include "app/media_assets/creators/creator.h"
#include "app/ui/popup.h"
#include "backend/device/resource_handles.h"

namespace ostrel::kelvo {

class EditTexturePopUp : public IPopUp {
public:
  static constexpr std::size_t name_buffer_size = 100;

  explicit EditTexturePopUp(std::shared_ptr<backend::Texture> texture);

protected:
  void exec_code() override;

private:
  std::shared_ptr<backend::Texture> texture_;
};

class EditMSourcePopUp : public IPopUp {
public:
  static constexpr std::size_t value_buffer_size = 200;
  using Getter = std::function<MSourceType()>;
  using Setter = std::function<void(const MSourceType&)>;

  // Calls `getter` once for the title.
  EditMSourcePopUp(Getter getter, Setter setter);

protected:
  void exec_code() override;

private:
  Getter getter_;
  Setter setter_;
};

} // namespace ostrel::kelvo
