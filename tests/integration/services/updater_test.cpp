// The self-update service against a local HTTPS server, with throw-away minisign key pairs.
#include "framework/services/updater.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "https_test_server.h"
#include "support/process.h"
#include "support/service_test_util.h"
#include "support/test_home.h"

namespace tavu::framework {
namespace {

using testing::read_file;
using testing::run_command;
using testing::write_file;

// Standard base64 with '=' padding; it puts the public-key file and signatures in the form the
// configuration and manifest use.
std::string base64(const std::string& text) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Each full three-byte group becomes four characters. The condition `i + 2 < size` stops before
  // a trailing group of one or two bytes.
  for (; i + 2 < text.size(); i += 3) {
    const uint32_t n = (uint8_t(text[i]) << 16) | (uint8_t(text[i + 1]) << 8) | uint8_t(text[i + 2]);
    for (int s : {18, 12, 6, 0}) out += table[(n >> s) & 63];
  }
  // One leftover byte gives two characters and two pads, and two leftover bytes give three
  // characters and one pad. For "ab" the loop is skipped and n = 0x616200, whose sextets 24, 22
  // and 8 give "YWI=".
  if (i + 1 == text.size()) {
    const uint32_t n = uint8_t(text[i]) << 16;
    out += {table[(n >> 18) & 63], table[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == text.size()) {
    const uint32_t n = (uint8_t(text[i]) << 16) | (uint8_t(text[i + 1]) << 8);
    out += {table[(n >> 18) & 63], table[(n >> 12) & 63], table[(n >> 6) & 63], '='};
  }
  return out;
}

// A minisign key pair made for one test; the secret key never leaves the test's folder.
struct KeyPair {
  // The key pair is generated at construction; `-W` creates the secret key without a password, so
  // later signing needs no prompt.
  explicit KeyPair(const std::filesystem::path& dir) : pub(dir / "key.pub"), sec(dir / "key.sec") {
    EXPECT_EQ(run_command({"minisign", "-G", "-W", "-p", pub.string(), "-s", sec.string()}).exit_code, 0);
  }
  // The configuration's form: the public-key file in base64.
  std::string configured_pubkey() const { return base64(read_file(pub)); }
  // The signature file of `file`; `legacy` signs the file itself rather than its hash.
  std::string sign(const std::filesystem::path& file, bool legacy = false) const {
    // The signature is written beside the signed file (`-x` names it) and read back as text.
    const auto sig = file.string() + ".minisig";
    std::vector<std::string> argv{"minisign", "-S", "-s", sec.string(), "-m", file.string(), "-x", sig};
    if (legacy) argv.push_back("-l");
    EXPECT_EQ(run_command(argv).exit_code, 0);
    return read_file(sig);
  }
  std::filesystem::path pub, sec;
};

// Each test gets a program at install/tavu holding kOldBuild and a fresh key pair. It also gets an
// HTTPS server, whose certificate the configuration trusts through `extra_ca_file`.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(install_dir_);
    write_file(executable_, kOldBuild);
    // The install tests expect the replacement to come out with these same permissions, and the
    // script must be runnable.
    std::filesystem::permissions(executable_, std::filesystem::perms(0755));
  }

  // Publishes `build` with a signature and a manifest offering it as `version`.
  void publish_release(const std::string& build, const std::string& signature, const std::string& version = "0.2.0") {
    // Every release is published as tavu-new, and the manifest's single linux-x86_64 entry points
    // at it, so each call replaces the previous release.
    server_.publish("tavu-new", build);
    nlohmann::json manifest = {
        {"version", version},
        {"notes", "Quieter clicks"},
        {"pub_date", "2026-12-01T12:00:00Z"},
        {"platforms", {{"linux-x86_64", {{"url", server_.url("tavu-new")}, {"signature", signature}}}}}};
    server_.publish("latest.json", manifest.dump());
  }

  // Signs a scratch copy of `build`, not the published file. A test can therefore sign one build
  // and publish another.
  std::string signed_by(const KeyPair& keys, const std::string& build, bool legacy = false) {
    const auto file = work_.path() / "build";
    write_file(file, build);
    return keys.sign(file, legacy);
  }

