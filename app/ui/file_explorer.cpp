/*
 * Runs one native dialog at a time, each on a thread of its own. open copies the settings into a
 * Request and starts run_request, which shows the dialog, turns its result into a path or no
 * value, and calls back. The finished thread is joined by the next open or by the destructor. A
 * callback runs with the request's mutex held and may call setters that take mutex_, so code that
 * holds mutex_ must not take a request's mutex.
 */
#include "app/ui/file_explorer.h"

#include <atomic>
#include <exception>
#include <thread>

#include "base/logger.h"
#include "platform/dialogs/file_dialog.h"
#include "platform/sys/thread_name.h"

namespace ostrel::kelvo {

// Built on first use and kept until the program ends, so pointers into it stay valid for the
// dialogs. Order matters: kinds count from 1, so 6 picks "*.wbrm", and a row inserted above it
// would shift that number.
const std::vector<FileTypeEntry>& file_type_table() {
  static const std::vector<FileTypeEntry> table{
      {"Word Document (*.doc)", "*.doc"},
      {"Web Page (*.htm; *.html)", "*.htm;*.html"},
      {"Text Document (*.txt)", "*.txt"},
      {"JSON file (*.json)", "*.json"},
      {"3D Model (*.obj; *.stl; *.dae; *.fbx; *.3ds; *.gltf; *.glb)", "*.obj;*.stl;*.dae;*.fbx;*.3ds;*.gltf;*.glb"},
      {"Kelvo Presenter Workspace (*.wbrm)", "*.wbrm"},
      {"Images (*.jpg; *.jpeg; *.png; *.bmp)", "*.jpg;*.jpeg;*.png;*.bmp"},
      {"Videos (*.mp4; *.avi; *.mkv; *.flv)", "*.mp4;*.avi;*.mkv;*.flv"},
      {"Kelvo Presenter SubGroup (*.sub_grp)", "*.sub_grp"},
      {"All Documents (*.*)", "*.*"},
  };
  return table;
}

// One request's own state; the worker holds it by shared pointer, so nothing
// it touches belongs to the explorer.
struct FileExplorer::Request {
  std::shared_ptr<platform::FileDialog> dialog;
  bool is_file = false;
  Callback callback;
  std::function<void()> no_chooser_callback;
  // Serialises the callback against the explorer's destructor.
  std::mutex mutex;
  // Guarded by mutex; once it is true the worker skips both callbacks.
  bool abandoned = false;
  // Atomic because open and wait_result read it without taking this request's mutex.
  std::atomic<bool> done{false};
  std::thread worker;
};

FileExplorer::FileExplorer() : FileExplorer(platform::desktop_choosers()) {}

FileExplorer::FileExplorer(std::vector<std::shared_ptr<platform::dialogs::IChooser>> choosers)
    : choosers_(std::move(choosers)) {}

// mutex_ is released before the request's mutex is taken, since a running callback holds the
// latter and may be waiting for the former. Setting abandoned waits for such a callback to finish
// and stops one that has not begun. Close must come before join, because the worker may still be
// inside Show. Run from inside a callback, this would wait for itself.
FileExplorer::~FileExplorer() {
  std::shared_ptr<Request> request;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    request = std::move(current_);
  }
  if (!request)
    return;
  {
    std::lock_guard lock(request->mutex);
    request->abandoned = true;
  }
  request->dialog->Close(platform::HRESULT_FROM_WIN32(platform::ERROR_CANCELLED));
  if (request->worker.joinable())
    request->worker.join();
}

// Filters ".png" and ".jpg" give "png jpg". An empty filter adds no text but still its blank, and
// an empty list leaves the extension empty.
void FileExplorer::set_filters(const std::vector<std::string>& filters) {
  std::string extension;
  for (const auto& filter : filters) {
    extension += filter.empty() ? std::string() : filter.substr(1);
    extension += ' ';
  }
  if (!extension.empty())
    extension.pop_back();
  std::lock_guard lock(mutex_);
  default_extension_ = std::move(extension);
}

void FileExplorer::set_save_mode(bool is_file) {
  std::lock_guard lock(mutex_);
  is_file_ = is_file;
}

void FileExplorer::set_select_kind(std::int32_t kind) {
  // The bounds follow the table's size. A value such as 0 leaves file_type_ as it was, which is 1
  // until a valid kind has been set.
  if (kind < 1 || kind > static_cast<std::int32_t>(file_type_table().size()))
    return;
  std::lock_guard lock(mutex_);
  file_type_ = static_cast<std::uint32_t>(kind);
}

void FileExplorer::set_default_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  // An empty path clears the setting, so open makes no SetFolder call.
  if (folder.empty()) {
    default_folder_.reset();
  } else {
    default_folder_ = folder;
  }
}

