#pragma once
// Fatal stops: an unrecoverable condition ends the thread or task that meets it. On the
// event-loop (main) thread that ends the process with exit code 101.

#include <exception>
#include <functional>
#include <string>

namespace tavu {

class FatalStop : public std::exception {
 public:
  explicit FatalStop(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

inline constexpr int kFatalExitCode = 101;

[[noreturn]] void fatal(std::string message);

// Writes one whole line to standard output or standard error and flushes it.
void write_stdout_line(const std::string& line);
void write_stderr_line(const std::string& line);

// Top-level catch of a thread or task: runs `body`; a fatal stop (or any escaping exception)
// writes its message to standard error and returns false, ending only that thread or task.
bool run_guarded(const std::function<void()>& body) noexcept;

// Top-level catch of the main thread: a fatal stop writes its message and exits with 101.
void run_guarded_main(const std::function<void()>& body) noexcept;

}  // namespace tavu