  UpdaterConfig config(std::string endpoint = {}) const {
    UpdaterConfig c;
    // An empty endpoint selects the server's latest.json. The key and the extra CA file always
    // come from the fixture.
    c.endpoints = {endpoint.empty() ? server_.url("latest.json") : endpoint};
    c.pubkey = keys_.configured_pubkey();
    c.extra_ca_file = server_.certificate();
    return c;
  }

  Updater updater(std::string endpoint = {}) const {
    // "0.1.0" is the running version that the manifest's version is compared with.
    return Updater(config(std::move(endpoint)), "0.1.0", executable_);
  }

  // Nothing replaced the program and nothing was left beside it.
  void expect_unchanged() {
    EXPECT_EQ(read_file(executable_), kOldBuild);
    std::size_t files = 0;
    // Exactly one entry in the install folder means no temporary or backup file was left beside
    // the program.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(install_dir_)) ++files;
    EXPECT_EQ(files, 1u);
  }

  static constexpr const char* kOldBuild = "#!/bin/sh\necho old build\n";
  static constexpr const char* kNewBuild = "#!/bin/sh\necho new build\n";
  testing::TempDir work_;
  std::filesystem::path install_dir_ = work_.path() / "install";
  std::filesystem::path executable_ = install_dir_ / "tavu";
  testing::TempDir key_dir_;
  // Member order is construction order: `key_dir_` must exist before the key pair is generated
  // into it.
  KeyPair keys_{key_dir_.path()};
  testing::HttpsTestServer server_;
};

TEST_F(UpdaterTest, ACorrectlySignedUpdateIsInstalledInPlaceOfTheProgram) {
  // Runs once with a hashed and once with a legacy minisign signature, restoring the old build
  // before each pass.
  for (bool legacy : {false, true}) {
    write_file(executable_, kOldBuild);
    publish_release(kNewBuild, base64(signed_by(keys_, kNewBuild, legacy)));
    auto check = updater().check();
    ASSERT_TRUE(check.ok()) << check.error();
    ASSERT_TRUE(check->has_value());
    EXPECT_EQ((*check)->version, "0.2.0");
    EXPECT_EQ((*check)->notes, "Quieter clicks");
    // A new Updater instance does the install, so the offer returned by check is all that
    // download_and_install needs.
    auto installed = updater().download_and_install(**check);
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(read_file(executable_), kNewBuild) << (legacy ? "legacy signature" : "hashed signature");
    EXPECT_EQ(std::filesystem::status(executable_).permissions(), std::filesystem::perms(0755));
    // Running the replaced script shows the file is whole and executable.
    EXPECT_EQ(run_command({executable_.string()}).output, "new build\n");
  }
}

TEST_F(UpdaterTest, TheSignatureFileMayBeGivenAsText) {
  // Here the signature file's text goes into the manifest as is, where the other tests encode it
  // in base64.
  publish_release(kNewBuild, signed_by(keys_, kNewBuild));
  auto check = updater().check();
  ASSERT_TRUE(check.ok() && check->has_value()) << (check.ok() ? "no offer" : check.error());
  ASSERT_TRUE(updater().download_and_install(**check).ok());
  EXPECT_EQ(read_file(executable_), kNewBuild);
}

TEST_F(UpdaterTest, TheServiceChecksAndInstallsWithJsonReplies) {
  publish_release(kNewBuild, base64(signed_by(keys_, kNewBuild)));
  auto service = make_updater_service(config(), "0.1.0", executable_);
  EXPECT_EQ(service->name(), "updater");
  // The service keeps the offer from its last check. Installing before any check fails with this
  // message.
  auto early = call_service(*service, "download_and_install");
  EXPECT_FALSE(early.ok);
  EXPECT_EQ(early.value, "no update to install: check for an update first");
  auto check = call_service(*service, "check");
  ASSERT_TRUE(check.ok) << check.value;
  // The service renames the manifest's fields: notes becomes body and pub_date becomes date. It
  // also adds the running version as currentVersion.
  EXPECT_EQ(check.value, (nlohmann::json{{"version", "0.2.0"},
                                         {"currentVersion", "0.1.0"},
                                         {"body", "Quieter clicks"},
                                         {"date", "2026-12-01T12:00:00Z"}}));
  auto install = call_service(*service, "download_and_install");
  ASSERT_TRUE(install.ok) << install.value;
  EXPECT_EQ(install.value, nullptr);
  EXPECT_EQ(read_file(executable_), kNewBuild);
}

TEST_F(UpdaterTest, NoUpdateIsOfferedForTheRunningVersion) {
  // The manifest offers the running version itself, so check replies null and leaves nothing to
  // install.
  publish_release(kNewBuild, base64(signed_by(keys_, kNewBuild)), "0.1.0");
  auto service = make_updater_service(config(), "0.1.0", executable_);
  auto check = call_service(*service, "check");
  ASSERT_TRUE(check.ok) << check.value;
  EXPECT_EQ(check.value, nullptr);
  EXPECT_FALSE(call_service(*service, "download_and_install").ok);
  expect_unchanged();
}

TEST_F(UpdaterTest, UpdatesWithABadSignatureAreRefused) {
  testing::TempDir other_dir;
  KeyPair other(other_dir.path());
  std::string altered_comment = signed_by(keys_, kNewBuild);
  const auto at = altered_comment.find("\ntrusted comment: ");
  ASSERT_NE(at, std::string::npos);
  // 18 is the length of "\ntrusted comment: ", so the x goes at the start of the comment text.
  // This changes the signed comment while keeping the file's format.
  altered_comment.insert(at + 18, "x");
  struct Case {
    std::string name, published_build, signature, error;
  };
  // In every case the manifest is valid, so check succeeds and only the install must fail, each
  // with its own message. The tampered case publishes bytes other than those signed.
  const std::vector<Case> cases = {
      {"signed with another key", kNewBuild, base64(signed_by(other, kNewBuild)),
       "the update is signed with another key than the configured one"},
      {"a tampered file", "#!/bin/sh\necho tampered\n", base64(signed_by(keys_, kNewBuild)),
       "the update's signature does not match the downloaded file"},
      {"an altered trusted comment", kNewBuild, base64(altered_comment),
       "the update signature's trusted comment has been altered"},
  };
  // SCOPED_TRACE labels any failure with the case name. expect_unchanged after each case shows
  // that a refused update leaves neither a changed program nor a leftover file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish_release(c.published_build, c.signature);
    auto check = updater().check();
    ASSERT_TRUE(check.ok() && check->has_value());
    auto installed = updater().download_and_install(**check);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), c.error);
    expect_unchanged();
  }
}

