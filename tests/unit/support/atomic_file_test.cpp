/*
 * Tests write_file_atomically, which replaces a file's text through a temporary file in the
 * target's folder and leaves no temporary file behind. New files get mode 0600 and missing parent
 * folders are created. An existing file keeps its mode. A symlink at the path stays in place while
 * the regular file at the end of its chain is rewritten, and links to anything else are refused.
 * is_temporary_file_name_of recognises the temporary names.
 */
#include "support/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_home.h"

namespace tavu {
namespace {

namespace fs = std::filesystem;

// Counting entries proves that no temporary file or other stray entry was left.
std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicFile, ANewFileGetsItsTextAndMode0600InNewFolders) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "a" / "b" / "state.json";
  // The folders a and b do not exist yet, so the write must create them.
  ASSERT_TRUE(write_file_atomically(file, "{}\n").ok());
  EXPECT_EQ(testing::read_file(file), "{}\n");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
  EXPECT_EQ(entries_in(file.parent_path()), 1u);
}

TEST(AtomicFile, ALinkStaysAndTheFileAtTheEndOfItsChainIsReplacedBesideItself) {
  struct Case {
    const char* name;
    std::vector<std::string> links;  // each names the next; the last names the file
    bool file_exists;
  };
  // Relative link targets resolve from the link's own folder, so "../dotfiles/..." in home reaches
  // the dotfiles folder. In the chain, "middle" names state.json relative to dotfiles.
  const std::vector<Case> cases = {
      {"a relative link", {"../dotfiles/state.json"}, true},
      {"a chain of links", {"../dotfiles/middle", "state.json"}, true},
      {"a link to a file not made yet", {"../dotfiles/state.json"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path home = dir.path() / "home", dotfiles = dir.path() / "dotfiles";
    fs::create_directories(home);
    fs::create_directories(dotfiles);
    const fs::path file = dotfiles / "state.json";
    if (c.file_exists) {
      testing::write_file(file, "old");
      fs::permissions(file, fs::perms(0640));
    }
    fs::create_symlink(c.links[0], home / "state.json");
    if (c.links.size() > 1) fs::create_symlink(c.links[1], dotfiles / "middle");

    ASSERT_TRUE(write_file_atomically(home / "state.json", "new").ok());
    EXPECT_TRUE(fs::is_symlink(home / "state.json"));
    EXPECT_EQ(fs::read_symlink(home / "state.json"), c.links[0]);
    EXPECT_EQ(testing::read_file(file), "new");
    // An existing target keeps its 0640 mode, while a target that did not exist is created with
    // 0600.
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(c.file_exists ? 0640 : 0600));
    // Home still holds only the link; it was not replaced by a regular file.
    EXPECT_EQ(entries_in(home), 1u);
    EXPECT_EQ(entries_in(dotfiles), c.links.size());  // no temporary file left
  }
}

// A fifo, a folder and a link pointing at itself are each refused, and the link keeps its target.
TEST(AtomicFile, ALinkToWhatIsNoRegularFileIsRefusedAndLeftAsItIs) {
  testing::TempDir dir;
  const fs::path fifo = dir.path() / "fifo", folder = dir.path() / "folder", loop = dir.path() / "loop";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(folder);
  fs::create_symlink("loop", loop);
  for (const fs::path& target : {fifo, folder, loop}) {
    SCOPED_TRACE(target.string());
    const fs::path link = dir.path() / "state.json";
    fs::remove(link);
    fs::create_symlink(target, link);
    auto written = write_file_atomically(link, "new");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(fs::read_symlink(link), target);
    // The four entries are fifo, folder, loop and state.json. A fifth would be a leftover
    // temporary file.
    EXPECT_EQ(entries_in(dir.path()), 4u);
  }
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
  EXPECT_TRUE(fs::is_empty(folder));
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
  // rfind at position 0 is a prefix test. The message must start by naming the folder that refused
  // the new file.
  EXPECT_EQ(written.error().rfind("cannot write to /proc: ", 0), 0u) << written.error();
}

// A temporary name is the base name, ".tmp-" and exactly six letters or digits. "tmp" is
// case-sensitive, and another base name never matches.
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
