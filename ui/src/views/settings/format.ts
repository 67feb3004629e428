export const DEFAULT_SOUND_LABEL = "Default (Beep)";

// The file name of a chosen sound (after the last "/" or "\"), or the built-in tone's label.
export function soundLabel(path: string | null): string {
  if (path === null) return DEFAULT_SOUND_LABEL;
  return path.split(/[/\\]/).pop() || "Custom Sound";
}

// 30000 → "30s", 60000 → "1m", 90000 → "1m30s".
export function delayText(ms: number): string {
  const seconds = ms / 1000;
  if (seconds < 60) return `${seconds}s`;
  const minutes = Math.floor(seconds / 60);
  const rest = seconds % 60;
  return rest > 0 ? `${minutes}m${rest}s` : `${minutes}m`;
}

export function percent(value: number): string {
  return `${Math.round(value * 100)}%`;
}