void FileExplorer::set_title(std::string title) {
  std::lock_guard lock(mutex_);
  title_ = std::move(title);
}

void FileExplorer::set_callback(Callback callback) {
  std::lock_guard lock(mutex_);
  callback_ = std::move(callback);
}

void FileExplorer::set_no_chooser_callback(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  no_chooser_callback_ = std::move(callback);
}

bool FileExplorer::open() {
  std::lock_guard lock(mutex_);
  // A callback that runs while the explorer is destroyed must not start a
  // worker that nothing would join.
  if (closing_)
    return false;
  // done turns true only after the callback has returned, so an open made from inside the callback
  // is refused as well.
  if (current_ && !current_->done) {
    utils::get_logger()->warn("File dialog refused: another one is still open");
    return false;
  }
  // The previous worker has delivered its answer; joining only waits for it
  // to return.
  if (current_ && current_->worker.joinable())
    current_->worker.join();

  auto request = std::make_shared<Request>();
  request->dialog = std::make_shared<platform::FileDialog>(choosers_);
  request->is_file = is_file_;
  request->callback = callback_;
  request->no_chooser_callback = no_chooser_callback_;
  auto& dialog = *request->dialog;
  platform::FILEOPENDIALOGOPTIONS options = 0;
  // The options are read first so that the flags below are added to those the dialog already has.
  dialog.GetOptions(&options);
  if (is_file_) {
    dialog.SetOptions(options | platform::FOS_FORCEFILESYSTEM);
    std::vector<platform::COMDLG_FILTERSPEC> types;
    for (const auto& entry : file_type_table())
      types.push_back({entry.name, entry.pattern});
    dialog.SetFileTypes(static_cast<platform::UINT>(types.size()), types.data());
    dialog.SetFileTypeIndex(file_type_);
    dialog.SetDefaultExtension(default_extension_.c_str());
  } else {
    dialog.SetOptions(options | platform::FOS_PICKFOLDERS);
  }
  dialog.SetTitle(title_.c_str());
  if (default_folder_)
    dialog.SetFolder(*default_folder_);

  // mutex_ stays held until current_ is set: if a fast worker's callback calls the explorer, it
  // waits and then finds this request in place.
  request->worker = std::thread([request] { run_request(request); });
  current_ = std::move(request);
  return true;
}

bool FileExplorer::wait_result() {
  std::lock_guard lock(mutex_);
  return !current_ || current_->done;
}

std::string FileExplorer::default_extension() const {
  std::lock_guard lock(mutex_);
  return default_extension_;
}

std::uint32_t FileExplorer::file_type() const {
  std::lock_guard lock(mutex_);
  return file_type_;
}

bool FileExplorer::is_file() const {
  std::lock_guard lock(mutex_);
  return is_file_;
}

void FileExplorer::run_request(const std::shared_ptr<Request>& request) {
  platform::set_current_thread_name("file dialog");
  auto logger = utils::get_logger();
  const auto hr = request->dialog->Show(nullptr);
  std::optional<std::string> answer;
  bool no_chooser = false;
  // An answer is set only when the dialog gives a non-empty file-system path; otherwise the
  // callback gets no value. A plain cancel matches none of the branches and is not logged as a
  // failure.
  if (hr == platform::S_OK) {
    std::shared_ptr<platform::ShellItem> item;
    std::string path;
    if (platform::SUCCEEDED(request->dialog->GetResult(&item)) &&
        platform::SUCCEEDED(item->GetDisplayName(platform::SIGDN_FILESYSPATH, &path)) && !path.empty()) {
      if (request->is_file) {
        logger->debug("Selected File from Windows: {}", path);
      } else {
        logger->debug("Selected Folder from Windows: {}", path);
      }
      answer = std::move(path);
    }
  } else if (hr == platform::E_NO_NATIVE_CHOOSER) {
    logger->warn("No native file chooser: {}", request->dialog->LastError());
    no_chooser = true;
  } else if (hr != platform::HRESULT_FROM_WIN32(platform::ERROR_CANCELLED)) {
    logger->error("File dialog failed: {}", request->dialog->LastError());
  }

  {
    // Held for the whole callback, which is what makes the destructor wait for it.
    std::lock_guard lock(request->mutex);
    if (!request->abandoned) {
      // Nothing may leave a worker thread: an escaping exception would end
      // the program.
      try {
        if (no_chooser && request->no_chooser_callback)
          request->no_chooser_callback();
        request->callback(answer);
      } catch (const std::exception& e) {
        logger->error("File dialog answer failed: {}", e.what());
      } catch (...) {
        logger->error("File dialog answer failed");
      }
    }
  }
  logger->info("File Explorer Close");
  // Must stay the last step: from here on open may join this thread while holding mutex_, so
  // nothing that needs that lock may follow.
  request->done = true;
}

} // namespace ostrel::kelvo
