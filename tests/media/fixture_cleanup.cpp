#include <gtest/gtest.h>

#include "fixtures.h"

namespace {

// Removes the generated media files when the program ends.
class FixtureCleanup : public ::testing::Environment {
public:
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(ostrel::media::test::fixture_dir(), ec);
  }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new FixtureCleanup);

} // namespace
