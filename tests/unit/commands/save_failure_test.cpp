// A setter whose save fails answers the failure, and the settings file stays as it was: a
// read-only file, a full disk, no file descriptors left, a record larger than the reader reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "unit/commands/command_fixture.h"

namespace tavu::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSaveFailed = "\"Failed to save settings: ";

struct Setter {
  const char* command;
  std::string args;
};

// Every command that saves a setting, with arguments that change what is saved.
const std::vector<Setter> kSetters = {
    {"set_selected_device", R"({"deviceId":"mic-b"})"},
    {"set_hotkey", R"({"shortcutStr":"Ctrl+M"})"},
    {"set_mute_sound", R"({"path":"/sounds/mute.ogg"})"},
    {"set_unmute_sound", R"({"path":"/sounds/unmute.ogg"})"},
    {"toggle_lock_overlay", "{}"},
    {"save_overlay_position", "{}"},
    {"set_overlay_enabled", R"({"enabled":true})"},
    {"set_overlay_opacity", R"({"opacity":0.5})"},
    {"set_overlay_icon_size", R"({"size":64})"},
    {"set_overlay_border_color", R"({"color":"#ff0000"})"},
    {"set_overlay_shape", R"({"shape":"square"})"},
    {"set_overlay_corner", R"({"corner":"top-left"})"},
    {"set_overlay_visualizer", R"({"visualizer":"pulse"})"},
    {"set_overlay_passthrough", R"({"enabled":true})"},
    {"set_auto_mute_enabled", R"({"enabled":true})"},
    {"set_auto_mute_threshold", R"({"threshold":0.2})"},
    {"set_auto_mute_delay", R"({"delay":1000})"},
    {"set_discord_rpc_enabled", R"({"enabled":true})"},
    {"set_ptt_enabled", R"({"enabled":true})"},
    {"set_mute_all_enabled", R"({"enabled":true})"},
    {"set_device_alias", R"({"deviceId":"mic-a","alias":"Desk"})"},
    {"set_discord_custom_details", R"({"details":"Back soon"})"},
};

class SaveFailureTest : public CommandTest {
 protected:
  SaveFailureTest() {
    AppConfig config;
    config.hotkey = "F9";
    EXPECT_TRUE(save_config(config, *app).ok());
    before = read_file(file);
  }

  // Expects `answer` to be the save's failure, with `reason` in it, and the file unchanged.
  void expect_failed_save(const Answer& answer, const std::string& reason) {
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json.rfind(kSaveFailed, 0), 0u) << answer.json;
    EXPECT_NE(answer.json.find(reason), std::string::npos) << answer.json;
    EXPECT_EQ(read_file(file), before);
  }

  fs::path file = settings_dir.path() / "config.json";
  std::string before;
};

TEST_F(SaveFailureTest, EverySetterAnswersThatItsSettingCouldNotBeSaved) {
  fs::permissions(file, fs::perms(0444));
  for (const auto& setter : kSetters) {
    SCOPED_TRACE(setter.command);
    expect_failed_save(call(setter.command, setter.args), "is read-only");
  }
}

// A small tmpfs over the settings folder, mounted in a mount namespace of this thread's own
// (the commands run on the calling thread), so nothing outside the test sees it.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& folder) : folder_(folder) {
    if (::unshare(CLONE_NEWNS) != 0) error_ = std::string("unshare: ") + std::strerror(errno);
    if (error_.empty() && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      error_ = std::string("private mounts: ") + std::strerror(errno);
    if (error_.empty() && ::mount("tavu-test", folder.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
      error_ = std::string("mount: ") + std::strerror(errno);
    mounted_ = error_.empty();
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  const std::string& error() const { return error_; }

  // Writes a file of zeros until the disk takes no more.
  void fill() const {
    const int fd = ::open((folder_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string block(4096, '\0');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }

 private:
  fs::path folder_;
  std::string error_;
  bool mounted_ = false;
};

TEST_F(SaveFailureTest, AFullDiskMakesASetterAnswerTheErrorAndLeavesTheFileWhole) {
  SmallDisk disk(settings_dir.path());
  ASSERT_EQ(disk.error(), "");
  AppConfig on_small_disk;
  on_small_disk.hotkey = "F9";
  ASSERT_TRUE(save_config(on_small_disk, *app).ok());
  before = read_file(file);
  disk.fill();

  expect_failed_save(call("set_discord_custom_details", nlohmann::json{{"details", std::string(8192, 'x')}}.dump()),
                     "No space left on device");
  // The rest of what the setter does is done as ever.
  expect_failed_save(call("set_ptt_enabled", R"({"enabled":true})"), "No space left on device");
  EXPECT_EQ(call("get_ptt_enabled").json, "true");
  EXPECT_EQ(saved().hotkey, "F9");
}

TEST_F(SaveFailureTest, NoFileDescriptorsLeftMakeASetterAnswerTheError) {
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  rlimit lowered = original;  // a hoard of a size the test can afford
  lowered.rlim_cur = std::min<rlim_t>(original.rlim_cur, 1024);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::vector<int> hoard;  // every descriptor below the limit
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) hoard.push_back(fd);
  Answer answer = call("set_ptt_enabled", R"({"enabled":true})");
  for (int fd : hoard) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
  expect_failed_save(answer, "Too many open files");
}

TEST_F(SaveFailureTest, ATextThatWouldMakeTheFileLargerThanTheReaderReadsIsRefused) {
  const std::string too_long(1100 * 1000, 'x');
  const std::vector<Setter> setters = {
      {"set_discord_custom_details", nlohmann::json{{"details", too_long}}.dump()},
      {"set_overlay_shape", nlohmann::json{{"shape", too_long}}.dump()},
      {"set_device_alias", nlohmann::json{{"deviceId", "mic-a"}, {"alias", too_long}}.dump()},
      {"set_mute_sound", nlohmann::json{{"path", too_long}}.dump()},
  };
  for (const auto& setter : setters) {
    SCOPED_TRACE(setter.command);
    expect_failed_save(call(setter.command, setter.args), "larger than");
    EXPECT_EQ(saved().hotkey, "F9");
  }
  // A long text that fits is kept.
  const std::string long_fitting(1000 * 1000, 'y');
  ASSERT_TRUE(call("set_discord_custom_details", nlohmann::json{{"details", long_fitting}}.dump()).ok);
  EXPECT_EQ(saved().discord_custom_status, long_fitting);
}

}  // namespace
}  // namespace tavu::testing
