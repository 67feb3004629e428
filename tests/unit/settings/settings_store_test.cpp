/*
 * Tests the settings store: load_config reads config.json in the app's config folder and falls
 * back to defaults on any problem, save_config writes the whole config by way of a temporary file
 * beside the target, and remove_stale_temporary_files clears temporary files a killed save left.
 * The fixture gives each test a temporary home and a FakeAppHandle whose config folder lies inside
 * it. Later tests fork, to limit file size or to kill a save midway.
 */
#include "lib/settings/settings_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>

#include "support/fake_app_handle.h"
#include "support/process.h"
#include "support/test_home.h"

namespace tavu {
namespace {

using testing::FakeAppHandle;
using testing::read_file;
using testing::write_file;

class SettingsStore : public ::testing::Test {
 protected:
  testing::TempDir home;
  std::filesystem::path dir = home.path() / "config" / "com.dovane.tavu";
  std::filesystem::path file = dir / "config.json";
  // The folder is not created here; the first save creates it.
  std::shared_ptr<FakeAppHandle> app = FakeAppHandle::create(dir);
};

TEST_F(SettingsStore, UnusableFilesLoadAsDefaults) {
  const std::string contents[] = {
      "", "null", "\xEF\xBB\xBF{}", R"({"auto_mute_delay": 30000.0})", "{\"hotkey\": \"\xff\"}", "{\"hotkey\": \"F9\""};
  EXPECT_EQ(load_config(*app), AppConfig{});  // no file yet
  for (const auto& content : contents) {
    write_file(file, content);
    EXPECT_EQ(load_config(*app), AppConfig{}) << content;
  }
}

TEST_F(SettingsStore, WhatIsNoRegularFileOfSettingsSizeLoadsAsDefaults) {
  // Each case runs in a child process and passes only if the child exits 0; the padding of 2 MiB
  // puts the file over the 1 MiB limit.
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"a folder", [&] { std::filesystem::create_directories(file); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"over 1 MiB", [&] { write_file(file, R"({"hotkey": "F9", "pad": ")" + std::string(2 << 20, 'x') + "\"}"); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    // The cases share one path, so what the previous case made is cleared first.
    std::filesystem::remove_all(file);
    make();
    auto loaded_defaults = testing::run_in_child([&] { return load_config(*app) == AppConfig{} ? 0 : 1; });
    EXPECT_EQ(loaded_defaults, 0);
  }
}

TEST_F(SettingsStore, AnUnreadableFileIsKeptBesideItBeforeTheFirstSaveOverIt) {
  const std::string unreadable = R"({"hotkey": "F9", "overlay_opacity": "high"})";
  const auto kept = dir / "config.json.unreadable";
  // An older kept copy is already present, to show the new one replaces it.
  write_file(file, unreadable);
  write_file(kept, "an older unreadable file");
  AppConfig config = load_config(*app);
  EXPECT_EQ(config, AppConfig{});
  config.ptt_enabled = true;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(save_config(config, *app).ok());
  // Two saves but one stderr line: only the first save over the unreadable file keeps a copy and
  // reports its path.
  ASSERT_TRUE(save_config(config, *app).ok());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(load_config(*app), config);
  EXPECT_EQ(read_file(kept), unreadable);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find(kept.string()), std::string::npos) << err;
}

TEST_F(SettingsStore, FirstSaveCreatesTheFolder) {
  AppConfig config;
  config.hotkey = "Ctrl+M";
  ASSERT_TRUE(save_config(config, *app).ok());
  EXPECT_EQ(load_config(*app), config);
  EXPECT_EQ(read_file(file), serialize_app_config(config));
}

TEST_F(SettingsStore, NoConfigFolderMeansDefaultsAndNoWrite) {
  auto homeless = FakeAppHandle::create();
  // Without a config folder the save succeeds yet writes nothing, so loading still gives defaults.
  EXPECT_EQ(config_path(*homeless), std::nullopt);
  AppConfig config;
  config.ptt_enabled = true;
  ASSERT_TRUE(save_config(config, *homeless).ok());
  EXPECT_EQ(load_config(*homeless), AppConfig{});
}

TEST_F(SettingsStore, UnknownKeysAreDroppedAndMissingKeysAddedOnTheNextSave) {
  // The unknown key is read past and missing keys take defaults, so the next save writes the full
  // default key set without extra.
  write_file(file, R"({"extra": [1, 2], "overlay_shape": "square"})");
  AppConfig config = load_config(*app);
  EXPECT_EQ(config.overlay_shape, "square");
  EXPECT_EQ(config.overlay_opacity, 0.85);
  ASSERT_TRUE(save_config(config, *app).ok());
  std::string text = read_file(file);
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_NE(text.find("\"overlay_opacity\": 0.85"), std::string::npos);
}

TEST_F(SettingsStore, TwoSettersInARowKeepBothChanges) {
  AppConfig first = load_config(*app);
  first.ptt_enabled = true;
  ASSERT_TRUE(save_config(first, *app).ok());
  AppConfig second = load_config(*app);
  second.overlay_opacity = 0.5;
  ASSERT_TRUE(save_config(second, *app).ok());
  AppConfig result = load_config(*app);
  EXPECT_TRUE(result.ptt_enabled);
  EXPECT_EQ(result.overlay_opacity, 0.5);
}

TEST_F(SettingsStore, ReadOnlyFileKeepsItsValues) {
  AppConfig saved;
  saved.hotkey = "F9";
  ASSERT_TRUE(save_config(saved, *app).ok());
  // Without write permission the save fails, reports on stderr, and the file keeps F9.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  AppConfig changed = saved;
  changed.hotkey = "F10";
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(save_config(changed, *app).ok());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(load_config(*app).hotkey, "F9");
  EXPECT_EQ(err.rfind("Failed to save settings: ", 0), 0u) << err;
}

TEST_F(SettingsStore, KeepsTheFileModeAndLeavesNoTemporaryFiles) {
  ASSERT_TRUE(save_config(AppConfig{}, *app).ok());
  // A mode the user set survives a save, and the folder holds only config.json afterwards.
  std::filesystem::permissions(file, std::filesystem::perms(0640));
  ASSERT_TRUE(save_config(AppConfig{}, *app).ok());
  EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0640));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

