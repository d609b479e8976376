#pragma once
// The "Configurations" pop-up: shows the default folder that workspace
// pop-ups and file dialogs start from, and changes it through a folder
// dialog.
//
// The dialog answers on its worker thread; the answer is posted to this
// pop-up's mailbox address, so storing the folder and updating the field run
// on the user-interface thread, and an answer that arrives after the pop-up
// was closed is dropped unrun.
// Thread rules: user-interface thread, inside the pop-up step.

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/ui/file_select_info.h"
#include "app/ui/popup.h"

namespace ostrel::kelvo {

// What the pop-up uses of the application service.
struct ConfigurationsServices {
  // The back end's default folder.
  std::function<std::filesystem::path()> get_default_path;
  // Stores a new default folder in the configuration.
  std::function<void(const std::filesystem::path&)> set_default_dir;
  // Opens a file dialog; the answer comes on another thread, only when a path was chosen.
  std::function<void(const ui::FileSelectCreateInfo&, std::function<void(ui::FileRetInfo&&)>)> select_file;
};

class ConfigurationsPopup : public IPopUp {
public:
  static constexpr std::size_t folder_buffer_size = 300;

  explicit ConfigurationsPopup(ConfigurationsServices services);

  // The folder field as drawn.
  std::string folder_text() const;
  // The request that "Change Default" makes.
  ui::FileSelectCreateInfo change_request() const;

protected:
  void exec_code() override;

private:
  void folder_chosen(const std::string& folder);
  void folder_typed();

  ConfigurationsServices services_;
  std::array<char, folder_buffer_size> folder_buffer_{};
  // The whole folder; the buffer may hold only its start.
  std::string folder_;
  bool set_up_ = false;
  bool saved_notice_ = false;
  bool typed_refused_ = false;
  std::string refused_text_;
};

// The pop-up's services over the application service, which must outlive the pop-up.
ConfigurationsServices configurations_services(IAppService& service);

// Queues a `ConfigurationsPopup` on `popups`.
void push_configurations_popup(PopupContext& popups, ConfigurationsServices services);

} // namespace ostrel::kelvo
