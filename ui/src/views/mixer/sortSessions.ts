import type { AudioSession } from "../../bridge/types";

// Cards stand in name order, equal names by id, whatever order the program lists them in.
export function sortSessions(sessions: AudioSession[]): AudioSession[] {
  return [...sessions].sort((a, b) => a.name.localeCompare(b.name) || a.id.localeCompare(b.id));
}

export function percent(value: number): string {
  return `${Math.round(value * 100)}%`;
}
