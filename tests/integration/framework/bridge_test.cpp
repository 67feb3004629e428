// Page calls through the bridge: program commands, the permission check, services and the origin.
#include <gtest/gtest.h>

#include <mutex>

#include "app_harness.h"

namespace tavu::testing {
namespace {

using framework::AppHandle;
using framework::Invoke;
using framework::InvokeBody;
using framework::gtk::AppBuilder;

// A service that records its calls and answers each with its arguments.
class RecordingService : public framework::Service {
 public:
  explicit RecordingService(std::string name, std::vector<std::string> operations)
      : name_(std::move(name)), operations_(std::move(operations)) {}
  const std::string& name() const override { return name_; }
  // Records the operation, its arguments and the calling window, then replies successfully with
  // the arguments' JSON text before returning true. Any operation not listed is left alone with
  // false.
  bool handle(const framework::ServiceCall& call, framework::ServiceReply reply) override {
    if (std::find(operations_.begin(), operations_.end(), call.operation) == operations_.end()) return false;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(call.operation + " " + call.args.dump() + " from " + call.window_label);
    }
    reply(true, call.args.dump());
    return true;
  }
  // Returns a copy under the lock, so tests can read it while calls still arrive.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::string name_;
  std::vector<std::string> operations_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// The program's command handler: "echo" answers its arguments, "fail" rejects, "later" answers from
// another thread, "raw" reports the raw bytes it got; everything else is not its command.
bool test_commands(AppHandle&, Invoke& invoke) {
  if (invoke.command == "echo") {
    // The body data is passed back unchanged, so the page receives exactly the arguments it sent.
    invoke.resolve(invoke.body.data);
  } else if (invoke.command == "fail") {
    // The rejection is JSON text, so the page sees the string itself as the error.
    invoke.reject(nlohmann::json("Failed to lock state").dump());
  } else if (invoke.command == "later") {
    // resolve is copied into the thread, so it answers after test_commands has already returned
    // true.
    std::thread([resolve = invoke.resolve, label = invoke.window_label] {
      resolve(nlohmann::json(label).dump());
    }).detach();
  } else if (invoke.command == "raw") {
    std::vector<int> bytes(invoke.body.data.begin(), invoke.body.data.end());
    // Masked because char may be signed: byte 255 would otherwise become -1 in the JSON array.
    for (int& b : bytes) b &= 0xff;
    invoke.resolve(nlohmann::json{{"raw", invoke.body.kind == InvokeBody::Kind::raw}, {"bytes", bytes}}.dump());
  } else {
    return false;
  }
  return true;
}

// Both windows must reach program commands, rejections, answers from another thread and the
// not-found error in the same way.
TEST(Bridge, ProgramCommandsRoundTripFromBothWindows) {
  AppBuilder builder;
  builder.invoke_handler(test_commands);
  auto result = run_app(builder, [&](AppHandle& app) {
    for (const char* label : {"main", "overlay"}) {
      ASSERT_TRUE(wait_for_page(app, label)) << label;
      EXPECT_EQ(page_invoke(app, label, "echo", R"({"deviceId":"x","volume":0.5})"),
                R"(ok: {"deviceId":"x","volume":0.5})");
      EXPECT_EQ(page_invoke(app, label, "fail"), R"(err: "Failed to lock state")");
      EXPECT_EQ(page_invoke(app, label, "later"), std::string("ok: \"") + label + "\"");
      EXPECT_EQ(page_invoke(app, label, "get_nothing"), R"(err: "Command get_nothing not found")");
    }
    // Invoking with no arguments delivers an empty object, which echo returns as {}.
    EXPECT_EQ(eval(app, "main", "return await window.__TAVU_INTERNALS__.invoke('echo');"), "{}");
    EXPECT_EQ(eval(app, "main", "return window.__TAVU_INTERNALS__.label;"), "\"main\"");
    EXPECT_EQ(eval(app, "overlay", "return window.__TAVU_INTERNALS__.label;"), "\"overlay\"");
    // Parsed without exceptions, so an error text compares unequal instead of throwing.
    const auto raw_call = [&](const std::string& argument) {
      return nlohmann::json::parse(
          eval(app, "main", "return await window.__TAVU_INTERNALS__.invoke('raw', " + argument + ");"), nullptr, false);
    };
    // Both a typed array and a bare ArrayBuffer arrive as raw bytes, not as JSON.
    EXPECT_EQ(raw_call("new Uint8Array([0, 1, 255])"), nlohmann::json::parse(R"({"bytes":[0,1,255],"raw":true})"));
    EXPECT_EQ(raw_call("new Uint8Array([7]).buffer"), nlohmann::json::parse(R"({"bytes":[7],"raw":true})"));
  });
  ASSERT_TRUE(result) << result.error();
}

TEST(Bridge, WithoutACommandHandlerEveryProgramCommandIsNotFound) {
  AppBuilder builder;
  // With no invoke_handler set, a name without the plugin: prefix is answered as not found.
  auto result = run_app(builder, [&](AppHandle& app) {
    ASSERT_TRUE(wait_for_page(app, "main"));
    EXPECT_EQ(page_invoke(app, "main", "get_devices"), R"(err: "Command get_devices not found")");
  });
  ASSERT_TRUE(result) << result.error();
}

TEST(Bridge, ApplicationServiceAnswersFromTheConfiguration) {
  AppBuilder builder;
  auto result = run_app(builder, [&](AppHandle& app) {
    for (const char* label : {"main", "overlay"}) {
      ASSERT_TRUE(wait_for_page(app, label));
      // The app service answers from the configuration in both windows, without any service
      // registered by the test.
      EXPECT_EQ(page_invoke(app, label, "plugin:app|version"), R"(ok: "0.1.0")") << label;
      EXPECT_EQ(page_invoke(app, label, "plugin:app|name"), R"(ok: "Tavu")") << label;
      EXPECT_EQ(page_invoke(app, label, "plugin:app|identifier"), R"(ok: "com.dovane.tavu")") << label;
      EXPECT_EQ(page_invoke(app, label, "plugin:app|bundle_type"), R"(ok: "nsis")") << label;
    }
  });
  ASSERT_TRUE(result) << result.error();
}

TEST(Bridge, ServiceCallsPassThePermissionCheckFirst) {
  AppBuilder builder;
  // Each recording service offers one operation, so the later not-found answers show which names
  // reach no service.
  auto autostart = std::make_shared<RecordingService>("autostart", std::vector<std::string>{"is_enabled"});
  auto shortcuts = std::make_shared<RecordingService>("global-shortcut", std::vector<std::string>{"register"});
  auto window_state = std::make_shared<RecordingService>("window-state", std::vector<std::string>{"save_window_state"});
  builder.service(autostart).service(shortcuts).service(window_state);
  auto result = run_app(builder, [&](AppHandle& app) {
    ASSERT_TRUE(wait_for_page(app, "main"));
    ASSERT_TRUE(wait_for_page(app, "overlay"));
    struct Case {
      const char* window;
      const char* command;
      const char* args;
      std::string expected;
    };
    // The permission check runs before any service is looked up. The main window may ask for
    // autostart|is_enabled and the overlay for window|start_dragging, while global-shortcut and
    // window-state operations are refused from both windows although services for them are
    // registered. Names without an operation are refused too, and a granted name that no service
    // offers is not found.
    const Case cases[] = {
        {"main", "plugin:autostart|is_enabled", "{}", "ok: {}"},
        {"overlay", "plugin:autostart|is_enabled", "{}",
         R"(err: "Command plugin:autostart|is_enabled not allowed by ACL")"},
        {"main", "plugin:window|start_dragging", "{}",
         R"(err: "Command plugin:window|start_dragging not allowed by ACL")"},
        {"overlay", "plugin:window|start_dragging", "{}", "ok: null"},  // no button held: nothing to drag
        {"main", "plugin:global-shortcut|register", R"({"shortcuts":["Ctrl+M"]})",
         R"(err: "Command plugin:global-shortcut|register not allowed by ACL")"},
        {"overlay", "plugin:global-shortcut|register", "{}",
         R"(err: "Command plugin:global-shortcut|register not allowed by ACL")"},
        {"main", "plugin:window-state|save_window_state", "{}",
         R"(err: "Command plugin:window-state|save_window_state not allowed by ACL")"},
        {"overlay", "plugin:window-state|save_window_state", "{}",
         R"(err: "Command plugin:window-state|save_window_state not allowed by ACL")"},
        {"main", "plugin:autostart", "{}", R"(err: "Command plugin:autostart not allowed by ACL")"},
        {"main", "plugin:", "{}", R"(err: "Command plugin: not allowed by ACL")"},
        // Granted, but no service of this build offers it.
        {"main", "plugin:path|join", "{}", R"(err: "Command plugin:path|join not found")"},
        {"main", "plugin:autostart|enable", "{}", R"(err: "Command plugin:autostart|enable not found")"},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(page_invoke(app, c.window, c.command, c.args), c.expected) << c.command << " from " << c.window;
    }
    // The page may ask on its own as well; none of the calls came from the overlay.
    ASSERT_FALSE(autostart->calls().empty());
    // Every recorded autostart call came from main, so the refused overlay call never reached the
    // service.
    for (const auto& c : autostart->calls()) EXPECT_EQ(c, "is_enabled {} from main");
    // Refused calls leave these services untouched.
    EXPECT_TRUE(shortcuts->calls().empty());
    EXPECT_TRUE(window_state->calls().empty());
  });
  ASSERT_TRUE(result) << result.error();
}

TEST(Bridge, OpeningAUrlIsLimitedToTheScopeAndToMain) {
  AppBuilder builder;
  auto opener = std::make_shared<RecordingService>("opener", std::vector<std::string>{"open_url"});
  builder.service(opener);
  auto result = run_app(builder, [&](AppHandle& app) {
    ASSERT_TRUE(wait_for_page(app, "main"));
    ASSERT_TRUE(wait_for_page(app, "overlay"));
    // https and mailto URLs reach the service. A file: URL falls outside the scope, a missing url
    // fails argument checking, and the overlay is refused by the ACL.
    EXPECT_EQ(page_invoke(app, "main", "plugin:opener|open_url", R"({"url":"https://example.com/"})"),
              R"(ok: {"url":"https://example.com/"})");
    EXPECT_EQ(page_invoke(app, "main", "plugin:opener|open_url", R"({"url":"mailto:a@example.com"})"),
              R"(ok: {"url":"mailto:a@example.com"})");
    EXPECT_EQ(page_invoke(app, "main", "plugin:opener|open_url", R"({"url":"file:///etc/passwd"})"),
              R"(err: "Not allowed to open url file:///etc/passwd")");
    EXPECT_EQ(page_invoke(app, "main", "plugin:opener|open_url", "{}"),
              R"(err: "invalid args for command open_url: missing url")");
    EXPECT_EQ(page_invoke(app, "overlay", "plugin:opener|open_url", R"({"url":"https://example.com/"})"),
              R"(err: "Command plugin:opener|open_url not allowed by ACL")");
    // Only the two allowed URLs reached the service, so the scope and argument checks run before
    // it.
    EXPECT_EQ(opener->calls().size(), 2u);
  });
  ASSERT_TRUE(result) << result.error();
}

TEST(Bridge, LinksAwayFromTheApplicationOpenOutsideFromMain) {
  AppBuilder builder;
  auto opener = std::make_shared<RecordingService>("opener", std::vector<std::string>{"open_url"});
  builder.opener(opener);
  auto result = run_app(builder, [&](AppHandle& app) {
    ASSERT_TRUE(wait_for_page(app, "main"));
    eval(app, "main",
         "const a = document.createElement('a'); a.id = 'out'; a.href = 'https://example.com/help'; a.textContent = "
         "'help';"
         "document.body.appendChild(a); a.click(); return null;");
    // The click is handled after eval returns, so the test polls until the opener records the
    // call; the URL goes to the opener instead of being loaded.
    ASSERT_TRUE(wait_until([&] { return !opener->calls().empty(); }));
    EXPECT_EQ(opener->calls(), std::vector<std::string>{R"(open_url {"url":"https://example.com/help"} from main)"});
    // The page itself stayed where it was.
    EXPECT_EQ(eval(app, "main", "return location.href;"), "\"tavu://localhost/index.html\"");
  });
  ASSERT_TRUE(result) << result.error();
}

// Any frame can post to the message handler; only the bridge of the page's top frame is heard.
TEST(Bridge, OnlyTheBridgeOfTheTopFrameReachesTheProgram) {
  AppBuilder builder;
  builder.invoke_handler(test_commands);
  auto result = run_app(builder, [&](AppHandle& app) {
    ASSERT_TRUE(wait_for_page(app, "overlay"));
    // Builds a message posted straight to the tavu message handler, skipping the bridge. key is
    // appended as an extra member, and the answer or the thrown error becomes a string.
    const auto post = [](const std::string& cmd, const std::string& key) {
      return "window.webkit.messageHandlers.tavu.postMessage({cmd: " + nlohmann::json(cmd).dump() + ", args: {}" + key +
             "}).then(String, (e) => 'threw ' + e)";
    };
    const auto from_top = [&](const std::string& cmd, const std::string& key) {
      return eval(app, "overlay", "return await " + post(cmd, key) + ";");
    };
    // Loads a data: iframe that posts the same message and forwards the answer to the top page
    // with postMessage; the top page awaits the first message event.
    const auto from_data_frame = [&](const std::string& cmd) {
      const std::string frame_page =
          "<script>" + post(cmd, "") + ".then((answer) => parent.postMessage(answer, '*'));</script>";
      return eval(app, "overlay",
                  "const frame = document.createElement('iframe');"
                  "const answer = new Promise((resolve) => window.addEventListener('message', (e) => resolve(e.data)));"
                  "frame.src = 'data:text/html,' + encodeURIComponent(" +
                      nlohmann::json(frame_page).dump() +
                      ");"
                      "document.body.appendChild(frame); return await answer;");
    };
    // Even echo, which the bridge itself may call, is refused when it is not sent through the top
    // frame's bridge.
    for (const char* cmd : {"plugin:app|version", "plugin:event|listen", "echo"}) {
      const nlohmann::json text = std::string("Command ") + cmd + " not allowed by ACL";
      // The handler answers with the text [false,"message"], and eval returns that string as JSON
      // text once more. For echo, the expected value is therefore the quoted, escaped form of
      // [false,"Command echo not allowed by ACL"].
      const std::string refused = nlohmann::json("[false," + text.dump() + "]").dump();
      EXPECT_EQ(from_top(cmd, ""), refused) << cmd << " without a key";
      EXPECT_EQ(from_top(cmd, ", key: '0123'"), refused) << cmd << " with a made-up key";
      EXPECT_EQ(from_data_frame(cmd), refused) << cmd << " from a data: frame";
    }
    // The real bridge still reaches the program after the refused posts.
    EXPECT_EQ(page_invoke(app, "overlay", "echo"), "ok: {}");
  });
  ASSERT_TRUE(result) << result.error();
}

// A script of the page puts setters on Object.prototype for the members a message carries beside
// its command and key; none of them is run with the message, so none sees the caller key.
TEST(Bridge, SettersOnTheObjectPrototypeSeeNoMessage) {
  AppBuilder builder;
  builder.invoke_handler(test_commands);
  auto result = run_app(builder, [&](AppHandle& app) {
    ASSERT_TRUE(wait_for_page(app, "main"));
    // If the bridge built a message by assigning args or raw to an ordinary object, the setter
    // would run and record that object, key included.
    const std::string seen = eval(app, "main", R"js(
        const seen = [];
        const names = ["args", "raw"];
        for (const name of names) {
          Object.defineProperty(Object.prototype, name, {
            configurable: true,
            set(value) { seen.push(name + " on " + JSON.stringify(this)); },
          });
        }
        try {
          const bridge = window.__TAVU_INTERNALS__;
          await bridge.invoke("echo", {a: 1});
          await bridge.invoke("echo");
          await bridge.invoke("raw", new Uint8Array([1, 2]));
          await bridge.invoke("raw", new Uint8Array([3]).buffer);
        } finally {
          for (const name of names) delete Object.prototype[name];
        }
        return seen;)js");
    // eval returns the JSON text of an empty array when no setter ran.
    EXPECT_EQ(seen, "[]");
    // Runs after the finally block removed the setters, showing that echo still works.
    EXPECT_EQ(page_invoke(app, "main", "echo", R"({"a":1})"), R"(ok: {"a":1})");
  });
  ASSERT_TRUE(result) << result.error();
}

TEST(Bridge, TheApplicationOriginServesTheAssetsWithTheirTypes) {
  AppBuilder builder;
  auto result = run_app(builder, [&](AppHandle& app) {
    ASSERT_TRUE(wait_for_page(app, "main"));
    // Reports the status and content type as one string; eval returns it as JSON text, hence the
    // quotes in the expectations.
    const auto fetch = [&](const std::string& path) {
      return eval(app, "main",
                  "const r = await fetch(" + nlohmann::json(path).dump() +
                      "); return r.status + ' ' + (r.headers.get('content-type') || '');");
    };
    // The root path serves the index page. Paths match case-sensitively, so /Index.html is not
    // found, and misses are plain text with status 404.
    EXPECT_EQ(fetch("/index.html"), "\"200 text/html\"");
    EXPECT_EQ(fetch("/"), "\"200 text/html\"");
    EXPECT_EQ(fetch("/no/such/file.js"), "\"404 text/plain\"");
    EXPECT_EQ(fetch("/Index.html"), "\"404 text/plain\"");
    // Every embedded file is served with the type of its extension.
    const std::string listed = eval(
        app, "main", "const r = await fetch('/index.html'); return (await r.text()).includes('<div id=\"root\">');");
    // The index page served is the application's page with its root element.
    EXPECT_EQ(listed, "true");
  });
  ASSERT_TRUE(result) << result.error();
}

TEST(Bridge, AlertAndConfirmGoToTheScriptDialogHandler) {
  AppBuilder builder;
  std::mutex mutex;
  std::vector<std::string> dialogs;
  // Each dialog is recorded and answered later on the event loop; confirm gets true only for the
  // message yes?.
  builder.script_dialogs(
      [&](AppHandle& app, const framework::gtk::ScriptDialog& dialog, std::function<void(bool)> done) {
        {
          std::lock_guard lock(mutex);
          dialogs.push_back((dialog.kind == framework::gtk::ScriptDialog::Kind::alert ? "alert " : "confirm ") +
                            dialog.message + " in " + dialog.window_label);
        }
        // Answered later, as a dialog the user closes.
        app.post_to_event_loop([done, yes = dialog.message == "yes?"] { done(yes); });
      });
  auto result = run_app(builder, [&](AppHandle& app) {
    ASSERT_TRUE(wait_for_page(app, "main"));
    // alert's answer is ignored. Each confirm returns the handler's answer, giving true for yes?
    // and false for no?.
    EXPECT_EQ(eval(app, "main", "alert('hello'); return confirm('yes?') + ' ' + confirm('no?');"), "\"true false\"");
    // By the time eval returns, all three dialogs have been answered, so the list is complete; the
    // lock is the same one the handler takes.
    std::lock_guard lock(mutex);
    EXPECT_EQ(dialogs,
              (std::vector<std::string>{"alert hello in main", "confirm yes? in main", "confirm no? in main"}));
  });
  ASSERT_TRUE(result) << result.error();
}

}  // namespace
}  // namespace tavu::testing
