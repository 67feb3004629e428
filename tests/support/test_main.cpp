// Test main: every test runs with a HOME and XDG folders of its own, so no test reads or writes
// the user's real settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "support/test_home.h"

namespace {

class PrivateHome : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    home_ = std::make_unique<tavu::testing::TempDir>();
    const auto& root = home_->path();
    setenv("HOME", root.c_str(), 1);
    for (const auto& [name, sub] :
         {std::pair{"XDG_CONFIG_HOME", ".config"}, std::pair{"XDG_DATA_HOME", ".local/share"},
          std::pair{"XDG_CACHE_HOME", ".cache"}, std::pair{"XDG_STATE_HOME", ".local/state"}}) {
      std::filesystem::create_directories(root / sub);
      setenv(name, (root / sub).c_str(), 1);
    }
  }
  void OnTestEnd(const ::testing::TestInfo&) override { home_.reset(); }

  std::unique_ptr<tavu::testing::TempDir> home_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new PrivateHome);
  return RUN_ALL_TESTS();
}