TEST_F(UpdaterTest, APlainHttpEndpointIsRefusedBeforeAnyConnection) {
  publish_release(kNewBuild, base64(signed_by(keys_, kNewBuild)));
  // This port speaks TLS only, so the exact "does not use HTTPS" message shows the address was
  // refused by its scheme rather than after a failed exchange.
  const std::string endpoint = "http://127.0.0.1:" + std::to_string(server_.port()) + "/latest.json";
  auto check = updater(endpoint).check();
  ASSERT_FALSE(check.ok());
  EXPECT_EQ(check.error(), "the update endpoint " + endpoint + " does not use HTTPS");
  expect_unchanged();
}

TEST_F(UpdaterTest, BadManifestsAreRefused) {
  const std::string signature = base64(signed_by(keys_, kNewBuild));
  server_.publish("tavu-new", kNewBuild);
  struct Case {
    std::string manifest, error;
  };
  // A plain-HTTP download address inside an otherwise valid manifest shows the manifest's
  // addresses are checked too, not only the endpoint.
  const std::string http_url = "http://127.0.0.1:" + std::to_string(server_.port()) + "/tavu-new";
  for (const auto& c : {
           Case{"<html>not found</html>", "the update manifest is invalid: not a JSON object"},
           Case{nlohmann::json{{"version", "0.2.0"}}.dump(),
                "the update manifest is invalid: \"platforms\" is missing"},
           Case{nlohmann::json{{"version", "0.2.0"},
                               {"platforms", {{"linux-x86_64", {{"url", http_url}, {"signature", signature}}}}}}
                    .dump(),
                "the update manifest is invalid: the download address " + http_url + " does not use HTTPS"},
       }) {
    server_.publish("latest.json", c.manifest);
    auto check = updater().check();
    ASSERT_FALSE(check.ok()) << c.manifest;
    EXPECT_EQ(check.error(), c.error);
  }
  expect_unchanged();
}

