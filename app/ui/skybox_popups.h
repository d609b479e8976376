#pragma once
// The Create menu's skybox pop-up and the File menu's 3D import pop-up, queued by the creation tasks through the
// user-interface base's pop-up makers.
//
// Thread rules: user-interface thread, inside the pop-up step; dialog answers arrive through the pop-up's mailbox
// address.

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "app/ui/popup.h"
#include "app/ui/skybox_faces.h"
#include "app/ui/ui_base.h"

namespace ostrel::kelvo {

class SkyboxUIPopUp final : public IPopUp {
public:
  explicit SkyboxUIPopUp(std::string title);

  SkyboxTexts& texts() { return texts_; }

protected:
  void exec_code() override;

private:
  void confirm();

  SkyboxTexts texts_;
  std::string error_;
};

class Import3DPopUp final : public IPopUp {
public:
  Import3DPopUp();

  static constexpr std::size_t path_size = 400;
  const char* path() const { return path_.data(); }
  void set_path(std::string_view text);

protected:
  void exec_code() override;

private:
  std::array<char, path_size> path_{};
  std::string message_;
};

// Gives `makers` the skybox ("SkyBox Create") and 3D import pop-ups.
void add_creation_popups(TaskPopups& makers);

} // namespace ostrel::kelvo
