/*
 * Checks the system layer: folder lookup, the write probe, library loading, per-thread COM
 * counting and error texts. The folder tests steer the lookup through environment variables, which
 * belong to the whole process, so ScopedEnv puts the old values back when a scope ends. Tests that
 * need real files work in a fresh temporary directory and remove it as their last step. In the
 * library and COM tests the order of calls matters, since each check depends on the state left by
 * the calls before it.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/sys/com.h"
#include "platform/sys/dynamic_library.h"
#include "platform/sys/hresult.h"
#include "platform/sys/known_folders.h"

namespace fs = std::filesystem;
using namespace ostrel::platform;

namespace {

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
  // A null `value` removes the variable, which is different from setting it to an empty string.
  // The old value is copied because the pointer from getenv may not survive the change that
  // follows.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

private:
  // Only the pointer is kept, so the name must outlive the object; string literals do.
  const char* name_;
  // Empty when the variable was not set, so the destructor can tell that from a variable set to an
  // empty string.
  std::optional<std::string> old_;
};

// mkdtemp overwrites the XXXXXX in place, so it needs a writable string and not a literal. The
// caller removes the directory.
fs::path make_temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "kelvo-sys-XXXXXX").string();
  return fs::path(mkdtemp(tmpl.data()));
}

} // namespace

TEST(KnownFolders, FollowXdgVariablesThenHome) {
  struct Case {
    const char* xdg_config;
    const char* xdg_desktop;
    const char* home;
    const char* want_config;
    const char* want_desktop;
  };
  const Case cases[] = {
      {"/x/config", "/x/desk", "/h", "/x/config", "/x/desk"},
      {nullptr, nullptr, "/h", "/h/.config", "/h/Desktop"},
      {"relative/dir", "", "/h", "/h/.config", "/h/Desktop"}, // relative or empty values are ignored
  };
  for (const Case& c : cases) {
    // The three objects end with each round, so no case sees the variables of the one before.
    ScopedEnv config("XDG_CONFIG_HOME", c.xdg_config);
    ScopedEnv desk("XDG_DESKTOP_DIR", c.xdg_desktop);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(sys::known_folder_path(sys::KnownFolder::roaming_app_data), fs::path(c.want_config));
    EXPECT_EQ(sys::known_folder_path(sys::KnownFolder::desktop), fs::path(c.want_desktop));
  }
}

TEST(KnownFolders, DesktopFromUserDirsFile) {
  const fs::path home = make_temp_dir();
  fs::create_directories(home / ".config");
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the lookup reads it.
  std::ofstream(home / ".config" / "user-dirs.dirs") << "# written by the desktop\n"
                                                     << "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
                                                     << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
  // With both variables unset the desktop name can come only from the file under HOME, whose
  // "$HOME" must be expanded to the temporary directory.
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  ScopedEnv desk("XDG_DESKTOP_DIR", nullptr);
  ScopedEnv h("HOME", home.c_str());
  EXPECT_EQ(sys::known_folder_path(sys::KnownFolder::desktop), home / "Schreibtisch");
  fs::remove_all(home);
}

// The name is that of the test executable, so renaming the build target means changing it here
// too.
TEST(ModuleFileName, IsThisProgram) { EXPECT_EQ(sys::module_file_name().filename(), "test_platform_sys"); }

TEST(WriteProbe, LeavesExistingFilesAloneAndNothingBehind) {
  const fs::path dir = make_temp_dir();
  { std::ofstream(dir / "test.txt") << "user data"; }
  EXPECT_TRUE(sys::probe_write_access(dir));
  std::ifstream in(dir / "test.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "user data");
  // Exactly one entry may remain, the user's own test.txt; a file left over from the probe would
  // make it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
  EXPECT_FALSE(sys::probe_write_access(dir / "missing"));
  fs::remove_all(dir);
}

TEST(DynamicLibrary, LoadsFindsAndReportsFailures) {
  HMODULE lib = LoadLibraryA(SYS_FIXTURE_LIB);
  ASSERT_NE(lib, nullptr) << last_error_text();
  EXPECT_EQ(GetLastError(), 0u);

  // The cast must match the real signature of the fixture's function, since nothing checks it. The
  // pointer is valid only until FreeLibrary below.
  auto* answer = reinterpret_cast<int (*)()>(GetProcAddress(lib, "fixture_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);

  EXPECT_EQ(GetProcAddress(lib, "no_such_symbol"), nullptr);
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_FALSE(last_error_text().empty());
  EXPECT_EQ(FreeLibrary(lib), TRUE);

  EXPECT_EQ(LoadLibraryA("/nonexistent/lib.so"), nullptr);
  EXPECT_NE(GetLastError(), 0u);
  // The text must name the path that failed to load, not just say that loading failed.
  EXPECT_NE(last_error_text().find("/nonexistent/lib.so"), std::string::npos);
  EXPECT_EQ(FreeLibrary(nullptr), FALSE);
}

TEST(Com, InitialisesOncePerThreadAndCountsUninitialise) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // S_FALSE still counts as a successful initialisation and needs its own CoUninitialize. The
  // refused change of mode after it does not count, which is why three calls leave a count of 2.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
  EXPECT_EQ(co_init_count(), 2);
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(co_init_count(), 0);
  // Back at zero, the thread starts afresh and gets S_OK instead of S_FALSE.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CoUninitialize();
}

TEST(FormatMessage, KnownTextsAndFallbacks) {
  EXPECT_EQ(format_message(E_INVALIDARG), "The parameter is incorrect.");
  EXPECT_EQ(format_message(DXGI_ERROR_DEVICE_REMOVED), "The GPU device instance has been suspended.");
  // The number is the distance from 0x80040200, so 0x80040205 gives 5. Codes with no text of their
  // own fall back to their hex value, as in the next check.
  EXPECT_EQ(format_message(hresult(0x80040205u)), "IDispatch error #5");
  EXPECT_EQ(format_message(hresult(0x80991234u)), "Unknown error 0x80991234");
  EXPECT_TRUE(FAILED(E_INVALIDARG));
  // S_FALSE is a success code despite its name, because only negative values count as failures.
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
}
