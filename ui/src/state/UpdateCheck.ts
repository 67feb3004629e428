import { errorText } from "../bridge/commands";
import { dialog, restartApp, updater } from "../bridge/services";
import { Store, useOwnedStore } from "./store";

export interface UpdateFields {
  checking: boolean;
}

// The self-update check. Silent hides only "no update" and failures; an offer is always asked.
export class UpdateCheck extends Store<UpdateFields> {
  constructor() {
    super({ checking: false });
  }

  start(): void {}

  dispose(): void {}

  checkForUpdates = async (silent: boolean): Promise<void> => {
    if (this.state.checking) return;
    this.set({ checking: true });
    try {
      const offer = await updater.check();
      if (offer) {
        const message = `Update to ${offer.version} is available!\n\nRelease notes: ${offer.body ?? ""}`;
        const accepted = await dialog.ask(message, "Update Available", "info", "Update", "Cancel");
        if (accepted) {
          await updater.downloadAndInstall();
          await restartApp();
        }
      } else if (!silent) {
        await dialog.message("You are on the latest version.", "No Update Available", "info");
      }
    } catch (error) {
      console.error("Failed to check for updates:", error);
      if (!silent) {
        await dialog
          .message(`Failed to check for updates: ${errorText(error)}`, "Error", "error")
          .catch((failure) => console.error(failure));
      }
    } finally {
      this.set({ checking: false });
    }
  };
}

export function useUpdateCheck(): UpdateCheck {
  return useOwnedStore(() => new UpdateCheck());
}
