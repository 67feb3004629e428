#pragma once
// Commands called the way the framework calls them: through invoke_handler, against the
// recording application handle, a data-only audio backend and a temporary settings folder.

#include <gtest/gtest.h>

#include <string>

#include "commands/invoke_handler.h"
#include "lib/settings/settings_store.h"
#include "support/app_state_harness.h"
#include "support/process.h"

namespace tavu::testing {

// How a call was answered.
struct Answer {
  bool handled = false;
  int answers = 0;  // resolve and reject calls together
  bool ok = false;
  std::string json;
};

inline Answer invoke(framework::AppHandle& app, const std::string& command, const std::string& data,
                     framework::InvokeBody::Kind kind = framework::InvokeBody::Kind::json,
                     const std::string& window = "main") {
  Answer answer;
  framework::Invoke call;
  call.command = command;
  call.body = {kind, data};
  call.window_label = window;
  call.resolve = [&](std::string json) {
    ++answer.answers;
    answer.ok = true;
    answer.json = std::move(json);
  };
  call.reject = [&](std::string json) {
    ++answer.answers;
    answer.ok = false;
    answer.json = std::move(json);
  };
  answer.handled = commands::invoke_handler(app, call);
  return answer;
}

// Poisons a lock the way a fatal stop does: by unwinding while holding it.
template <class T>
void poison(Guarded<T>& guarded) {
  try {
    auto lock = guarded.lock();
    throw FatalStop("poisoned for the test");
  } catch (const FatalStop&) {
  }
}

class CommandTest : public ::testing::Test, public AppStateHarness {
 protected:
  CommandTest() {
    audio->add_device({"mic-a", "Desk Microphone", false, 0.5f, false}, 0.25f);
    audio->add_device({"mic-b", "Headset Microphone", false, 0.75f, true}, 0.25f);
    register_app_state();
  }

  Answer call(const std::string& command, const std::string& args = "{}") { return invoke(*app, command, args); }
  Answer call_from(const std::string& window, const std::string& command) {
    return invoke(*app, command, "{}", framework::InvokeBody::Kind::json, window);
  }
  Answer call_raw(const std::string& command, const std::string& bytes) {
    return invoke(*app, command, bytes, framework::InvokeBody::Kind::raw);
  }

  AppConfig saved() { return load_config(*app); }
  bool settings_written() { return std::filesystem::exists(settings_dir.path() / "config.json"); }
};

}  // namespace tavu::testing
