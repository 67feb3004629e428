// Events from the program to the pages of every window, and to one window.
#include <gtest/gtest.h>

#include <thread>

#include "app_harness.h"

namespace tavu::testing {
namespace {

using framework::AppHandle;
using framework::gtk::AppBuilder;

// Listens to `event` in the page through the bridge and keeps what arrives in window.received.
std::string listen(AppHandle& app, const std::string& label, const std::string& event) {
  return eval(app, label,
              "window.received = window.received || [];"
              "const internals = window.__TAVU_INTERNALS__;"
              "const handler = internals.transformCallback((e) => window.received.push(e));"
              "return await internals.invoke('plugin:event|listen', {event: " +
                  nlohmann::json(event).dump() + ", target: {kind: 'Any'}, handler});");
}

std::string received(AppHandle& app, const std::string& label) {
  return eval(app, label, "return JSON.stringify((window.received || []).map((e) => [e.event, e.payload]));");
}

TEST(Events, AnEmittedEventReachesEveryListeningPage) {
  AppBuilder builder;
  auto result = run_app(builder, [&](AppHandle& app) {
    ASSERT_TRUE(wait_for_page(app, "main"));
    ASSERT_TRUE(wait_for_page(app, "overlay"));
    const std::string main_id = listen(app, "main", "mic-status-changed");
    const std::string overlay_id = listen(app, "overlay", "mic-status-changed");
    listen(app, "overlay", "mic-level");
    EXPECT_NE(main_id, overlay_id);

    // From another thread, as the background tasks emit.
    ASSERT_TRUE(app.emit("mic-status-changed", "null"));
    ASSERT_TRUE(app.emit("mic-level", "0.25"));
    ASSERT_TRUE(app.emit("overlay-shape-changed", "\"circle\""));  // nobody listens
    const std::string main_expected = R"("[[\"mic-status-changed\",null]]")";
    const std::string overlay_expected = R"("[[\"mic-status-changed\",null],[\"mic-level\",0.25]]")";
    EXPECT_TRUE(wait_until([&] { return received(app, "main") == main_expected; })) << received(app, "main");
    EXPECT_TRUE(wait_until([&] { return received(app, "overlay") == overlay_expected; })) << received(app, "overlay");

    // The delivered record carries the listener's event id.
    EXPECT_EQ(eval(app, "main", "return window.received[0].id;"), main_id);
  });
  ASSERT_TRUE(result) << result.error();
}

TEST(Events, EmitToReachesOnlyThatWindowAndUnlistenStopsDelivery) {
  AppBuilder builder;
  auto result = run_app(builder, [&](AppHandle& app) {
    ASSERT_TRUE(wait_for_page(app, "main"));
    ASSERT_TRUE(wait_for_page(app, "overlay"));
    const std::string main_id = listen(app, "main", "ping");
    listen(app, "overlay", "ping");
    ASSERT_TRUE(app.emit_to("overlay", "ping", "1"));
    ASSERT_TRUE(wait_until([&] { return received(app, "overlay") == R"("[[\"ping\",1]]")"; }));

    EXPECT_EQ(eval(app, "main",
                   "return await window.__TAVU_INTERNALS__.invoke('plugin:event|unlisten', {event: 'ping', eventId: " +
                       main_id + "});"),
              "null");
    ASSERT_TRUE(app.emit("ping", "2"));
    ASSERT_TRUE(wait_until([&] { return received(app, "overlay") == R"("[[\"ping\",1],[\"ping\",2]]")"; }));
    // Both deliveries were queued in order, so main had its turn before overlay's second one.
    EXPECT_EQ(received(app, "main"), R"("[]")");
  });
  ASSERT_TRUE(result) << result.error();
}

TEST(Events, PagesEmitToEachOther) {
  AppBuilder builder;
  auto result = run_app(builder, [&](AppHandle& app) {
    ASSERT_TRUE(wait_for_page(app, "main"));
    ASSERT_TRUE(wait_for_page(app, "overlay"));
    listen(app, "overlay", "hello");
    EXPECT_EQ(eval(app, "main",
                   "return await window.__TAVU_INTERNALS__.invoke('plugin:event|emit_to', {target: {kind: 'WebviewWindow', "
                   "label: 'overlay'}, event: 'hello', payload: {from: 'main'}});"),
              "null");
    EXPECT_TRUE(wait_until([&] { return received(app, "overlay") == R"("[[\"hello\",{\"from\":\"main\"}]]")"; }))
        << received(app, "overlay");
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
    ASSERT_TRUE(wait_until([&] { return eval(app, "main", "return window.before === undefined && document.readyState === 'complete';") == "true"; }));
    ASSERT_TRUE(app.emit("ping", "1"));
    listen(app, "main", "pong");
    ASSERT_TRUE(app.emit("pong", "2"));
    ASSERT_TRUE(wait_until([&] { return received(app, "main") == R"("[[\"pong\",2]]")"; })) << received(app, "main");
  });
  ASSERT_TRUE(result) << result.error();
}

}  // namespace
}  // namespace tavu::testing
