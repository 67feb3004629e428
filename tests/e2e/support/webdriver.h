#pragma once
// A WebDriver session on the program's web views: WebKitWebDriver against the remote inspector of
// a program started with WEBKIT_INSPECTOR_SERVER=127.0.0.1:PORT and page automation allowed.
// Failures of the driver throw WebDriverError, which fails the running test with its text.

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "support/loopback.h"
#include "support/process.h"

namespace tavu::testing {

struct WebDriverError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class WebDriver {
 public:
  // Starts the driver against the inspector on `inspector_port` and opens a session, waiting
  // (generously) for the inspector to accept it.
  WebDriver(int inspector_port, const std::filesystem::path& log_dir);
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  // Makes the window whose page carries the window label `label` current; false when none does.
  bool switch_to_window(const std::string& label);
  void refresh();

  // Runs `script` as a function body in the current page and returns what it returns.
  nlohmann::json execute(const std::string& script, nlohmann::json args = nlohmann::json::array());
  // The same with a callback as the last argument; the value passed to it is returned.
  nlohmann::json execute_async(const std::string& script, nlohmann::json args = nlohmann::json::array());
  // Calls a command through the current page's bridge: {"ok": value} or {"err": error}.
  nlohmann::json invoke(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object());

  // Selectors are CSS, or XPath when they start with "/".
  // The first element matching the selector; throws when there is none.
  std::string find(const std::string& selector);
  bool exists(const std::string& selector);
  // Waits until an element matches and returns it.
  std::string wait_for(const std::string& selector, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void click(const std::string& element);
  void send_keys(const std::string& element, const std::string& text);
  std::string text(const std::string& element);
  std::string attribute(const std::string& element, const std::string& name);
  // Sets an input's value the way a drag or a picker would: the value, then input and change events.
  void set_input_value(const std::string& css, const std::string& value);

 private:
  nlohmann::json command(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr);
  nlohmann::json session_command(const std::string& method, const std::string& path,
                                 const nlohmann::json& body = nullptr);

  int port_;
  std::unique_ptr<ChildProcess> driver_;
  std::string session_;
};

}  // namespace tavu::testing
