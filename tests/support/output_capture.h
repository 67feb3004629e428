#pragma once
// Sends this process's standard output or standard error to a file for a while, so a test can
// wait for the lines the program writes and read them back in order.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tavu::testing {

class OutputCapture {
 public:
  // `fd` is 1 (standard output) or 2 (standard error).
  explicit OutputCapture(int fd) : fd_(fd) {
    path_ = std::filesystem::temp_directory_path() /
            ("tavu-capture-" + std::to_string(::getpid()) + "-" + std::to_string(fd) + "-" +
             std::to_string(reinterpret_cast<uintptr_t>(this)));
    flush();
    saved_ = ::dup(fd_);
    int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(file, fd_);
    ::close(file);
  }
  ~OutputCapture() {
    restore();
    std::filesystem::remove(path_);
  }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // Puts the stream back; what was captured stays readable.
  void restore() {
    if (saved_ < 0) return;
    flush();
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
  }

  std::string text() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(text());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  // Lines that begin with `prefix`.
  std::vector<std::string> lines_starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (auto& line : lines()) {
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
  }

  // Polls until `count` lines begin with `prefix`; false after a generous limit.
  bool wait_for_lines(const std::string& prefix, std::size_t count = 1,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (lines_starting(prefix).size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  void flush() { std::fflush(fd_ == 1 ? stdout : stderr); }

  int fd_;
  int saved_ = -1;
  std::filesystem::path path_;
};

}  // namespace tavu::testing
