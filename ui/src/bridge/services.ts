import { invoke } from "./commands";

export function appVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

export function startDragging(): Promise<void> {
  return invoke("plugin:window|start_dragging", {});
}

export const autostart = {
  isEnabled: () => invoke<boolean>("plugin:autostart|is_enabled"),
  enable: () => invoke<void>("plugin:autostart|enable"),
  disable: () => invoke<void>("plugin:autostart|disable"),
};

export type DialogKind = "info" | "warning" | "error";

export interface FileFilter {
  name: string;
  extensions: string[];
}

export const dialog = {
  openFile: (filters: FileFilter[]) =>
    invoke<string | null>("plugin:dialog|open", {
      options: { multiple: false, directory: false, filters },
    }),
  message: (message: string, title: string, kind: DialogKind) =>
    invoke<void>("plugin:dialog|message", { message, title, kind }),
  ask: (message: string, title: string, kind: DialogKind, okLabel: string, cancelLabel: string) =>
    invoke<boolean>("plugin:dialog|ask", { message, title, kind, okLabel, cancelLabel }),
};

export interface UpdateOffer {
  version: string;
  currentVersion: string;
  body?: string | null;
  date?: string | null;
}

export const updater = {
  check: () => invoke<UpdateOffer | null>("plugin:updater|check", {}),
  downloadAndInstall: () => invoke<void>("plugin:updater|download_and_install", {}),
};

export function restartApp(): Promise<void> {
  return invoke("plugin:process|restart", {});
}
