#pragma once
// A throw-away plug-in folder filled with copies of built libraries, and a
// look at what a fixture library recorded.

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "tests/app/fixture_plugin/fixture_probe.h"

namespace app_test {

class PluginFolder {
public:
  PluginFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kelvo-plugins-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
      throw std::runtime_error("no temporary folder");
    }
    path = tmpl;
  }
  ~PluginFolder() { std::filesystem::remove_all(path); }
  PluginFolder(const PluginFolder&) = delete;
  PluginFolder& operator=(const PluginFolder&) = delete;

  // A copy of fixture `name` (its own file, so a library loaded twice under two names is two loads).
  std::filesystem::path add_fixture(const std::string& name, const std::string& as = "") {
    return copy(std::filesystem::path(KELVO_TEST_FIXTURE_PLUGIN_DIR) / (name + ".so"), as.empty() ? name + ".so" : as);
  }
  // A copy of one of the shipped filter plug-ins.
  std::filesystem::path add_shipped(const std::string& file) {
    return copy(std::filesystem::path(KELVO_TEST_PLUGIN_DIR) / file, file);
  }
  void add_shipped_three() {
    for (const char* file : {"edgecut.so", "edgecut_2.so", "keyshade_3.so"}) {
      add_shipped(file);
    }
  }
  std::filesystem::path add_text(const std::string& file) {
    std::FILE* out = std::fopen((path / file).c_str(), "w");
    std::fputs("not a library", out);
    std::fclose(out);
    return path / file;
  }

  std::filesystem::path path;

private:
  std::filesystem::path copy(const std::filesystem::path& from, const std::string& as) {
    std::filesystem::copy_file(from, path / as);
    return path / as;
  }
};

// Opens a fixture library a second time to read what it recorded; the extra
// reference keeps it loaded after the host lets go.
class ProbeView {
public:
  explicit ProbeView(const std::filesystem::path& library) {
    handle_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      throw std::runtime_error(dlerror());
    }
    probe_ = reinterpret_cast<fixture::ProbeFn>(dlsym(handle_, "fixture_probe"))();
  }
  ~ProbeView() { dlclose(handle_); }
  ProbeView(const ProbeView&) = delete;
  ProbeView& operator=(const ProbeView&) = delete;
  const fixture::Probe& operator*() const { return *probe_; }
  const fixture::Probe* operator->() const { return probe_; }

private:
  void* handle_ = nullptr;
  fixture::Probe* probe_ = nullptr;
};

} // namespace app_test