TEST_F(UpdaterTest, AnUntrustedCertificateIsRefused) {
  publish_release(kNewBuild, base64(signed_by(keys_, kNewBuild)));
  auto c = config();
  // Without the extra CA file the self-signed certificate cannot be verified. Only the start of
  // the error is checked; the TLS detail after it is left open.
  c.extra_ca_file.reset();
  auto check = Updater(c, "0.1.0", executable_).check();
  ASSERT_FALSE(check.ok());
  EXPECT_NE(check.error().find("the download from " + server_.url("latest.json") + " failed"), std::string::npos)
      << check.error();
  expect_unchanged();
}

TEST_F(UpdaterTest, AnInstallLocationThatCannotBeWrittenFailsWithAClearError) {
  publish_release(kNewBuild, base64(signed_by(keys_, kNewBuild)));
  auto check = updater().check();
  ASSERT_TRUE(check.ok() && check->has_value());
  // /proc takes no new files, not even from root.
  Updater blocked(config(), "0.1.0", "/proc/version");
  auto installed = blocked.download_and_install(**check);
  ASSERT_FALSE(installed.ok());
  // `rfind(prefix, 0) == 0` tests for a prefix, so the system error text after it is not pinned.
  EXPECT_EQ(installed.error().rfind("cannot install the update: cannot write to /proc: ", 0), 0u) << installed.error();
}

// A file of the served folder that the server reads as the test writes it: a FIFO, fed a piece
// at a time, so the server sends it piece by piece and never finishes until the feed stops.
class DrippingFile {
 public:
  DrippingFile(const std::filesystem::path& path, std::size_t piece, std::chrono::milliseconds every) {
    // mkfifo fails on an existing path, so the path must be free when this runs.
    EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0) << std::strerror(errno);
    // Open for both ends, so neither the test nor the server waits for the other to open it.
    fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd_, 0) << std::strerror(errno);
    // The feed thread writes `piece` spaces and then waits `every`. A wait with the stop token and
    // an always-false predicate ends on the timeout or as soon as a stop is requested, so stop()
    // never waits a full period.
    feed_ = std::jthread([this, piece, every](std::stop_token stop) {
      const std::string bytes(piece, ' ');
      std::mutex mutex;
      std::condition_variable_any tick;
      while (!stop.stop_requested()) {
        (void)!::write(fd_, bytes.data(), bytes.size());  // a full pipe waits for the next piece
        std::unique_lock lock(mutex);
        tick.wait_for(lock, stop, every, [] { return false; });
      }
    });
  }
  // The server reads the end of the file.
  ~DrippingFile() { stop(); }
  // Joining the thread before closing keeps it from writing to a closed or reused descriptor.
  // Resetting `fd_` makes a second call, as from the destructor after an explicit stop, do nothing
  // more.
  void stop() {
    feed_.request_stop();
    if (feed_.joinable()) feed_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::jthread feed_;
};

// The peak resident memory of this process since the last reset_peak_memory(), in bytes.
long peak_resident_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The line reads like "VmHWM:  1234 kB". stol skips the leading spaces and stops before " kB",
    // so 1234 gives 1263616 bytes; without the line the result is -1.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) * 1024;
  }
  return -1;
}
// On Linux, writing 5 to clear_refs resets the peak resident size that VmHWM reports.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

