import { errorText, invoke } from "../bridge/commands";
import { listenAll } from "../bridge/events";
import type { AudioDevice } from "../bridge/types";
import { Freshness } from "./freshness";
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
// A load still unanswered after this long no longer holds back the next one.
export const LOAD_PATIENCE_MS = POLL_INTERVAL_MS;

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

type Field = keyof DeviceFields;
type Switchable = "pttEnabled" | "muteAllEnabled";

// The eight reads of one load, in the order they are made, and the field each answer goes to.
const loadSteps: [command: string, field: Field][] = [
  ["get_devices", "devices"],
  ["get_default_device", "defaultDevice"],
  ["get_selected_device", "activeDeviceId"],
  ["get_hotkey", "hotkey"],
  ["get_ptt_enabled", "pttEnabled"],
  ["get_mute_all_enabled", "muteAllEnabled"],
  ["get_mute_sound", "muteSoundPath"],
  ["get_unmute_sound", "unmuteSoundPath"],
];

// The polled state of the controlled microphone and the feature switches. Loads overlap and
// answers arrive in any order: a field keeps the newest value, by when its load began or its
// change was made, so a late answer never undoes what the user did or a newer load read.
// One load runs at a time: asked for while one is under way, one more follows when it ends.
export class DeviceState extends Store<DeviceFields> {
  private timers = new Set<ReturnType<typeof setTimeout>>();
  private stopLoading: (() => void) | undefined;
  // One object per start; work begun under an earlier one stops.
  private run: object | null = null;
  private freshness = new Freshness<Field>();
  private requested = new Map<Switchable, { stamp: number; enabled: boolean }>();
  private underWay: { began: number; done: Promise<void> } | null = null;
  private next: Promise<void> | null = null;

  constructor() {
    super(initialFields);
  }

  // Loads only while the window is shown (nothing else shows the answers); showing it loads at once.
  start(): void {
    this.run = {};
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
    this.run = null;
    this.stopLoading?.();
    this.stopLoading = undefined;
    this.timers.forEach(clearTimeout);
    this.timers.clear();
  }

  // A load asked for while one is under way waits for it; its answers count from when it was asked.
  refresh = (): Promise<void> => {
    const asked = this.freshness.next();
    const current = this.underWay;
    if (current && Date.now() - current.began < LOAD_PATIENCE_MS) {
      this.next ??= current.done.then(() => {
        this.next = null;
        return this.startLoad(asked);
      });
      return this.next;
    }
    return this.startLoad(asked);
  };

  private startLoad(stamp: number): Promise<void> {
    const done: Promise<void> = this.load(false, stamp).finally(() => {
      if (this.underWay?.done === done) this.underWay = null;
    });
    this.underWay = { began: Date.now(), done };
    return done;
  }

  private async load(isRetry: boolean, stamp = this.freshness.next()): Promise<void> {
    const run = this.run;
    if (run === null) return;
    try {
      for (const [command, field] of loadSteps) {
        const answer = await invoke<unknown>(command);
        if (this.run !== run) return;
        this.store(field, stamp, answer);
      }
    } catch (error) {
      if (this.run !== run) return;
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
    this.changeDevice(device.id, { is_muted: muted });
    try {
      await invoke("set_mute", { deviceId: device.id, muted });
    } catch (error) {
      console.error("Failed to toggle mute", error);
      void this.refresh();
    }
  };

  // Sets a device's input volume; shown at once, a failure is only logged.
  setVolume = (deviceId: string, volume: number): void => {
    this.changeDevice(deviceId, { volume });
    invoke("set_volume", { deviceId, volume }).catch((error) => console.error(error));
  };

  setSelectedDeviceBackend = async (deviceId: string | null): Promise<void> => {
    this.freshness.change("activeDeviceId");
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
    const stamp = this.freshness.next();
    await invoke("set_hotkey", { shortcutStr });
    this.store("hotkey", stamp, shortcutStr === "" ? null : shortcutStr);
  };

  setMuteSound = async (path: string | null): Promise<void> => {
    const stamp = this.freshness.next();
    await invoke("set_mute_sound", { path });
    this.store("muteSoundPath", stamp, path);
  };

  setUnmuteSound = async (path: string | null): Promise<void> => {
    const stamp = this.freshness.next();
    await invoke("set_unmute_sound", { path });
    this.store("unmuteSoundPath", stamp, path);
  };

  setPttEnabledBackend = (enabled: boolean): Promise<void> =>
    this.setSwitch("pttEnabled", "set_ptt_enabled", enabled);

  setMuteAllEnabledBackend = (enabled: boolean): Promise<void> =>
    this.setSwitch("muteAllEnabled", "set_mute_all_enabled", enabled);

  // The flag the latest unanswered request asks for, else the stored one: what a toggle flips.
  wanted(field: Switchable): boolean {
    return this.requested.get(field)?.enabled ?? this.state[field];
  }

  private async setSwitch(field: Switchable, command: string, enabled: boolean): Promise<void> {
    const stamp = this.freshness.next();
    this.requested.set(field, { stamp, enabled });
    try {
      await invoke(command, { enabled });
      this.store(field, stamp, enabled);
    } catch (error) {
      console.error(error);
    } finally {
      if (this.requested.get(field)?.stamp === stamp) this.requested.delete(field);
    }
  }

  // Changes a device at once in the list and, when it is the default device, there too.
  private changeDevice(deviceId: string, change: Partial<AudioDevice>): void {
    const { devices, defaultDevice } = this.state;
    const changed: Partial<DeviceFields> = {};
    if (devices.some((d) => d.id === deviceId)) {
      changed.devices = devices.map((d) => (d.id === deviceId ? { ...d, ...change } : d));
      this.freshness.change("devices");
    }
    if (defaultDevice?.id === deviceId) {
      changed.defaultDevice = { ...defaultDevice, ...change };
      this.freshness.change("defaultDevice");
    }
    this.update(changed);
  }

  private store(field: Field, stamp: number, value: unknown): void {
    if (this.freshness.take(field, stamp)) this.update({ [field]: value } as Partial<DeviceFields>);
  }

  private update(change: Partial<DeviceFields>): void {
    if (this.run !== null) this.set(change);
  }

  private later(ms: number, run: () => void): void {
    if (this.run === null) return;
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
