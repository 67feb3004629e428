import { autostart } from "../bridge/services";
import { Store, useOwnedStore } from "./store";

export const AUTOSTART_CONFIGURED_KEY = "autostart_configured";

export interface AutostartFields {
  autostartEnabled: boolean;
  loading: boolean;
}

// Launch at login: switched on once, on the first start without the local-storage key; after
// that the user's choice stands.
export class AutostartState extends Store<AutostartFields> {
  private disposed = false;

  constructor() {
    super({ autostartEnabled: false, loading: true });
  }

  start(): void {
    this.disposed = false;
    void this.check();
  }

  dispose(): void {
    this.disposed = true;
  }

  private async check(): Promise<void> {
    try {
      const enabled = await autostart.isEnabled();
      this.update({ autostartEnabled: enabled });
      if (localStorage.getItem(AUTOSTART_CONFIGURED_KEY) === null) {
        if (!enabled) {
          await autostart.enable();
          this.update({ autostartEnabled: true });
        }
        localStorage.setItem(AUTOSTART_CONFIGURED_KEY, "true");
      }
    } catch (error) {
      console.error("Failed to check autostart status:", error);
    } finally {
      this.update({ loading: false });
    }
  }

  toggleAutostart = async (): Promise<void> => {
    try {
      if (this.state.autostartEnabled) {
        await autostart.disable();
        this.update({ autostartEnabled: false });
      } else {
        await autostart.enable();
        this.update({ autostartEnabled: true });
      }
    } catch (error) {
      console.error("Failed to toggle autostart:", error);
    }
  };

  private update(change: Partial<AutostartFields>): void {
    if (!this.disposed) this.set(change);
  }
}

export function useAutostartState(): AutostartState {
  return useOwnedStore(() => new AutostartState());
}
