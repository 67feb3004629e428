import { errorText, invoke } from "../bridge/commands";
import { listenAll } from "../bridge/events";
import type { AudioDevice } from "../bridge/types";
import { Store, useOwnedStore } from "./store";
import { whileVisible } from "./visibility";

export interface DeviceFields {
  devices: AudioDevice[];
  defaultDevice: AudioDevice | null;
  activeDeviceId: string | null;
  hotkey: string | null;
  pttEnabled: boolean;
  muteAllEnabled: boolean;
  muteSoundPath: string | null;
  unmuteSoundPath: string | null;
  loading: boolean;
  error: string | null;
}

export const POLL_INTERVAL_MS = 1000;
export const SPLASH_HOLD_MS = 1500;
export const SPLASH_RETRY_MS = 500;

const initialFields: DeviceFields = {
  devices: [],
  defaultDevice: null,
  activeDeviceId: null,
  hotkey: null,
  pttEnabled: false,
  muteAllEnabled: false,
  muteSoundPath: null,
  unmuteSoundPath: null,
  loading: true,
  error: null,
};

type LoadStep = [command: string, store: (answer: never) => Partial<DeviceFields>];

// The eight reads of one load, in the order they are made.
const loadSteps: LoadStep[] = [
  ["get_devices", (devices: AudioDevice[]) => ({ devices })],
  ["get_default_device", (defaultDevice: AudioDevice) => ({ defaultDevice })],
  ["get_selected_device", (activeDeviceId: string | null) => ({ activeDeviceId })],
  ["get_hotkey", (hotkey: string | null) => ({ hotkey })],
  ["get_ptt_enabled", (pttEnabled: boolean) => ({ pttEnabled })],
  ["get_mute_all_enabled", (muteAllEnabled: boolean) => ({ muteAllEnabled })],
  ["get_mute_sound", (muteSoundPath: string | null) => ({ muteSoundPath })],
  ["get_unmute_sound", (unmuteSoundPath: string | null) => ({ unmuteSoundPath })],
];

// The polled state of the controlled microphone and the feature switches.
export class DeviceState extends Store<DeviceFields> {
  private timers = new Set<ReturnType<typeof setTimeout>>();
  private stopLoading: (() => void) | undefined;
  private disposed = false;

  constructor() {
    super(initialFields);
  }

  // Loads only while the window is shown (nothing else shows the answers); showing it loads at once.
  start(): void {
    this.disposed = false;
    this.stopLoading = whileVisible(() => {
      void this.refresh();
      const poll = setInterval(() => void this.refresh(), POLL_INTERVAL_MS);
      const unlisten = listenAll({ "mic-status-changed": () => void this.refresh() });
      return () => {
        clearInterval(poll);
        unlisten();
      };
    });
  }

  dispose(): void {
    this.disposed = true;
    this.stopLoading?.();
    this.stopLoading = undefined;
    this.timers.forEach(clearTimeout);
    this.timers.clear();
  }

  refresh = (): Promise<void> => this.load(false);

  private async load(isRetry: boolean): Promise<void> {
    try {
      for (const [command, store] of loadSteps) {
        const answer = await invoke<never>(command);
        this.update(store(answer));
      }
    } catch (error) {
      console.error("Fetch error:", error);
      if (!this.state.loading) {
        this.update({ error: errorText(error) });
      } else if (isRetry) {
        this.update({ error: errorText(error), loading: false });
      } else {
        this.later(SPLASH_RETRY_MS, () => void this.load(true));
      }
      return;
    }
    this.update({ error: null });
    if (this.state.loading) this.later(SPLASH_HOLD_MS, () => this.update({ loading: false }));
  }

  toggleMute = async (device: AudioDevice): Promise<void> => {
    const muted = !device.is_muted;
    const { devices, defaultDevice } = this.state;
    this.update({
      devices: devices.map((d) => (d.id === device.id ? { ...d, is_muted: muted } : d)),
      defaultDevice:
        defaultDevice && defaultDevice.id === device.id ? { ...defaultDevice, is_muted: muted } : defaultDevice,
    });
    try {
      await invoke("set_mute", { deviceId: device.id, muted });
    } catch (error) {
      console.error("Failed to toggle mute", error);
      void this.refresh();
    }
  };

  setSelectedDeviceBackend = async (deviceId: string | null): Promise<void> => {
    this.update({ activeDeviceId: deviceId });
    try {
      await invoke("set_selected_device", { deviceId });
    } catch (error) {
      console.error("Failed to sync selected device", error);
      void this.refresh();
    }
  };

  // Failures go back to the caller.
  setHotkey = async (shortcutStr: string): Promise<void> => {
    await invoke("set_hotkey", { shortcutStr });
    this.update({ hotkey: shortcutStr === "" ? null : shortcutStr });
  };

  setMuteSound = async (path: string | null): Promise<void> => {
    await invoke("set_mute_sound", { path });
    this.update({ muteSoundPath: path });
  };

  setUnmuteSound = async (path: string | null): Promise<void> => {
    await invoke("set_unmute_sound", { path });
    this.update({ unmuteSoundPath: path });
  };

  setPttEnabledBackend = async (enabled: boolean): Promise<void> => {
    try {
      await invoke("set_ptt_enabled", { enabled });
      this.update({ pttEnabled: enabled });
    } catch (error) {
      console.error(error);
    }
  };

  setMuteAllEnabledBackend = async (enabled: boolean): Promise<void> => {
    try {
      await invoke("set_mute_all_enabled", { enabled });
      this.update({ muteAllEnabled: enabled });
    } catch (error) {
      console.error(error);
    }
  };

  private update(change: Partial<DeviceFields>): void {
    if (!this.disposed) this.set(change);
  }

  private later(ms: number, run: () => void): void {
    if (this.disposed) return;
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      run();
    }, ms);
    this.timers.add(timer);
  }
}

export function useDeviceState(): DeviceState {
  return useOwnedStore(() => new DeviceState());
}
