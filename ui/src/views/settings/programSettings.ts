import { invoke } from "../../bridge/commands";
import { Freshness } from "../../state/freshness";
import { Store, useOwnedStore } from "../../state/store";

export interface ProgramSettings {
  overlayEnabled: boolean;
  overlayOpacity: number;
  overlayIconSize: number;
  overlayShape: string;
  visualizer: string;
  borderColor: string;
  autoMuteEnabled: boolean;
  silenceThreshold: number;
  silenceDelay: number;
  discordEnabled: boolean;
  customStatus: string;
}

const startSettings: ProgramSettings = {
  overlayEnabled: false,
  overlayOpacity: 0.85,
  overlayIconSize: 48,
  overlayShape: "circle",
  visualizer: "glow",
  borderColor: "#22c55e",
  autoMuteEnabled: false,
  silenceThreshold: 0.05,
  silenceDelay: 30000,
  discordEnabled: false,
  customStatus: "",
};

// Read one after another when the view opens; the first failure ends the sequence.
const openingReads: [string, keyof ProgramSettings][] = [
  ["get_overlay_enabled", "overlayEnabled"],
  ["get_overlay_opacity", "overlayOpacity"],
  ["get_overlay_icon_size", "overlayIconSize"],
  ["get_overlay_shape", "overlayShape"],
  ["get_overlay_visualizer", "visualizer"],
  ["get_overlay_border_color", "borderColor"],
  ["get_auto_mute_enabled", "autoMuteEnabled"],
  ["get_auto_mute_threshold", "silenceThreshold"],
  ["get_auto_mute_delay", "silenceDelay"],
  ["get_discord_rpc_enabled", "discordEnabled"],
  ["get_discord_custom_status", "customStatus"],
];

// The settings the Settings view reads when it opens and the user then changes. A value the
// user has changed since the reads began keeps the user's value.
export class ProgramSettingsState extends Store<ProgramSettings> {
  private run: object | null = null;
  private freshness = new Freshness<keyof ProgramSettings>();

  constructor() {
    super(startSettings);
  }

  start(): void {
    const run = (this.run = {});
    const began = this.freshness.next();
    const readAll = async () => {
      try {
        await invoke("set_overlay_passthrough", { enabled: true });
        for (const [command, key] of openingReads) {
          const answer = await invoke<unknown>(command);
          if (this.run !== run) return;
          if (this.freshness.take(key, began)) this.set({ [key]: answer });
        }
      } catch (error) {
        console.error(error);
      }
    };
    void readAll();
  }

  dispose(): void {
    this.run = null;
  }

  // The user's change, shown at once.
  change = (values: Partial<ProgramSettings>): void => {
    for (const key of Object.keys(values) as (keyof ProgramSettings)[]) this.freshness.change(key);
    this.set(values);
  };
}

export function useProgramSettings(): ProgramSettingsState {
  return useOwnedStore(() => new ProgramSettingsState());
}
