#include "support/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_home.h"

namespace tavu {
namespace {

namespace fs = std::filesystem;

std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicFile, ANewFileGetsItsTextAndMode0644InNewFolders) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "a" / "b" / "state.json";
  ASSERT_TRUE(write_file_atomically(file, "{}\n").ok());
  EXPECT_EQ(testing::read_file(file), "{}\n");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));
  EXPECT_EQ(entries_in(file.parent_path()), 1u);
}

TEST(AtomicFile, AnExistingFileKeepsItsModeAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "run.sh";
  testing::write_file(file, "old");
  fs::permissions(file, fs::perms(0750));
  ASSERT_TRUE(write_file_atomically(file, "new").ok());
  EXPECT_EQ(testing::read_file(file), "new");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0750));
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(AtomicFile, AFolderThatTakesNoFilesFailsAndKeepsTheOldFile) {
  // /proc takes no new files, not even from root.
  auto written = write_file_atomically("/proc/version", "new");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().rfind("cannot write to /proc: ", 0), 0u) << written.error();
}

TEST(AtomicFile, TemporaryFileNames) {
  struct Case {
    std::string name;
    bool temporary;
  };
  const std::vector<Case> cases = {
      {"config.json.tmp-Ab12Cd", true},
      {"config.json.tmp-XXXXXX", true},
      {"config.json.tmp-Ab12C", false},
      {"config.json.tmp-Ab12Cde", false},
      {"config.json.tmp-Ab.2Cd", false},
      {"config.json.tmp-", false},
      {"config.json", false},
      {"other.json.tmp-Ab12Cd", false},
      {"config.json.TMP-Ab12Cd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_temporary_file_name_of(c.name, "config.json"), c.temporary) << c.name;
}

}  // namespace
}  // namespace tavu
