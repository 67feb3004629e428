import { describe, expect, it } from "vitest";
import type { AudioSession } from "../../bridge/types";
import { sortSessions } from "./sortSessions";

function session(id: string, name: string): AudioSession {
  return { id, name, volume: 1, is_muted: false, icon_path: null, icon_base64: null, peak: 0 };
}

describe("sortSessions", () => {
  it("orders by name, equal names by id, whatever order the program lists them in", () => {
    const listed = [
      session("render:zoom", "zoom"),
      session("render:pacat", "pacat"),
      session("render:b", "Firefox"),
      session("render:a", "Firefox"),
      session("capture:Ardour", "Ardour"),
    ];
    const ids = (list: AudioSession[]) => list.map((s) => s.id);
    const expected = ["capture:Ardour", "render:a", "render:b", "render:pacat", "render:zoom"];
    expect(ids(sortSessions(listed))).toEqual(expected);
    expect(ids(sortSessions([...listed].reverse()))).toEqual(expected);
  });

  it("compares by locale, not by code point", () => {
    const ids = sortSessions([session("1", "beta"), session("2", "Alpha"), session("3", "Ćma")]).map((s) => s.name);
    expect(ids).toEqual(["Alpha", "beta", "Ćma"]);
  });

  it("leaves the program's list as it was", () => {
    const listed = [session("b", "b"), session("a", "a")];
    sortSessions(listed);
    expect(listed.map((s) => s.id)).toEqual(["b", "a"]);
  });
});
