// The opener with the desktop's real URI handling (GIO), through a handler registered in the
// test's own XDG folders that writes every address it is given to a file.
#include "framework/services/opener.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/process.h"
#include "support/service_test_util.h"
#include "support/test_environment.h"
#include "support/test_home.h"

namespace tavu::framework {
namespace {

using testing::read_file;
using testing::wait_until;
using testing::write_file;

// Points GIO's default handlers at a test desktop entry. It covers https, http, mailto, tel and
// file addresses and folders. That entry appends every address it is launched with as one line of
// `opened_`.
class OpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Relies on XDG_DATA_HOME and XDG_CONFIG_HOME being set when SetUp runs; building a path from
    // a null pointer would be undefined.
    const std::filesystem::path data = std::getenv("XDG_DATA_HOME");
    const std::filesystem::path config = std::getenv("XDG_CONFIG_HOME");
    // `%u` hands the address to `sh -c` as `$1`, and the following `sh` fills `$0`. printf then
    // appends the address with a newline to `opened_`.
    write_file(data / "applications" / "tavu-test-handler.desktop",
               "[Desktop Entry]\nType=Application\nName=Test handler\nExec=/bin/sh -c 'printf \"%%s\\\\n\" \"$1\" >> " +
                   opened_.string() +
                   "' sh %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;"
                   "x-scheme-handler/mailto;x-scheme-handler/tel;x-scheme-handler/file;inode/directory;\n");
    // Makes the test entry the default for each scheme and for inode/directory, so GIO picks it
    // for every address the tests open.
    write_file(config / "mimeapps.list",
               "[Default Applications]\nx-scheme-handler/https=tavu-test-handler.desktop\n"
               "x-scheme-handler/http=tavu-test-handler.desktop\nx-scheme-handler/mailto=tavu-test-handler.desktop\n"
               "x-scheme-handler/tel=tavu-test-handler.desktop\ninode/directory=tavu-test-handler.desktop\n"
               "x-scheme-handler/file=tavu-test-handler.desktop\n");
  }

  // Splits the record into lines. A missing file means nothing was launched yet. Text after the
  // last newline is dropped, so a line still being written is never counted.
  std::vector<std::string> opened() {
    std::vector<std::string> lines;
    if (!std::filesystem::exists(opened_)) return lines;
    std::string all = read_file(opened_), line;
    for (char c : all) {
      if (c != '\n') {
        line += c;
        continue;
      }
      lines.push_back(line);
      line.clear();
    }
    return lines;
  }

  testing::TestEnvironment env_;  // a session bus without a file manager
  testing::TempDir dir_;
  // Declared after `dir_`, which members are built in declaration order, so `dir_` already exists
  // here.
  std::filesystem::path opened_ = dir_.path() / "opened.txt";
  // Declared last, so the service is created after the test environment and the temporary folder.
  std::unique_ptr<Service> opener_ = make_opener_service();
};

TEST_F(OpenerTest, OpensAddressesInScopeWithTheDefaultHandler) {
  for (const char* url : {"https://example.com/docs", "mailto:someone@example.com"}) {
    auto reply = call_service(*opener_, "open_url", {{"url", url}});
    ASSERT_TRUE(reply.ok) << reply.value;
  }
  // The two launches are separate processes that may finish in either order, so the test waits for
  // two lines and sorts them.
  ASSERT_TRUE(wait_until([&] { return opened().size() == 2; }));
  auto lines = opened();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"https://example.com/docs", "mailto:someone@example.com"}));
}

TEST_F(OpenerTest, AFileAddressIsRefusedAndNothingIsLaunched) {
  auto reply = call_service(*opener_, "open_url", {{"url", "file:///etc/passwd"}});
  EXPECT_FALSE(reply.ok);
  auto control = call_service(*opener_, "open_url", {{"url", "https://example.com/after"}});
  ASSERT_TRUE(control.ok);
  // The later https address serves as a marker. Waiting for it gives a launched file address time
  // to appear, and the exact comparison then shows that only the marker was opened.
  ASSERT_TRUE(wait_until([&] { return !opened().empty(); }));
  EXPECT_EQ(opened(), std::vector<std::string>{"https://example.com/after"});
}

TEST_F(OpenerTest, RevealOpensTheItemsFolderWithoutAFileManagerService) {
  const auto item = dir_.path() / "sounds" / "beep.wav";
  write_file(item, "RIFF");
  auto reply = call_service(*opener_, "reveal_item_in_dir", {{"path", item.string()}});
  ASSERT_TRUE(reply.ok) << reply.value;
  ASSERT_TRUE(wait_until([&] { return !opened().empty(); }));
  // GIO hands a local folder to the handler as its path.
  EXPECT_EQ(opened(), std::vector<std::string>{(dir_.path() / "sounds").string()});
}

}  // namespace
}  // namespace tavu::framework
