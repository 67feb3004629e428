/*
 * Drives WebKitWebDriver over plain HTTP on loopback, one connection per request, to run commands
 * in the program's pages. The constructor starts the driver on a free port and retries opening a
 * session; each public call then goes through session_command, which prefixes the session path,
 * and command, which sends the request and unwraps the W3C "value" member or throws WebDriverError
 * with the driver's error and message. Element references are the opaque strings the driver
 * returns, passed back into later calls.
 */
#include "e2e/support/webdriver.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavu::testing {
namespace {

using nlohmann::json;

// The W3C name of an element reference in replies.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

struct HttpReply {
  int status = 0;
  std::string body;
};

// Longer than any command takes; a driver that stays silent past it has hung.
constexpr std::chrono::seconds kReplyLimit{120};

// Each chunk is a hex size line, the data, then CRLF: for "5\r\nhello\r\n0\r\n\r\n" the size is 5,
// "hello" is kept, at moves past the trailing CRLF, and the zero chunk ends the loop.
std::string decode_chunked(const std::string& body) {
  std::string out;
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t line_end = body.find("\r\n", at);
    if (line_end == std::string::npos) break;
    std::size_t size = std::stoul(body.substr(at, line_end - at), nullptr, 16);
    if (size == 0) break;
    out += body.substr(line_end + 2, size);
    at = line_end + 2 + size + 2;
  }
  return out;
}

// One request per connection: the reply ends when the driver closes it.
HttpReply http_request(int port, const std::string& method, const std::string& path, const std::string& body) {
  // Connection: close lets the reply be read until the driver closes, so no Content-Length has to
  // be parsed.
  int fd = connect_loopback(port, kReplyLimit);
  if (fd < 0) throw WebDriverError("connect to the driver on port " + std::to_string(port) + ": " + strerror(errno));
  std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  // Content-Type goes only with a body; Content-Length is always sent, including 0.
  if (!body.empty()) request += "Content-Type: application/json\r\n";
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  for (std::size_t sent = 0; sent < request.size();) {
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      close(fd);
      throw WebDriverError("sending to the driver failed");
    }
    sent += static_cast<std::size_t>(n);
  }
  std::string raw;
  char buffer[65536];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) raw.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  if (n < 0) throw WebDriverError("no reply from the driver to " + method + " " + path + " in time");

  std::size_t head_end = raw.find("\r\n\r\n");
  if (raw.compare(0, 9, "HTTP/1.1 ") != 0 || head_end == std::string::npos)
    throw WebDriverError("the driver sent no HTTP reply to " + method + " " + path);
  HttpReply reply;
  // The three digits after "HTTP/1.1 ", as in "HTTP/1.1 404 Not Found" giving 404.
  reply.status = std::stoi(raw.substr(9, 3));
  std::string head = raw.substr(0, head_end);
  reply.body = raw.substr(head_end + 4);
  // Only the copy of the head is lowercased, so header names match whatever their case while the
  // body keeps its own.
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (head.find("transfer-encoding: chunked") != std::string::npos) reply.body = decode_chunked(reply.body);
  return reply;
}

json locator(const std::string& selector) {
  // "//button" is looked up as XPath, "button.primary" as CSS.
  return {{"using", selector.starts_with("/") ? "xpath" : "css selector"}, {"value", selector}};
}

json script_body(const std::string& script, json args) { return {{"script", script}, {"args", std::move(args)}}; }

}  // namespace

// port_ is set before driver_, since the driver's command line needs it.
WebDriver::WebDriver(int inspector_port, const std::filesystem::path& log_dir) : port_(free_loopback_port()) {
  driver_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"WebKitWebDriver", "--target=127.0.0.1:" + std::to_string(inspector_port),
                               "--port=" + std::to_string(port_)},
      log_dir / "webdriver");
  std::string last_error;
  // The program's inspector takes a moment to come up and to accept the driver.
  bool opened = wait_until(
      [&] {
        try {
          // Catching std::exception also covers at() throwing when the reply has no sessionId; the
          // last failure goes into the final error.
          auto reply = command("POST", "/session", {{"capabilities", json::object()}});
          session_ = reply.at("sessionId").get<std::string>();
          return true;
        } catch (const std::exception& error) {
          last_error = error.what();
          return false;
        }
      },
      std::chrono::seconds(60));
  if (!opened) throw WebDriverError("no WebDriver session: " + last_error + "\n" + driver_->standard_error());
}

