#pragma once
// The common item dialog of the platform for opening one file or picking one
// folder, with its names, option flags and result codes, over the desktop's
// choosers (chooser.h) tried in order: the first that exists is shown.
// Text is UTF-8 throughout: type names and patterns, the default extension
// and the chosen path are UTF-8 strings rather than wide ones.
// Thread rules: set up on one thread, then `Show` blocks on the thread that
// calls it (never the UI thread); `Close` may be called from any thread while
// `Show` runs. Lock: `mutex_` guards the answer and the running state.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dialogs/chooser.h"
#include "platform/sys/hresult.h"

namespace ostrel::platform {

using FILEOPENDIALOGOPTIONS = DWORD;
constexpr FILEOPENDIALOGOPTIONS FOS_OVERWRITEPROMPT = 0x2;
constexpr FILEOPENDIALOGOPTIONS FOS_NOCHANGEDIR = 0x8;
constexpr FILEOPENDIALOGOPTIONS FOS_PICKFOLDERS = 0x20;
constexpr FILEOPENDIALOGOPTIONS FOS_FORCEFILESYSTEM = 0x40;
constexpr FILEOPENDIALOGOPTIONS FOS_PATHMUSTEXIST = 0x800;
constexpr FILEOPENDIALOGOPTIONS FOS_FILEMUSTEXIST = 0x1000;

struct COMDLG_FILTERSPEC {
  const char* pszName;
  const char* pszSpec; // patterns separated by ';'
};

enum SIGDN : std::uint32_t { SIGDN_FILESYSPATH = 0x80058000u };

constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_CANCELLED = 1223;
constexpr HRESULT HRESULT_FROM_WIN32(DWORD code) { return code == 0 ? S_OK : hresult((code & 0xFFFFu) | 0x80070000u); }
// Show's answer when no chooser exists on this desktop: nothing was shown,
// and the caller may offer its own browser instead.
constexpr HRESULT E_NO_NATIVE_CHOOSER = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);

// The chosen item: a file-system path.
class ShellItem {
public:
  explicit ShellItem(std::string path) : path_(std::move(path)) {}
  // SIGDN_FILESYSPATH only; E_INVALIDARG for another kind, E_POINTER for null.
  HRESULT GetDisplayName(SIGDN kind, std::string* name) const;

private:
  std::string path_;
};

class FileDialog {
public:
  explicit FileDialog(std::vector<std::shared_ptr<dialogs::IChooser>> choosers);

  HRESULT GetOptions(FILEOPENDIALOGOPTIONS* options) const;
  HRESULT SetOptions(FILEOPENDIALOGOPTIONS options);
  // Copies the entries; E_INVALIDARG for a null list with a count, or a null text.
  HRESULT SetFileTypes(UINT count, const COMDLG_FILTERSPEC* types);
  // 1-based, as the platform counts; E_INVALIDARG outside 1..count once
  // types are set.
  HRESULT SetFileTypeIndex(UINT index);
  HRESULT GetFileTypeIndex(UINT* index) const;
  // Kept for save dialogs; an open dialog takes existing files as they are named.
  HRESULT SetDefaultExtension(const char* extension);
  HRESULT SetTitle(const char* title);
  // The folder to start in (the platform takes a shell item).
  HRESULT SetFolder(const std::filesystem::path& folder);

  // Shows the first chooser that exists and waits for it: S_OK with an
  // answer, HRESULT_FROM_WIN32(ERROR_CANCELLED) when the user cancelled or
  // Close was called, E_NO_NATIVE_CHOOSER when none exists, E_FAIL when the
  // chooser broke (LastError says how), E_UNEXPECTED while another Show runs.
  // `owner` is accepted and unused: choosers are separate windows here.
  HRESULT Show(void* owner);
  // E_UNEXPECTED before a successful Show.
  HRESULT GetResult(std::shared_ptr<ShellItem>* item) const;
  // Ends a running Show as cancelled, or the next one when none runs yet
  // (so a Close that races a starting Show is not lost).
  HRESULT Close(HRESULT hr);

  // What the last Show did, for logs: the chooser's name and its detail.
  std::string LastError() const;

private:
  std::vector<std::shared_ptr<dialogs::IChooser>> choosers_;
  FILEOPENDIALOGOPTIONS options_ = FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST | FOS_NOCHANGEDIR;
  std::vector<dialogs::FileTypeSpec> types_;
  UINT type_index_ = 1;
  std::string default_extension_;
  std::string title_;
  std::optional<std::filesystem::path> folder_;

  mutable std::mutex mutex_;
  std::shared_ptr<dialogs::CancelSignal> running_;
  bool close_requested_ = false;
  std::optional<std::string> result_;
  std::string last_error_;
};

// The desktop's choosers in the order they are tried: the portal on the
// session bus, then zenity, then kdialog.
std::vector<std::shared_ptr<dialogs::IChooser>> desktop_choosers();

} // namespace ostrel::platform
