#pragma once
// "Skybox": the scene's skybox made from six square images, picked as one folder holding "front.png" …
// "bottom.png" or typed path by path. Faces that cannot be used make no skybox and say why.
//
// Thread rules: user-interface thread only, inside the ImGui frame; the folder dialog's answer is posted to it
// through the pop-up queue's mailbox.

#include <string_view>

#include "app/ui/skybox_faces.h"
#include "app/ui/ui_mailbox.h"
#include "app/ui/widget_window.h"

namespace ostrel::kelvo {

class SkyboxUI final : public WidgetInterface {
public:
  explicit SkyboxUI(std::string_view name);

  SkyboxTexts& texts() { return texts_; }

protected:
  void run_widgets() override;

private:
  void choose_folder();
  void confirm();

  SkyboxTexts texts_;
  UIMailbox::Token answers_;
};

} // namespace ostrel::kelvo
