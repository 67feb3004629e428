import { invoke } from "../../bridge/commands";

export interface StatusFlags {
  autoMute: boolean;
  discord: boolean;
  overlay: boolean;
}

export const noStatusFlags: StatusFlags = { autoMute: false, discord: false, overlay: false };

// Reads Home's three indicators one after another; all three are set together or not at all.
export async function readStatusFlags(): Promise<StatusFlags> {
  const autoMute = await invoke<boolean>("get_auto_mute_enabled");
  const discord = await invoke<boolean>("get_discord_rpc_enabled");
  const overlay = await invoke<boolean>("get_overlay_enabled");
  return { autoMute, discord, overlay };
}
