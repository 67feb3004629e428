export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

const MODIFIER_KEYS = new Set(["Control", "Shift", "Alt", "Meta"]);

// macOS names its Control-like modifier Cmd; everywhere else (Windows, Linux) it is Ctrl.
export function controlWord(userAgent: string): "Ctrl" | "Cmd" {
  return /Windows|Linux|X11|CrOS/.test(userAgent) ? "Ctrl" : "Cmd";
}

// The hotkey field's text for a key press: "" clears the field (Escape), null leaves it as it
// is (a modifier alone), otherwise the accelerator text such as "Ctrl+Shift+M".
export function hotkeyText(press: KeyPress, userAgent: string): string | null {
  if (press.key === "Escape") return "";
  if (MODIFIER_KEYS.has(press.key)) return null;
  const parts: string[] = [];
  if (press.ctrlKey) parts.push(controlWord(userAgent));
  if (press.shiftKey) parts.push("Shift");
  if (press.altKey) parts.push("Alt");
  if (press.metaKey) parts.push("Super");
  parts.push(press.key === " " ? "SPACE" : press.key.toUpperCase());
  return parts.join("+");
}
