#include "https_test_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavu::testing {
namespace {

int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

bool accepts_connections(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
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
  port_ = free_port();
  const std::string command = "cd '" + www_.string() + "' && exec openssl s_server -quiet -WWW -accept 127.0.0.1:" +
                              std::to_string(port_) + " -cert '" + certificate_.string() + "' -key '" + key.string() + "'";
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