TEST_F(SettingsStore, ANewFileIsReadableByItsOwnerOnly) {
  ASSERT_TRUE(save_config(AppConfig{}, *app).ok());
  // With no file before it, the new one gets mode 0600.
  EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0600));
}

TEST_F(SettingsStore, ALinkedFileStaysLinkedAndTheFileItNamesGetsTheChange) {
  const auto dotfiles = home.path() / "dotfiles";
  std::filesystem::create_directories(dotfiles);
  std::filesystem::create_directories(dir);
  AppConfig config;
  config.hotkey = "F9";
  write_file(dotfiles / "config.json", serialize_app_config(config));
  std::filesystem::permissions(dotfiles / "config.json", std::filesystem::perms(0644));
  // config.json becomes a symlink into a dotfiles folder; the save must change the target's
  // contents and keep its 0644 mode instead of replacing the link with a file.
  std::filesystem::create_symlink(dotfiles / "config.json", file);

  config.ptt_enabled = true;
  ASSERT_TRUE(save_config(config, *app).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(file));
  EXPECT_EQ(read_file(dotfiles / "config.json"), serialize_app_config(config));
  EXPECT_EQ(std::filesystem::status(dotfiles / "config.json").permissions(), std::filesystem::perms(0644));
  EXPECT_EQ(load_config(*app), config);

  // What a killed save left beside the linked file is found there.
  write_file(dotfiles / "config.json.tmp-Ab12Cd", "partial");
  remove_stale_temporary_files(*app);
  EXPECT_FALSE(std::filesystem::exists(dotfiles / "config.json.tmp-Ab12Cd"));
}

TEST_F(SettingsStore, ALinkToWhatIsNoRegularFileIsNeitherReplacedNorWrittenThrough) {
  std::filesystem::create_directories(dir);
  const auto fifo = home.path() / "fifo";
  // The link points at a FIFO; the save fails and leaves both the link and the FIFO as they were.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(fifo, file);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(save_config(AppConfig{}, *app).ok());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("Failed to save settings: ", 0), 0u) << err;
  EXPECT_EQ(std::filesystem::read_symlink(file), fifo);
  EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
}

// Runs `body` in a child process and waits for it.
template <class Body>
void in_child(Body body, int* status_out = nullptr) {
  // The child runs body and leaves by _exit, which skips exit handlers, so its copy of the test
  // runner never reports or tears down.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The raw wait status is stored only when the caller asks for it.
  if (status_out) *status_out = status;
}

TEST_F(SettingsStore, AFullDiskLeavesThePreviousFileIntact) {
  AppConfig old_config;
  old_config.hotkey = "F9";
  ASSERT_TRUE(save_config(old_config, *app).ok());
  AppConfig big = old_config;
  big.discord_custom_status = std::string(10000, 'x');
  in_child([&] {
    // Ignoring SIGXFSZ turns writing past the 100-byte limit into a failed write instead of a
    // killed process; the 10000-character status cannot fit, so the save fails partway.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    (void)save_config(big, *app);
  });
  // The earlier file still loads and no temporary file is left in the folder.
  EXPECT_EQ(load_config(*app), old_config);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

TEST_F(SettingsStore, ASaveKilledAtAnyPointLeavesACompleteFile) {
  AppConfig a;
  // Large, differing configs, so a partly written file could read back as neither.
  a.discord_custom_status = std::string(200000, 'a');
  AppConfig b;
  b.discord_custom_status = std::string(300000, 'b');
  ASSERT_TRUE(save_config(a, *app).ok());
  // A fixed seed makes the sleep times repeat from run to run.
  std::mt19937 random(42);
  for (int round = 0; round < 30; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      // The child saves b, a, b and so on without end until killed, writing one byte to the pipe
      // after its first save.
      for (int i = 0;; ++i) {
        (void)save_config(i % 2 ? a : b, *app);
        if (i == 0) (void)!write(ready[1], "x", 1);
      }
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);  // the child has finished one save
    close(ready[0]);
    // Waits 0 to 20 ms before SIGKILL, so the kill falls at varying points of a save.
    usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    AppConfig loaded = load_config(*app);
    // Whenever the kill fell, the file must hold one whole config.
    EXPECT_TRUE(loaded == a || loaded == b) << "round " << round << ": a broken file was left";
  }
  // The next start removes the temporary files the killed saves left, and nothing else.
  const std::set<std::string> others = {"config.json", "config.json.backup", "config.json.tmp-notes.txt",
                                        "config.json.unreadable", "settings.tmp-abc123"};
  // Unlike config.json.tmp-Ab12Cd earlier, these look-alike names must survive the cleanup.
  for (const auto& name : others)
    if (name != "config.json") write_file(dir / name, "kept");
  remove_stale_temporary_files(*app);
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) left.insert(entry.path().filename().string());
  // The folder ends with exactly these five names, so every temporary file the killed saves left
  // is gone.
  EXPECT_EQ(left, others);
}

}  // namespace
}  // namespace tavu
