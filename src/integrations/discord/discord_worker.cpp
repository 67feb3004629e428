/*
 * Runs the Discord presence on a thread of its own. discord_worker takes DiscordCommand messages
 * off a channel and hands each to PresenceWorker, which keeps whether presence is on, the mute
 * state, the details text and the time the mute began. Turning presence on connects and sends the
 * current state; a mute shows the muted activity, reconnecting first if the link was lost, and an
 * unmute clears it. update_discord_presence is where that state becomes client calls.
 */
#include "integrations/discord/discord_worker.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "integrations/discord/discord_activity.h"
#include "integrations/discord/discord_ipc_client.h"
#include "integrations/discord/discord_settings.h"
#include "support/fatal.h"

namespace tavu::discord {
namespace {

void say(const std::string& text) { write_stdout_line("[Discord] " + text); }

int64_t now_in_seconds() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // Clamped so a clock set before 1970 gives a start of 0 rather than a negative time.
  return seconds.count() < 0 ? 0 : seconds.count();
}

// All presence state; owned by the worker thread alone. `client` is present exactly when
// connected.
class PresenceWorker {
 public:
  void handle(const SetPresenceEnabled& message) { message.enabled ? switch_on() : switch_off(); }

  void handle(const SetMuted& message) {
    mic_muted_ = message.muted;
    if (!presence_enabled_) return;
    // Only a mute tries to bring back a lost connection.
    if (mic_muted_ && !client_) {
      say("Reconnecting on mute...");
      auto fresh = std::make_unique<DiscordIpcClient>(DISCORD_APP_ID);
      if (!fresh->connect()) {
        say("Failed to reconnect.");
        return;
      }
      say("Reconnected!");
      client_ = std::move(fresh);
    }
    if (!client_) return;  // an unmute never reconnects
    // The timer restarts at each mute and is cleared on unmute.
    start_time_ = mic_muted_ ? std::optional<int64_t>(now_in_seconds()) : std::nullopt;
    // Discord refusing the update leaves the connection as it is.
    if (!update_discord_presence(client_.get(), mic_muted_, start_time_, details_text_) && !client_->is_connected()) {
      say("Connection lost during update.");
      client_.reset();
    }
  }

  void handle(const SetCustomStatus& message) {
    details_text_ = message.text;
    if (presence_enabled_ && client_ && mic_muted_) {
      // The activity is shown only while muted, so the new text is sent now only then; otherwise
      // it waits for the next mute.
      update_discord_presence(client_.get(), true, start_time_, details_text_);
    }
  }

 private:
  void switch_on() {
    presence_enabled_ = true;
    // Already connected: only the flag changes.
    if (client_) return;
    say("Connecting...");
    auto fresh = std::make_unique<DiscordIpcClient>(DISCORD_APP_ID);
    if (auto connected = fresh->connect(); !connected) {
      say("Failed to connect: " + connected.error());
      return;
    }
    say("Connected!");
    client_ = std::move(fresh);
    // The current state is sent at once, so a mute that arrived while presence was off is shown.
    update_discord_presence(client_.get(), mic_muted_, start_time_, details_text_);
  }

  void switch_off() {
    presence_enabled_ = false;
    if (!client_) return;
    say("Disconnecting...");
    start_time_.reset();
    // client_ is emptied before close, so the worker counts as disconnected whatever close
    // returns.
    auto closing = std::move(client_);
    (void)closing->close();
  }

  bool presence_enabled_ = false;
  bool mic_muted_ = false;
  std::optional<int64_t> start_time_;
  std::string details_text_ = DEFAULT_DISCORD_DETAILS;
  std::unique_ptr<DiscordIpcClient> client_;
};

}  // namespace

bool update_discord_presence(DiscordIpcClient* client, bool muted, std::optional<int64_t> start_time,
                             const std::string& details) {
  if (!client) return false;
  if (muted) {
    say("Updating presence: State='Muted', Details='" + details + "'");
    if (auto set = client->set_activity(muted_activity(details, start_time)); !set) {
      say("Error setting activity: " + set.error());
      return false;
    }
    say("Activity set successfully!");
    return true;
  }
  say("Unmuted, clearing activity to allow other apps.");
  if (auto cleared = client->clear_activity(); !cleared) {
    say("Error clearing activity: " + cleared.error());
    return false;
  }
  return true;
}

void discord_worker(DiscordReceiver commands) {
  PresenceWorker worker;
  // recv gives nothing once every sender is gone, which ends the loop and the thread.
  while (auto message = commands.recv()) {
    std::visit([&](const auto& m) { worker.handle(m); }, *message);
  }
}

DiscordSender spawn_discord_worker() {
  auto [sender, receiver] = make_channel<DiscordCommand>();
  try {
    // The receiver is moved into the thread, which is detached and ends on its own when the
    // channel closes.
    std::thread([receiver = std::move(receiver)]() mutable {
      run_guarded([&] { discord_worker(std::move(receiver)); });
    }).detach();
  } catch (const std::system_error& error) {
    fatal(std::string("failed to spawn the Discord worker thread: ") + error.what());
  }
  return std::move(sender);
}

}  // namespace tavu::discord
