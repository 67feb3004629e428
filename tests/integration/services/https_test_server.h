#pragma once
// A local HTTPS server for tests: `openssl s_server -WWW` serving a folder on 127.0.0.1 with a
// fresh self-signed certificate (trusted through its certificate file only).

#include <filesystem>
#include <memory>
#include <string>

#include "support/process.h"
#include "support/test_home.h"

namespace tavu::testing {

class HttpsTestServer {
 public:
  HttpsTestServer();
  // The address of a file in the served folder.
  std::string url(const std::string& name) const;
  void publish(const std::string& name, const std::string& content) const;
  // Where a file of the served folder lies, for tests that make it themselves.
  std::filesystem::path path_of(const std::string& name) const { return www_ / name; }
  const std::filesystem::path& certificate() const { return certificate_; }
  int port() const { return port_; }

 private:
  TempDir dir_;
  std::filesystem::path www_;
  std::filesystem::path certificate_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> server_;
};

}  // namespace tavu::testing
