#pragma once
// What the command bodies share: the lock failure text and the load-patch-save of a setting.

#include <utility>

#include "lib/settings/settings_store.h"
#include "support/result.h"

namespace tavu::commands {

// A poisoned AppState lock, as the page hears of it.
inline Error lock_failed() { return make_error("Failed to lock state"); }

// Loads the settings, lets `patch` change its field(s) and saves the whole record; a failed save
// is the setter's answer, after the rest of what it does.
template <class Patch>
Status load_patch_save(framework::AppHandle& app, Patch&& patch) {
  return update_config(app, std::forward<Patch>(patch));
}

}  // namespace tavu::commands
