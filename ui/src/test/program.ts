import type { AudioDevice } from "../bridge/types";
import { FakeBridge } from "./fakeBridge";

export function device(id: string, name: string, changes: Partial<AudioDevice> = {}): AudioDevice {
  return { id, name, is_default: false, volume: 0.5, is_muted: false, ...changes };
}

export const micA = device("mic-a", "Desk Mic", { is_default: true, volume: 0.8 });
export const micB = device("mic-b", "Headset", { volume: 0.3 });

// A bridge that answers every read the pages make with a plausible program state.
export function programBridge(label = "main"): FakeBridge {
  return new FakeBridge(label)
    .on("get_devices", [micA, micB])
    .on("get_default_device", micA)
    .on("get_selected_device", null)
    .on("get_hotkey", "Ctrl+Shift+M")
    .on("get_ptt_enabled", false)
    .on("get_mute_all_enabled", false)
    .on("get_mute_sound", null)
    .on("get_unmute_sound", null)
    .on("set_mute", null)
    .on("set_selected_device", null)
    .on("set_hotkey", null)
    .on("get_auto_mute_enabled", false)
    .on("get_discord_rpc_enabled", false)
    .on("get_overlay_enabled", false)
    .on("get_overlay_opacity", 0.85)
    .on("get_overlay_icon_size", 48)
    .on("get_overlay_shape", "circle")
    .on("get_overlay_visualizer", "glow")
    .on("get_overlay_border_color", "#22c55e")
    .on("get_auto_mute_threshold", 0.05)
    .on("get_auto_mute_delay", 30000)
    .on("get_discord_custom_status", "Silence is golden")
    .on("set_overlay_passthrough", null)
    .on("start_mic_monitoring", null)
    .on("stop_mic_monitoring", null)
    .on("get_audio_sessions", [])
    .on("get_peak_value", 0)
    .on("plugin:app|version", "0.1.0")
    .on("plugin:autostart|is_enabled", true)
    .on("plugin:updater|check", null);
}
