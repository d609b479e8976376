#pragma once
// The editor's file and folder dialogs: the desktop's own chooser, run on a
// worker thread so the editor keeps drawing while it is open.
//
// Each `open` takes a copy of the settings made so far into a request of its
// own (its dialog, callback and worker thread); later setters only shape the
// next request. One dialog is open at a time: `open` refuses a second one
// while the first runs, and never waits for it.
//
// Thread rules: setters, `open` and `wait_result` may be called from any
// thread and return at once. The callback runs on the request's worker
// thread, never on the UI thread: a caller that touches user-interface state
// hands the answer over to the UI thread itself (through the UI mailbox). The
// callback is called exactly once per accepted `open`, with the chosen UTF-8
// path, or with no value when the user cancelled, the chooser failed or none
// exists; it is not called once the explorer is being destroyed.
// Lock: `mutex_` guards the settings and the current request; each request's
// own lock serialises its callback against the explorer's destructor.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs/chooser.h"

namespace ostrel::kelvo {

struct FileTypeEntry {
  const char* name;
  const char* pattern;
};

// The type list of every file dialog, in the order shown (entry 1 first).
const std::vector<FileTypeEntry>& file_type_table();

class FileExplorer {
public:
  using Callback = std::function<void(const std::optional<std::string>&)>;

  // Over the desktop's choosers: the portal, then zenity, then kdialog.
  FileExplorer();
  explicit FileExplorer(std::vector<std::shared_ptr<platform::dialogs::IChooser>> choosers);
  // Closes an open dialog and waits for its worker to end; its callback is
  // not called.
  ~FileExplorer();
  FileExplorer(const FileExplorer&) = delete;
  FileExplorer& operator=(const FileExplorer&) = delete;

  // The default extension: each filter without its first character (the
  // dot), joined by blanks.
  void set_filters(const std::vector<std::string>& filters);
  // True: a file dialog; false: a folder picker.
  void set_save_mode(bool is_file);
  // 1..10 selects that entry of the type table; other values keep the last.
  void set_select_kind(std::int32_t kind);
  // The folder the next dialog starts in.
  void set_default_folder(const std::filesystem::path& folder);
  void set_title(std::string title);
  void set_callback(Callback callback);
  // Called on the worker, before the callback's empty answer, when no native
  // chooser exists on this desktop, so the caller can offer the editor's own
  // browser for the same request.
  void set_no_chooser_callback(std::function<void()> callback);

  // Starts the dialog on a worker thread and returns at once; false, with
  // nothing started or called, while another dialog is still open or the
  // explorer is being destroyed.
  bool open();
  // Answers are delivered by the worker itself, so nothing needs polling;
  // this returns at once and tells whether no dialog is open any more.
  bool wait_result();

  std::string default_extension() const;
  std::uint32_t file_type() const;
  bool is_file() const;

private:
  struct Request;

  static void run_request(const std::shared_ptr<Request>& request);

  std::vector<std::shared_ptr<platform::dialogs::IChooser>> choosers_;
  mutable std::mutex mutex_;
  std::uint32_t file_type_ = 1;
  std::string default_extension_ = "doc docx";
  Callback callback_ = [](const std::optional<std::string>&) {};
  std::function<void()> no_chooser_callback_;
  bool is_file_ = false;
  std::string title_;
  std::optional<std::filesystem::path> default_folder_;
  std::shared_ptr<Request> current_;
  bool closing_ = false;
};

} // namespace ostrel::kelvo
