type SuperModifier = "Meta" | "Super";

export interface KeyPress {
  key: string;
  code?: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  getModifierState?: (key: SuperModifier) => boolean;
}

const MODIFIER_KEYS = new Set(["Control", "Shift", "Alt", "Meta"]);
// The Super (logo) key by the names web views give it; WebKitGTK sets neither `metaKey` nor a
// modifier state on the keys pressed while it is held, so it is followed by its own presses.
const SUPER_KEYS = new Set(["Meta", "OS", "Super", "Hyper"]);
const SUPER_CODES = new Set(["MetaLeft", "MetaRight", "OSLeft", "OSRight"]);

export function isSuperKey(press: Pick<KeyPress, "key" | "code">): boolean {
  return SUPER_KEYS.has(press.key) || SUPER_CODES.has(press.code ?? "");
}

function superModifier(press: KeyPress): boolean {
  const names: SuperModifier[] = ["Meta", "Super"];
  return press.metaKey || names.some((name) => press.getModifierState?.(name) ?? false);
}

// macOS names its Control-like modifier Cmd; everywhere else (Windows, Linux) it is Ctrl.
export function controlWord(userAgent: string): "Ctrl" | "Cmd" {
  return /Windows|Linux|X11|CrOS/.test(userAgent) ? "Ctrl" : "Cmd";
}

// The hotkey field's text for a key press: "" clears the field (Escape), null leaves it as it
// is (a modifier alone), otherwise the accelerator text such as "Ctrl+Shift+M". `superHeld`
// says that a Super key went down and has not come up since.
export function hotkeyText(press: KeyPress, userAgent: string, superHeld = false): string | null {
  if (press.key === "Escape") return "";
  if (MODIFIER_KEYS.has(press.key) || isSuperKey(press)) return null;
  const parts: string[] = [];
  if (press.ctrlKey) parts.push(controlWord(userAgent));
  if (press.shiftKey) parts.push("Shift");
  if (press.altKey) parts.push("Alt");
  if (superHeld || superModifier(press)) parts.push("Super");
  parts.push(press.key === " " ? "SPACE" : press.key.toUpperCase());
  return parts.join("+");
}

// The hotkey field's key presses while it has the focus, with the Super key's own state.
export class HotkeyRecorder {
  private superDown = false;

  keyDown(press: KeyPress, userAgent: string): string | null {
    if (isSuperKey(press)) this.superDown = true;
    return hotkeyText(press, userAgent, this.superDown);
  }

  keyUp(press: Pick<KeyPress, "key" | "code">): void {
    if (isSuperKey(press)) this.superDown = false;
  }

  // A release while the field had no focus is never seen.
  reset(): void {
    this.superDown = false;
  }
}
