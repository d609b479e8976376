#pragma once
// The File menu's workspace and sub-group pop-ups, and the task object that queues them: open a workspace file,
// save the workspace into a folder under a name, import a sub-group file, export the selection as a sub-group.
// Each pop-up checks what the user gave, closes and hands the path to the back end, which reports the outcome.
// Saving or exporting over something that exists asks first.
//
// Thread rules: user-interface thread, inside the pop-up step. File-dialog answers arrive on the dialog's worker
// and reach the pop-up through its mailbox address, so an answer for a pop-up already gone is dropped.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/ui/popup.h"
#include "app/ui/ui_base.h"

namespace ostrel::kelvo {

class WorkspaceTasks final : public ui::IWorkspace {
public:
  void open_load_workspace_popup() override;
  void open_save_workspace_popup() override;
  void open_export_subgroup_popup() override;
  void open_import_subgroup_popup() override;
  void set_ui_base(std::weak_ptr<IContextBase> base) override { base_ = std::move(base); }

private:
  void queue(std::unique_ptr<IPopUp> popup, const char* gone_text);

  std::weak_ptr<IContextBase> base_;
};

// The warning a press of "Open" raises for `path` ("Path Empty Warning", "File Verify Warning"), or empty when the
// path is to be opened. `message` takes the file-name check's text on a refusal.
std::string check_open_path(std::string_view path, const std::string& extension, std::string& message);
// The warning a press of "Save" raises ("Name Empty Warning", "Save Folder Warning"), or empty. `folder` may start
// with "~"; `message` takes the folder check's text (naming the folder and why) on a refusal.
std::string check_save_target(std::string_view folder, std::string_view name, std::string& message);

// A file path typed or chosen ("~" standing for the home folder), checked against one extension, then opened.
// Cancel or Escape closes it.
class PathOpenPopUp : public IPopUp {
public:
  struct Setup {
    std::string title;
    std::string choose_label;
    ui::FileSelectCreateInfo request;
    // Start the dialog in the default folder.
    bool start_in_default = false;
    std::string field_label;
    std::string extension;
    std::function<void(IAppService&, const std::string&)> open;
  };

  explicit PathOpenPopUp(Setup setup);

  static constexpr std::size_t path_size = 300;
  const char* path() const { return path_.data(); }
  void set_path(std::string_view text);
  const std::string& message() const { return message_; }

protected:
  void exec_code() override;

private:
  Setup setup_;
  std::array<char, path_size> path_{};
  std::string message_;
};

class LoadWorkspacePopup final : public PathOpenPopUp {
public:
  LoadWorkspacePopup();
};

class ImportSubGroupPopUp final : public PathOpenPopUp {
public:
  ImportSubGroupPopUp();
};

// A folder chosen or typed ("~" standing for the home folder) and a name typed; the named target inside the folder
// is written. Cancel or Escape closes it.
class FolderNamePopUp : public IPopUp {
public:
  struct Setup {
    std::string title;
    ui::FileSelectCreateInfo request;
    // Start the dialog in the folder shown.
    bool start_in_folder = false;
    // Shown with a trailing separator once chosen.
    bool trailing_separator = false;
    // The file or folder that the back end writes for a joined folder and name.
    std::function<std::string(const std::string&)> written;
    std::function<void(IAppService&, const std::string&)> write;
  };

  explicit FolderNamePopUp(Setup setup);

  static constexpr std::size_t folder_size = 300;
  static constexpr std::size_t name_size = 100;
  const char* folder() const { return folder_.data(); }
  const char* name() const { return name_.data(); }
  void set_folder(std::string_view text);
  void set_name(std::string_view text);

protected:
  void exec_code() override;

private:
  void confirm(const std::string& target);

  Setup setup_;
  std::array<char, folder_size> folder_{};
  std::array<char, name_size> name_{};
  std::string message_;
  bool first_frame_done_ = false;
};

class SaveWorkspacePopup final : public FolderNamePopUp {
public:
  SaveWorkspacePopup();
};

class ExportSubGroupPopUp final : public FolderNamePopUp {
public:
  ExportSubGroupPopUp();
};

// A dialog request with these fields and nothing else.
ui::FileSelectCreateInfo dialog_request(std::string title, bool is_file, std::vector<std::string> filters, int type);

// Asks the application service for a dialog whose answer reaches `on_answer` on the user-interface thread while
// `address`'s receiver lives; logs when another dialog is still open.
void ask_for_path(IAppService& service, const ui::FileSelectCreateInfo& request, const UIMailbox::Address& address,
                  std::function<void(std::string)> on_answer);

} // namespace ostrel::kelvo
