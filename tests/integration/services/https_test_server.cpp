/*
 * Runs a local HTTPS file server for tests. The constructor makes a temporary folder, creates a
 * self-signed certificate and key with openssl, and starts `openssl s_server -WWW` inside the
 * served folder on a free loopback port. It then polls until that port accepts connections.
 * Afterwards `url` and `publish` address and write files in that folder while the child process
 * keeps serving.
 */
#include "https_test_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/loopback.h"

namespace tavu::testing {
namespace {

// Probes by opening a loopback connection and closing it at once; a negative descriptor means
// nothing listens on the port yet.
bool accepts_connections(int port) {
  const int fd = connect_loopback(port);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

}  // namespace

HttpsTestServer::HttpsTestServer() {
  www_ = dir_.path() / "www";
  std::filesystem::create_directories(www_);
  certificate_ = dir_.path() / "cert.pem";
  const auto key = dir_.path() / "key.pem";
  auto made = run_command({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                           "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                           "-keyout", key.string(), "-out", certificate_.string()});
  EXPECT_EQ(made.exit_code, 0) << "openssl req failed";
  port_ = free_loopback_port();
  // The shell changes into the served folder because `-WWW` serves paths relative to the current
  // directory. `exec` then replaces the shell, so the child process is the server itself. The
  // single quotes keep paths containing spaces intact.
  const std::string command = "cd '" + www_.string() +
                              "' && exec openssl s_server -quiet -WWW -accept 127.0.0.1:" + std::to_string(port_) +
                              " -cert '" + certificate_.string() + "' -key '" + key.string() + "'";
  server_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sh", "-c", command}, dir_.path());
  EXPECT_TRUE(wait_until([&] { return accepts_connections(port_); })) << server_->standard_error();
}

std::string HttpsTestServer::url(const std::string& name) const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

void HttpsTestServer::publish(const std::string& name, const std::string& content) const {
  write_file(www_ / name, content);
}

}  // namespace tavu::testing