TEST_F(UpdaterTest, ALargeDownloadGoesToDiskAndIsNotHeldInMemory) {
  constexpr std::size_t kMiB = 1 << 20;
  constexpr std::size_t kSize = 96 * kMiB;
  // The large build is written straight into the served folder through path_of rather than
  // publish, which would need the whole 96 MiB as one string.
  const auto build = server_.path_of("tavu-large");
  {
    std::ofstream out(build, std::ios::binary);
    std::string piece = kOldBuild;
    piece.resize(kMiB, 'x');
    // Writes 96 pieces of 1 MiB, each starting with kOldBuild's text and padded with 'x'. The
    // first byte cycles from 'a' to 'z' per piece, so piece 27 (written = 26 MiB) starts with 'a'
    // again and neighbouring pieces differ.
    for (std::size_t written = 0; written < kSize; written += piece.size()) {
      piece[0] = static_cast<char>('a' + written / kMiB % 26);
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
  }
  const std::string signature = keys_.sign(build);
  nlohmann::json manifest = {
      {"version", "0.2.0"},
      {"platforms", {{"linux-x86_64", {{"url", server_.url("tavu-large")}, {"signature", signature}}}}}};
  server_.publish("latest.json", manifest.dump());
  auto check = updater().check();
  ASSERT_TRUE(check.ok() && check->has_value()) << (check.ok() ? "no offer" : check.error());

  // The peak is reset just before the install, so growth counts only the download and install.
  // Growth under 16 MiB for a 96 MiB file shows the file is not held whole in memory.
  reset_peak_memory();
  const long before = peak_resident_bytes();
  auto installed = updater().download_and_install(**check);
  const long growth = peak_resident_bytes() - before;
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_LT(growth, long(16 * kMiB)) << "resident memory grew by " << growth / kMiB << " MiB";
  // cmp exits with 0 only when the two files are identical byte for byte.
  EXPECT_EQ(run_command({"cmp", build.string(), executable_.string()}).exit_code, 0);
  EXPECT_EQ(std::filesystem::status(executable_).permissions(), std::filesystem::perms(0755));
}

TEST_F(UpdaterTest, AServerThatDripsIsCutOffAtTheTimeLimit) {
  ::signal(SIGPIPE, SIG_IGN);
  // At 16 KiB a second the manifest never ends, so only the 2-second limit can end the check. The
  // 15-second bound leaves slack while still catching a limit that is not applied.
  DrippingFile manifest(server_.path_of("latest.json"), 16 * 1024, std::chrono::seconds(1));
  auto c = config();
  c.manifest_time_limit = std::chrono::seconds(2);
  const auto started = std::chrono::steady_clock::now();
  auto check = Updater(c, "0.1.0", executable_).check();
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(check.ok());
  EXPECT_NE(check.error().find("timed out"), std::string::npos) << check.error();
  EXPECT_GE(took, std::chrono::seconds(2));
  EXPECT_LT(took, std::chrono::seconds(15));
}

TEST_F(UpdaterTest, ASecondInstallWhileOneRunsIsRefused) {
  ::signal(SIGPIPE, SIG_IGN);
  publish_release(kNewBuild, base64(signed_by(keys_, kNewBuild)));
  // The regular file is removed so the FIFO can be made at its path.
  std::filesystem::remove(server_.path_of("tavu-new"));
  DrippingFile download(server_.path_of("tavu-new"), 1024, std::chrono::milliseconds(200));
  auto service = make_updater_service(config(), "0.1.0", executable_);
  ASSERT_TRUE(call_service(*service, "check").ok);

  // The first install runs on another thread and stays in its download as long as the feed drips.
  auto first = std::async(std::launch::async, [&] { return call_service(*service, "download_and_install"); });
  // Under way: the first bytes of its download have come, into a file beside the executable.
  ASSERT_TRUE(testing::wait_until([&] {
    // A nonempty file other than the executable in the install folder shows that the first
    // download has begun writing.
    for (const auto& entry : std::filesystem::directory_iterator(install_dir_)) {
      std::error_code error;
      if (entry.path() != executable_ && std::filesystem::file_size(entry.path(), error) > 0) return true;
    }
    return false;
  }));
  auto second = call_service(*service, "download_and_install");
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.value, "an update is already being installed");

  download.stop();  // the first one gets the end of a file that is not the signed build
  auto answered = first.get();
  EXPECT_FALSE(answered.ok);
  // The served bytes are spaces followed by end of file, which do not match the signature made
  // over kNewBuild.
  EXPECT_EQ(answered.value, "the update's signature does not match the downloaded file");
  expect_unchanged();
}

}  // namespace
}  // namespace tavu::framework
