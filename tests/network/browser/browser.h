#pragma once
// A headless Chromium driven over its DevTools protocol: one page, commands sent and answered in order.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace test_browser {

// The browser on PATH ("chromium", "chromium-browser"), or $KELVO_CHROMIUM; none when there is none.
std::optional<std::filesystem::path> find_chromium();

class Browser {
public:
  // Starts the browser headless with a new empty profile, 700x900, and `extra_args`; throws when it does not come
  // up.
  explicit Browser(const std::filesystem::path& executable, const std::vector<std::string>& extra_args = {});
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // One protocol command on the page; its "result", or throws on an error answer or after `timeout`.
  nlohmann::json call(const std::string& method, const nlohmann::json& params = nlohmann::json::object(),
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The value of `expression` (promises awaited).
  nlohmann::json eval(const std::string& expression);
  // Evaluates `expression` every 50 ms until it is true, for at most `timeout`.
  bool wait_for(const std::string& expression, std::chrono::milliseconds timeout = std::chrono::seconds(15));
  void navigate(const std::string& url);
  // A PNG of the page as it looks now.
  std::string screenshot_png();
  // The events named `method` that arrived with the answers so far (enable their domain first), oldest first.
  std::vector<nlohmann::json> events(const std::string& method) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace test_browser
