/*
 * Keeps the settings of one dialog and turns them into a request that is offered to the choosers
 * in order. A chooser that reports itself unavailable passes the turn on; the first other answer,
 * good or bad, ends the search and sets the result code. `Show` drops the lock while a chooser
 * runs, so `Close` on another thread can reach the cancel signal through `running_`. The setters
 * take no lock, so they belong before `Show`.
 */
#include "platform/dialogs/file_dialog.h"

#include "platform/dialogs/command_chooser.h"
#include "platform/dialogs/portal_chooser.h"

namespace ostrel::platform {

HRESULT ShellItem::GetDisplayName(SIGDN kind, std::string* name) const {
  if (!name)
    return E_POINTER;
  name->clear();
  if (kind != SIGDN_FILESYSPATH)
    return E_INVALIDARG;
  *name = path_;
  return S_OK;
}

FileDialog::FileDialog(std::vector<std::shared_ptr<dialogs::IChooser>> choosers) : choosers_(std::move(choosers)) {}

HRESULT FileDialog::GetOptions(FILEOPENDIALOGOPTIONS* options) const {
  if (!options)
    return E_POINTER;
  *options = options_;
  return S_OK;
}

HRESULT FileDialog::SetOptions(FILEOPENDIALOGOPTIONS options) {
  options_ = options;
  return S_OK;
}

HRESULT FileDialog::SetFileTypes(UINT count, const COMDLG_FILTERSPEC* types) {
  if (count > 0 && !types)
    return E_INVALIDARG;
  // Built aside and moved in at the end, so a bad entry leaves the earlier types in place. A count
  // of 0 clears the list.
  std::vector<dialogs::FileTypeSpec> specs;
  for (UINT i = 0; i < count; ++i) {
    if (!types[i].pszName || !types[i].pszSpec)
      return E_INVALIDARG;
    specs.push_back({types[i].pszName, dialogs::split_patterns(types[i].pszSpec)});
  }
  types_ = std::move(specs);
  return S_OK;
}

HRESULT FileDialog::SetFileTypeIndex(UINT index) {
  // While no types are set, any index but 0 is accepted, so it may turn out larger than a list set
  // later; the choosers check the range themselves.
  if (index == 0 || (!types_.empty() && index > types_.size()))
    return E_INVALIDARG;
  type_index_ = index;
  return S_OK;
}

HRESULT FileDialog::GetFileTypeIndex(UINT* index) const {
  if (!index)
    return E_POINTER;
  *index = type_index_;
  return S_OK;
}

HRESULT FileDialog::SetDefaultExtension(const char* extension) {
  default_extension_ = extension ? extension : "";
  return S_OK;
}

HRESULT FileDialog::SetTitle(const char* title) {
  title_ = title ? title : "";
  return S_OK;
}

HRESULT FileDialog::SetFolder(const std::filesystem::path& folder) {
  if (folder.empty())
    return E_INVALIDARG;
  folder_ = folder;
  return S_OK;
}

HRESULT FileDialog::Show(void* /*owner*/) {
  auto cancel = std::make_shared<dialogs::CancelSignal>();
  {
    std::lock_guard lock(mutex_);
    if (running_)
      return E_UNEXPECTED;
    result_.reset();
    last_error_.clear();
    // A Close that came first is used up here: it cancels this one Show, and the next runs
    // normally.
    if (close_requested_) {
      close_requested_ = false;
      last_error_ = "closed before it was shown";
      return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    }
    running_ = cancel;
  }
  dialogs::ChooserRequest request;
  request.kind = (options_ & FOS_PICKFOLDERS) ? dialogs::ChooserKind::pick_folder : dialogs::ChooserKind::open_file;
  request.title = title_;
  request.start_folder = folder_;
  if (request.kind == dialogs::ChooserKind::open_file) {
    request.types = types_;
    // From the 1-based index to a 0-based one: the default 1 selects entry 0.
    request.selected_type = type_index_ - 1;
  }

  HRESULT hr = E_NO_NATIVE_CHOOSER;
  std::string error = "no native file chooser on this desktop";
  std::optional<std::string> path;
  std::string tried;
  for (const auto& chooser : choosers_) {
    // Catches a Close that arrived while an unavailable chooser was being tried, before another
    // one is shown.
    if (cancel->raised()) {
      hr = HRESULT_FROM_WIN32(ERROR_CANCELLED);
      break;
    }
    auto answer = chooser->run(request, *cancel);
    if (answer.status == dialogs::ChooserStatus::unavailable) {
      tried += (tried.empty() ? "" : "; ") + std::string(chooser->name()) + ": " + answer.detail;
      continue;
    }
    error = std::string(chooser->name()) + ": " + answer.detail;
    if (answer.status == dialogs::ChooserStatus::chosen) {
      hr = S_OK;
      error = std::string(chooser->name());
      path = std::move(answer.path);
    } else if (answer.status == dialogs::ChooserStatus::cancelled) {
      hr = HRESULT_FROM_WIN32(ERROR_CANCELLED);
    } else {
      hr = E_FAIL;
    }
    break;
  }
  // With only the two command choosers, both absent, the text ends in "(zenity: zenity is not
  // installed; kdialog: kdialog is not installed)".
  if (hr == E_NO_NATIVE_CHOOSER && !tried.empty())
    error += " (" + tried + ")";

  // The running state and the answer change under one lock, so another thread sees a Show either
  // still running or finished with its result.
  std::lock_guard lock(mutex_);
  running_.reset();
  result_ = std::move(path);
  last_error_ = std::move(error);
  return hr;
}

HRESULT FileDialog::GetResult(std::shared_ptr<ShellItem>* item) const {
  if (!item)
    return E_POINTER;
  // Cleared first, so the caller is not left with an old item when there is no result.
  item->reset();
  std::lock_guard lock(mutex_);
  if (!result_)
    return E_UNEXPECTED;
  *item = std::make_shared<ShellItem>(*result_);
  return S_OK;
}

HRESULT FileDialog::Close(HRESULT /*hr*/) {
  std::lock_guard lock(mutex_);
  if (running_) {
    running_->raise();
  } else {
    close_requested_ = true;
  }
  return S_OK;
}

std::string FileDialog::LastError() const {
  std::lock_guard lock(mutex_);
  return last_error_;
}

std::vector<std::shared_ptr<dialogs::IChooser>> desktop_choosers() {
  return {std::make_shared<dialogs::PortalChooser>(),
          std::make_shared<dialogs::CommandChooser>(dialogs::ChooserProgram::zenity),
          std::make_shared<dialogs::CommandChooser>(dialogs::ChooserProgram::kdialog)};
}

} // namespace ostrel::platform