WebDriver::~WebDriver() {
  // An empty session means there is nothing to close; errors while closing are swallowed so a
  // destructor never throws.
  if (session_.empty()) return;
  try {
    command("DELETE", "/session/" + session_);
  } catch (const WebDriverError&) {
  }
}

json WebDriver::command(const std::string& method, const std::string& path, const json& body) {
  // With no body, POST still sends "{}", as WebDriver POST endpoints expect a JSON object, while
  // GET and DELETE send nothing.
  auto reply = http_request(port_, method, path, body.is_null() ? (method == "POST" ? "{}" : "") : body.dump());
  json parsed = json::parse(reply.body, nullptr, false);
  // The reply is parsed before the status is checked, so an error reply's error and message go
  // into the thrown text.
  if (parsed.is_discarded() || !parsed.contains("value"))
    throw WebDriverError(method + " " + path + ": unreadable reply " + reply.body);
  if (reply.status != 200)
    throw WebDriverError(method + " " + path + ": " + parsed["value"].value("error", "") + ": " +
                         parsed["value"].value("message", ""));
  return parsed["value"];
}

json WebDriver::session_command(const std::string& method, const std::string& path, const json& body) {
  return command(method, "/session/" + session_ + path, body);
}

bool WebDriver::switch_to_window(const std::string& label) {
  // Each window is made current in turn and asked its label; when none matches, the last one tried
  // stays current.
  for (const auto& handle : session_command("GET", "/window/handles")) {
    session_command("POST", "/window", {{"handle", handle}});
    if (execute("return window.__TAVU_INTERNALS__ ? window.__TAVU_INTERNALS__.label : null") == label) return true;
  }
  return false;
}

void WebDriver::refresh() { session_command("POST", "/refresh"); }

json WebDriver::execute(const std::string& script, json args) {
  return session_command("POST", "/execute/sync", script_body(script, std::move(args)));
}

json WebDriver::execute_async(const std::string& script, json args) {
  return session_command("POST", "/execute/async", script_body(script, std::move(args)));
}

json WebDriver::invoke(const std::string& cmd, const json& args) {
  // The driver appends its callback after cmd and args, so the script sees it as the third
  // argument.
  return execute_async(
      "const [cmd, args, done] = arguments;"
      "window.__TAVU_INTERNALS__.invoke(cmd, args).then((v) => done({ok: v}), (e) => done({err: e}));",
      json::array({cmd, args}));
}

std::string WebDriver::find(const std::string& selector) {
  return session_command("POST", "/element", locator(selector)).at(kElementKey).get<std::string>();
}

bool WebDriver::exists(const std::string& selector) {
  // /elements answers with an array, empty when nothing matches, so no error is thrown for
  // absence.
  return !session_command("POST", "/elements", locator(selector)).empty();
}

std::string WebDriver::wait_for(const std::string& selector, std::chrono::milliseconds timeout) {
  if (!wait_until([&] { return exists(selector); }, timeout)) throw WebDriverError("nothing matches " + selector);
  return find(selector);
}

void WebDriver::click(const std::string& element) { session_command("POST", "/element/" + element + "/click"); }

void WebDriver::send_keys(const std::string& element, const std::string& text) {
  session_command("POST", "/element/" + element + "/value", {{"text", text}});
}

std::string WebDriver::text(const std::string& element) {
  return session_command("GET", "/element/" + element + "/text").get<std::string>();
}

std::string WebDriver::attribute(const std::string& element, const std::string& name) {
  auto value = session_command("GET", "/element/" + element + "/attribute/" + name);
  // A missing attribute comes back as null and is returned as "".
  return value.is_string() ? value.get<std::string>() : "";
}

void WebDriver::set_input_value(const std::string& css, const std::string& value) {
  // React listens to the value setter of the prototype, so set it through that. The driver runs
  // its scripts while microtasks are pending, and the page's event listeners let them run: React
  // then redraws the input with its old value before it reads the new one. So the value is set and
  // the events sent from a task of their own, as the browser does for a user's input; callers wait
  // for the effect.
  execute(R"(const [css, value] = arguments;
             setTimeout(() => {
               const input = document.querySelector(css);
               Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
               input.dispatchEvent(new Event("input", {bubbles: true}));
               input.dispatchEvent(new Event("change", {bubbles: true}));
             });)",
          json::array({css, value}));
}

}  // namespace tavu::testing
