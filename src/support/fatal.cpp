/*
 * Routes fatal stops and line output: fatal throws FatalStop, run_guarded catches anything
 * escaping a body and reports its message to standard error, and run_guarded_main turns that
 * failure into an immediate exit with code 101. Both streams share one mutex, so whole lines from
 * different threads never interleave.
 */
#include "support/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tavu {
namespace {

std::mutex& output_mutex() {
  static std::mutex mutex;
  return mutex;
}

void write_line(std::FILE* stream, const std::string& line) {
  std::lock_guard lock(output_mutex());
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

void report(const char* message) { write_stderr_line(message); }

}  // namespace

[[noreturn]] void fatal(std::string message) { throw FatalStop(std::move(message)); }

void write_stdout_line(const std::string& line) { write_line(stdout, line); }
void write_stderr_line(const std::string& line) { write_line(stderr, line); }

bool run_guarded(const std::function<void()>& body) noexcept {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    report(e.what());
  } catch (...) {
    report("unknown fatal error");
  }
  return false;
}

void run_guarded_main(const std::function<void()>& body) noexcept {
  // std::_Exit skips atexit handlers and static destructors, so the process ends at once without
  // tearing down shared state.
  if (!run_guarded(body)) std::_Exit(kFatalExitCode);
}

}  // namespace tavu
