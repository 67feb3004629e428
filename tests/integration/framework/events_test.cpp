// Events from the program to the pages of every window, and to one window.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app_harness.h"

namespace tavu::testing {
namespace {

using framework::AppHandle;
using framework::gtk::AppBuilder;

// Listens to `event` in the page through the bridge and keeps what arrives in window.received
// (and the listener's id in window.listeners).
std::string listen(AppHandle& app, const std::string& label, const std::string& event) {
  return eval(app, label,
              "window.received = window.received || [];"
              "const internals = window.__TAVU_INTERNALS__;"
              "const handler = internals.transformCallback((e) => window.received.push(e));"
              "const id = await internals.invoke('plugin:event|listen', {event: " +
                  nlohmann::json(event).dump() +
                  ", target: {kind: 'Any'}, handler});"
                  "window.listeners = {...window.listeners, [" +
                  nlohmann::json(event).dump() +
                  "]: id};"
                  "return id;");
}

std::string received(AppHandle& app, const std::string& label) {
  return eval(app, label, "return JSON.stringify((window.received || []).map((e) => [e.event, e.payload]));");
}

// `json_text` the way received() answers it: as a JSON string.
std::string quoted(const std::string& json_text) { return nlohmann::json(json_text).dump(); }

// Pages listen, then events are sent: each window's page receives what its row expects. Every
// listener gets an id of its own, and a delivered record carries the id of its listener.
struct Delivery {
  std::string name;
  std::vector<std::pair<std::string, std::string>> listens;  // window label and event
  // Sends the events; `ids` are the listener ids, in the order of `listens`.
  std::function<void(AppHandle& app, const std::vector<std::string>& ids)> send;
  std::string main_receives, overlay_receives;  // [[event, payload], ...] as JSON text
};

void PrintTo(const Delivery& c, std::ostream* os) { *os << c.name; }

class EventDelivery : public ::testing::TestWithParam<Delivery> {};

TEST_P(EventDelivery, ReachesTheListeningPages) {
  const Delivery& c = GetParam();
  AppBuilder builder;
  auto result = run_app(builder, [&](AppHandle& app) {
    ASSERT_TRUE(wait_for_page(app, "main"));
    ASSERT_TRUE(wait_for_page(app, "overlay"));
    std::vector<std::string> ids;
    for (const auto& [label, event] : c.listens) ids.push_back(listen(app, label, event));
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());

    c.send(app, ids);
    const std::map<std::string, std::string> expected = {{"main", c.main_receives}, {"overlay", c.overlay_receives}};
    // Deliveries are queued in order: once the expected ones have arrived, nothing else is on its way.
    for (const auto& [label, events] : expected) {
      if (events != "[]") {
        EXPECT_TRUE(wait_until([&] { return received(app, label) == quoted(events); })) << label;
      }
    }
    for (const auto& [label, events] : expected) {
      EXPECT_EQ(received(app, label), quoted(events)) << label;
      EXPECT_EQ(eval(app, label, "return (window.received || []).every((e) => window.listeners[e.event] === e.id);"),
                "true")
          << label;
    }
  });
  ASSERT_TRUE(result) << result.error();
}

INSTANTIATE_TEST_SUITE_P(
    Events, EventDelivery,
    ::testing::ValuesIn(std::vector<Delivery>{
        {"AnEmittedEventReachesEveryListeningPage",
         {{"main", "mic-status-changed"}, {"overlay", "mic-status-changed"}, {"overlay", "mic-level"}},
         [](AppHandle& app, const std::vector<std::string>&) {
           // From another thread, as the background tasks emit.
           ASSERT_TRUE(app.emit("mic-status-changed", "null"));
           ASSERT_TRUE(app.emit("mic-level", "0.25"));
           ASSERT_TRUE(app.emit("overlay-shape-changed", "\"circle\""));  // nobody listens
         },
         R"([["mic-status-changed",null]])",
         R"([["mic-status-changed",null],["mic-level",0.25]])"},
        {"EmitToReachesOnlyThatWindowAndUnlistenStopsDelivery",
         {{"main", "ping"}, {"overlay", "ping"}},
         [](AppHandle& app, const std::vector<std::string>& ids) {
           ASSERT_TRUE(app.emit_to("overlay", "ping", "1"));
           ASSERT_TRUE(wait_until([&] { return received(app, "overlay") == quoted(R"([["ping",1]])"); }));
           EXPECT_EQ(eval(app, "main",
                          "return await window.__TAVU_INTERNALS__.invoke('plugin:event|unlisten', {event: 'ping', "
                          "eventId: " +
                              ids[0] + "});"),
                     "null");
           ASSERT_TRUE(app.emit("ping", "2"));
         },
         "[]",
         R"([["ping",1],["ping",2]])"},
        {"PagesEmitToEachOther",
         {{"overlay", "hello"}},
         [](AppHandle& app, const std::vector<std::string>&) {
           EXPECT_EQ(eval(app, "main",
                          "return await window.__TAVU_INTERNALS__.invoke('plugin:event|emit_to', {target: {kind: "
                          "'WebviewWindow', label: 'overlay'}, event: 'hello', payload: {from: 'main'}});"),
                     "null");
         },
         "[]",
         R"([["hello",{"from":"main"}]])"},
    }));

// Events sent faster than the page draws reach it at most once a frame, each with the last payload
// sent: a burst within one turn of the event loop arrives once.
TEST(Events, ABurstReachesThePageOnceWithTheLastPayloadOfEachEvent) {
  AppBuilder builder;
  auto result = run_app(builder, [&](AppHandle& app) {
    ASSERT_TRUE(wait_for_page(app, "main"));
    listen(app, "main", "mic-level");
    listen(app, "main", "mic-status-changed");
    on_loop<bool>(app, [&] {
      for (int i = 1; i <= 500; ++i) {
        EXPECT_TRUE(app.emit("mic-level", std::to_string(i)));
        EXPECT_TRUE(app.emit("mic-status-changed", "null"));
      }
      return true;
    });
    const std::string expected = quoted(R"([["mic-level",500],["mic-status-changed",null]])");
    EXPECT_TRUE(wait_until([&] { return received(app, "main") == expected; })) << received(app, "main");

    // A later event is sent as well, in a frame of its own.
    ASSERT_TRUE(app.emit("mic-level", "7"));
    const std::string then = quoted(R"([["mic-level",500],["mic-status-changed",null],["mic-level",7]])");
    EXPECT_TRUE(wait_until([&] { return received(app, "main") == then; })) << received(app, "main");
  });
  ASSERT_TRUE(result) << result.error();
}

TEST(Events, BadEventsAreRefused) {
  AppBuilder builder;
  auto result = run_app(builder, [&](AppHandle& app) {
    EXPECT_FALSE(app.emit("mic-level", "not json"));
    EXPECT_FALSE(app.emit("", "null"));
    ASSERT_TRUE(wait_for_page(app, "main"));
    EXPECT_EQ(page_invoke(app, "main", "plugin:event|listen", R"({"target":{"kind":"Any"},"handler":1})"),
              R"(err: "invalid args for command listen: missing event")");
    EXPECT_EQ(page_invoke(app, "main", "plugin:event|listen", R"({"event":"x","target":{"kind":"Any"}})"),
              R"(err: "invalid args for command listen: missing handler")");
  });
  ASSERT_TRUE(result) << result.error();
}

TEST(Events, AReloadedPageLosesItsListeners) {
  AppBuilder builder;
  auto result = run_app(builder, [&](AppHandle& app) {
    ASSERT_TRUE(wait_for_page(app, "main"));
    listen(app, "main", "ping");
    eval(app, "main", "window.before = true; location.reload(); return null;");
    ASSERT_TRUE(wait_until([&] {
      return eval(app, "main", "return window.before === undefined && document.readyState === 'complete';") == "true";
    }));
    ASSERT_TRUE(app.emit("ping", "1"));
    listen(app, "main", "pong");
    ASSERT_TRUE(app.emit("pong", "2"));
    ASSERT_TRUE(wait_until([&] { return received(app, "main") == R"("[[\"pong\",2]]")"; })) << received(app, "main");
  });
  ASSERT_TRUE(result) << result.error();
}

}  // namespace
}  // namespace tavu::testing
