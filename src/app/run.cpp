/*
 * Starts the program. It first claims the single-instance slot, then opens the default audio
 * output and spawns the voice gate and Discord workers. It configures a GTK AppBuilder whose setup
 * step hands those values to setup_app and routes second starts to on_second_start. The framework
 * context is built on a dedicated large-stack thread before the builder runs the event loop, and
 * the process then exits at once with the loop's code.
 */
#include "app/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app_context.h"
#include "audio/sound/audio_output.h"
#include "audio/sound/sound_player.h"
#include "audio/voice_gate/voice_gate.h"
#include "commands/invoke_handler.h"
#include "framework/gtk/app.h"
#include "framework/gtk/single_instance.h"
#include "integrations/discord/discord_worker.h"
#include "lib/handlers.h"
#include "lib/startup/setup_app.h"
#include "support/fatal.h"

namespace tavu {
namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// The optional stays empty unless the guarded build on the other thread stored a context; it is
// read only after pthread_join, which orders that write before the read.
struct ContextJob {
  std::optional<framework::Context> context;
};

void* build_context_thread(void* job) {
  run_guarded([&] { static_cast<ContextJob*>(job)->context = config::build_context(); });
  return nullptr;
}

// Builds the application context on a thread of its own with an 8 MiB stack and waits for it.
framework::Context build_context_on_own_thread() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // Set before pthread_create; the attributes may be destroyed right after creation because the
  // thread does not keep using them.
  pthread_attr_setstacksize(&attributes, kContextThreadStack);
  ContextJob job;
  pthread_t thread;
  int created = pthread_create(&thread, &attributes, build_context_thread, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
  pthread_join(thread, nullptr);
  if (!job.context) {
    write_stderr_line("failed to create the application context");
    std::exit(kFatalExitCode);
  }
  return std::move(*job.context);
}

}  // namespace

void run(RunOptions options) {
  // A second start shows the running copy instead and opens nothing of its own.
  auto claim = framework::gtk::claim_single_instance(std::string(config::kIdentifier));
  using Claim = framework::gtk::InstanceClaim::Kind;
  if (claim.kind == Claim::other_activated) return;
  if (claim.kind == Claim::other_silent) fatal("Tavu is already running but did not answer: " + claim.detail);
  if (claim.kind == Claim::unclaimed)
    write_stderr_line("Starting without the check for a running copy: " + claim.detail);
  std::shared_ptr<framework::gtk::SingleInstance> instance = std::move(claim.instance);

  auto output = audio::open_default_output();
  if (!output) fatal("Failed to get default audio output device: " + output.error());
  StartupValues values{
      .voice_gate_tx = audio::spawn_voice_gate(),
      .discord_tx = discord::spawn_discord_worker(),
      .sound_player = std::make_shared<audio::SoundPlayer>(*output),
  };

  framework::gtk::AppBuilder builder;
  builder.launch_at_login()
      .opener()
      .window_state()
      .dialogs()
      .updater()
      .restart()
      .on_window_event(hide_main_on_close)
      .global_shortcuts(on_global_shortcut)
      .setup([values = std::move(values), instance](framework::AppHandle& app) mutable {
        // Registered inside setup so that a later start of another copy can reach the app handle;
        // skipped when no single-instance object was obtained.
        if (instance) instance->on_activate([&app] { on_second_start(app); });
        return setup_app(app, std::move(values));
      })
      .invoke_handler(commands::invoke_handler);
  if (options.page_automation) builder.page_automation();

  framework::Context context = build_context_on_own_thread();
  auto ran = builder.run(std::move(context));
  if (!ran) fatal("error while running the application: " + ran.error());
  // Resets the opened output explicitly because std::_Exit below runs no destructors or atexit
  // handlers; the fflush is needed for the same reason.
  output.value().reset();
  // Detached workers still run: end the process without tearing down what they may touch.
  std::fflush(nullptr);
  std::_Exit(*ran);
}

}  // namespace tavu
