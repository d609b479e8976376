#pragma once
// "Presentation Window Size": the size of the external presentation window before a pipe's picture is sent to
// it. "Present Ext Window" hands the size to the modification tasks, which add the window filter to the pipe.
//
// Thread rules: user-interface thread.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/ui/popup.h"
#include "base/image.h"

namespace ostrel::engine {
class IGameObject;
class PipeComponent;
} // namespace ostrel::engine

namespace ostrel::kelvo {

class WindowExtPopUp : public IPopUp {
public:
  // A window side outside this range cannot be made; typed "Custom" sizes are clamped into it.
  static constexpr std::int32_t min_side = 2;
  static constexpr std::int32_t max_side = 9999;
  struct Dimension {
    std::int32_t width = 0;
    std::int32_t height = 0;
  };

  WindowExtPopUp(std::shared_ptr<engine::PipeComponent> pipe, bool start);
  explicit WindowExtPopUp(bool start);

  // A "Select Dimension" choice: the label and its size.
  void choose(const std::string& label);
  // A typed "Custom" size, clamped to min_side..max_side.
  void set_custom_size(std::int32_t width, std::int32_t height);
  // "Present Ext Window": hands the size on and closes.
  void present();

  const utils::ImgSize& size() const { return size_; }
  const std::string& label() const { return label_; }
  const std::map<std::string, Dimension>& sizes() const { return sizes_; }

protected:
  void exec_code() override;

private:
  utils::ImgSize size_{1920, 1080};
  std::shared_ptr<engine::PipeComponent> pipe_;
  bool start_;
  std::map<std::string, Dimension> sizes_;
  std::string label_ = "FHD, 1920x1080";
};

// Queues the pop-up for the object's pipe, or without a pipe when the object has none.
void push_window_ext_popup(PopupContext& popups, bool start, const std::shared_ptr<engine::IGameObject>& object);

} // namespace ostrel::kelvo
