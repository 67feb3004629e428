import { fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AudioSession } from "../../bridge/types";
import { deferred, type FakeBridge } from "../../test/fakeBridge";
import { micA, programBridge } from "../../test/program";
import { advance, renderSettled, settle } from "../../test/render";
import { setPageVisible } from "../../test/visibility";
import { MixerView } from "./MixerView";

function session(id: string, name: string, changes: Partial<AudioSession> = {}): AudioSession {
  return { id, name, volume: 0.5, is_muted: false, icon_path: null, icon_base64: null, peak: 0.25, ...changes };
}

const icon = "data:image/png;base64,iVBORw0KGgo=";
let bridge: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers();
  bridge = programBridge();
});

afterEach(() => vi.useRealTimers());

const cardNames = () => [...document.querySelectorAll(".session-name")].map((e) => e.textContent);

describe("MixerView output tab", () => {
  it("shows Loading... until the first poll ends, then the empty note", async () => {
    const answer = deferred();
    bridge.on("get_audio_sessions", () => answer.promise);
    await renderSettled(<MixerView onBack={() => {}} />);
    expect(screen.getByText("Loading...")).toBeTruthy();
    bridge.on("get_audio_sessions", []);
    answer.resolve([]);
    await advance(0);
    expect(screen.queryByText("Loading...")).toBeNull();
    expect(screen.getByText("No active audio sessions found.")).toBeTruthy();
  });

  it("lists the sessions in name order and keeps their places from poll to poll", async () => {
    bridge.on("get_audio_sessions", [session("render:zoom", "zoom"), session("render:pacat", "pacat"), session("render:b", "Firefox")]);
    await renderSettled(<MixerView onBack={() => {}} />);
    expect(cardNames()).toEqual(["Firefox", "pacat", "zoom"]);
    bridge.on("get_audio_sessions", [session("render:pacat", "pacat"), session("render:b", "Firefox"), session("render:zoom", "zoom")]);
    await advance(100);
    expect(cardNames()).toEqual(["Firefox", "pacat", "zoom"]);
  });

  it("polls every 100 ms while open and stops when it goes away", async () => {
    const { unmount } = await renderSettled(<MixerView onBack={() => {}} />);
    expect(bridge.callsOf("get_audio_sessions")).toHaveLength(1);
    await advance(1000);
    expect(bridge.callsOf("get_audio_sessions")).toHaveLength(11);
    unmount();
    await advance(1000);
    expect(bridge.callsOf("get_audio_sessions")).toHaveLength(11);
  });

  it("rests while its window is hidden and polls at once when it is shown again", async () => {
    await renderSettled(<MixerView onBack={() => {}} />);
    setPageVisible(false);
    bridge.clearCalls();
    await advance(1000);
    expect(bridge.commands()).toEqual([]);
    setPageVisible(true);
    await advance(0);
    expect(bridge.callsOf("get_audio_sessions")).toHaveLength(1);
    await advance(100);
    expect(bridge.callsOf("get_audio_sessions")).toHaveLength(2);
  });

  it("shows volume, peak and icon, with the speaker for a missing or broken icon", async () => {
    bridge.on("get_audio_sessions", [
      session("render:a", "alpha", { icon_base64: icon, volume: 0.456, peak: 0.3 }),
      session("render:b", "beta", { peak: null }),
    ]);
    const { container } = await renderSettled(<MixerView onBack={() => {}} />);
    expect(screen.getByText("46%")).toBeTruthy();
    const peaks = [...container.querySelectorAll<HTMLElement>(".session-peak")].map((bar) => bar.style.width);
    expect(peaks).toEqual(["30%", "0%"]);
    const image = screen.getByAltText("alpha");
    expect(container.querySelectorAll(".session-icon svg")).toHaveLength(1);
    fireEvent.error(image);
    expect(screen.queryByAltText("alpha")).toBeNull();
    expect(container.querySelectorAll(".session-icon svg")).toHaveLength(2);
  });

  it("a slider change shows at once and sends one set_session_volume", async () => {
    bridge.on("get_audio_sessions", [session("render:pacat", "pacat")]).on("set_session_volume", null);
    await renderSettled(<MixerView onBack={() => {}} />);
    fireEvent.change(screen.getByRole("slider", { name: "pacat volume" }), { target: { value: "0.8" } });
    expect(screen.getByText("80%")).toBeTruthy();
    fireEvent.change(screen.getByRole("slider", { name: "pacat volume" }), { target: { value: "0.85" } });
    expect(bridge.callsOf("set_session_volume").map((c) => c.args)).toEqual([
      { sessionId: "render:pacat", volume: 0.8 },
      { sessionId: "render:pacat", volume: 0.85 },
    ]);
  });

  it("the mute button flips the session at once; the next poll shows the program's state", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.on("get_audio_sessions", [session("render:pacat", "pacat")]).fail("set_session_mute", "gone");
    await renderSettled(<MixerView onBack={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Mute pacat" }));
    expect(screen.getByRole("button", { name: "Unmute pacat" })).toBeTruthy();
    expect(bridge.callsOf("set_session_mute")[0].args).toEqual({ sessionId: "render:pacat", muted: true });
    await advance(0);
    expect(log).toHaveBeenCalledWith("gone");
    await advance(100);
    expect(screen.getByRole("button", { name: "Mute pacat" })).toBeTruthy();
  });

  it.each([
    [
      "volume",
      () => fireEvent.change(screen.getByRole("slider", { name: "pacat volume" }), { target: { value: "0.8" } }),
      () => screen.queryByText("80%") !== null,
    ],
    [
      "mute",
      () => fireEvent.click(screen.getByRole("button", { name: "Mute pacat" })),
      () => screen.queryByRole("button", { name: "Unmute pacat" }) !== null,
    ],
  ])("a poll sent before a %s change does not undo it; a later one shows the program", async (_, act, changed) => {
    bridge.on("get_audio_sessions", [session("render:pacat", "pacat", { peak: 0.1 })]).on("set_session_volume", null).on("set_session_mute", null);
    const { container } = await renderSettled(<MixerView onBack={() => {}} />);
    bridge.on("get_audio_sessions", [session("render:pacat", "pacat", { peak: 0.4 })]).hold("get_audio_sessions");
    await advance(100);
    act();
    bridge.on("get_audio_sessions", [session("render:pacat", "pacat", { peak: 0.6 })]);
    bridge.deliverAll();
    await settle();
    expect(changed()).toBe(true);
    expect(container.querySelector<HTMLElement>(".session-peak")?.style.width).toBe("40%");
    bridge.answerAtOnce();
    await advance(100);
    expect(changed()).toBe(false);
    expect(container.querySelector<HTMLElement>(".session-peak")?.style.width).toBe("60%");
  });

  it("a failed poll keeps the list and logs", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.on("get_audio_sessions", [session("render:pacat", "pacat")]);
    await renderSettled(<MixerView onBack={() => {}} />);
    bridge.fail("get_audio_sessions", "Failed to get default render endpoint");
    await advance(100);
    expect(cardNames()).toEqual(["pacat"]);
    expect(log).toHaveBeenCalledWith("Failed to fetch data", "Failed to get default render endpoint");
  });

  it("refresh polls once more at once; back calls onBack", async () => {
    const onBack = vi.fn();
    await renderSettled(<MixerView onBack={onBack} />);
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    expect(bridge.callsOf("get_audio_sessions")).toHaveLength(2);
    expect(screen.queryByText("Loading...")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(onBack).toHaveBeenCalled();
  });
});

describe("MixerView input tab", () => {
  async function openInput() {
    await renderSettled(<MixerView onBack={() => {}} />);
    bridge.clearCalls();
    fireEvent.click(screen.getByRole("tab", { name: "Input" }));
    await advance(0);
  }

  it("reads the default device, then its level, and shows the volume beside Level", async () => {
    bridge.on("get_selected_device", "mic-b").on("get_peak_value", 0.37);
    await openInput();
    expect(bridge.commands()).toEqual(["get_default_device", "get_peak_value"]);
    expect(bridge.callsOf("get_peak_value")[0].args).toEqual({ deviceId: "mic-a" });
    expect(screen.getByText("Desk Mic")).toBeTruthy();
    expect(screen.getByText("80%")).toBeTruthy();
    expect(document.querySelector<HTMLElement>(".device-level")?.style.width).toBe("37%");
  });

  it("shows Loading... when switching tabs until the new tab's first poll ends", async () => {
    await renderSettled(<MixerView onBack={() => {}} />);
    const answer = deferred();
    bridge.on("get_default_device", () => answer.promise);
    fireEvent.click(screen.getByRole("tab", { name: "Input" }));
    await advance(0);
    expect(screen.getByText("Loading...")).toBeTruthy();
    answer.resolve(micA);
    await advance(0);
    expect(screen.queryByText("Loading...")).toBeNull();
  });

  it("drops a late answer of the output tab after switching", async () => {
    bridge.on("get_audio_sessions", [session("render:pacat", "pacat")]);
    await renderSettled(<MixerView onBack={() => {}} />);
    const late = deferred();
    bridge.on("get_audio_sessions", () => late.promise);
    await advance(100);
    fireEvent.click(screen.getByRole("tab", { name: "Input" }));
    await advance(0);
    late.resolve([session("render:late", "late")]);
    await advance(0);
    expect(screen.getByText("Input Volume")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Output" }));
    expect(cardNames()).not.toContain("late");
  });

  it("the slider and mute button work on the default device, not the selected one", async () => {
    bridge.on("get_selected_device", "mic-b").on("set_volume", null);
    await openInput();
    fireEvent.change(screen.getByRole("slider", { name: "Input volume" }), { target: { value: "0.25" } });
    expect(screen.getByText("25%")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Mute input" }));
    expect(screen.getByRole("button", { name: "Unmute input" })).toBeTruthy();
    expect(bridge.callsOf("set_volume")[0].args).toEqual({ deviceId: "mic-a", volume: 0.25 });
    expect(bridge.callsOf("set_mute")[0].args).toEqual({ deviceId: "mic-a", muted: true });
  });

  it("with no capture device ends Loading... and shows nothing, one console line per poll", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.fail("get_default_device", "Element not found. (0x80070490)");
    await openInput();
    expect(screen.queryByText("Loading...")).toBeNull();
    expect(screen.queryByText("Input Volume")).toBeNull();
    await advance(200);
    expect(log).toHaveBeenCalledTimes(3);
  });
});
