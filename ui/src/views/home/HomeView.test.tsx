import { fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DeviceState } from "../../state/DeviceState";
import { deferred, type FakeBridge } from "../../test/fakeBridge";
import { flushPromises } from "../../test/flush";
import { micA, micB, programBridge } from "../../test/program";
import { renderSettled, settle } from "../../test/render";
import { HomeView } from "./HomeView";
import { noStatusFlags } from "./statusFlags";

let bridge: FakeBridge;
let state: DeviceState;

async function renderHome(flags = noStatusFlags, version = "0.1.0") {
  state = new DeviceState();
  state.start();
  await flushPromises();
  return renderSettled(<HomeView deviceState={state} statusFlags={flags} version={version} />);
}

beforeEach(() => {
  bridge = programBridge();
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => state.dispose());

describe("HomeView", () => {
  it("shows the default device unmuted with its name and the version", async () => {
    await renderHome();
    expect(screen.getByRole("button", { name: "Mute Microphone" })).toBeTruthy();
    expect(screen.getByAltText("On Air")).toBeTruthy();
    expect(screen.getByText("ON AIR")).toBeTruthy();
    expect(screen.getByText("Desk Mic")).toBeTruthy();
    expect(screen.getByText("v0.1.0")).toBeTruthy();
    expect(screen.queryByText("Tip: Set a global hotkey in Settings")).toBeNull();
  });

  it("shows a selected device that is no longer listed as the default device, and toggles that one", async () => {
    bridge.on("get_selected_device", "unplugged").on("get_default_device", { ...micB, is_muted: true });
    await renderHome();
    expect(screen.getByText("Headset")).toBeTruthy();
    expect(screen.getByText("MUTED")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Unmute Microphone" }));
    expect(bridge.callsOf("set_mute")[0].args).toEqual({ deviceId: "mic-b", muted: false });
  });

  it("a poll under way at a press does not undo it, and the next press unmutes", async () => {
    await renderHome();
    bridge.hold("get_devices");
    void state.refresh();
    await settle();
    bridge.answerAtOnce();
    fireEvent.click(screen.getByRole("button", { name: "Mute Microphone" }));
    bridge.deliverAll();
    await settle();
    expect(screen.getByText("MUTED")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Unmute Microphone" }));
    expect(bridge.callsOf("set_mute").map((c) => c.args?.muted)).toEqual([true, false]);
  });

  it("follows two quick presses at once, sending alternating values", async () => {
    const answers = [deferred(), deferred()];
    let press = 0;
    bridge.on("set_mute", () => answers[press++].promise);
    await renderHome();
    fireEvent.click(screen.getByRole("button", { name: "Mute Microphone" }));
    expect(screen.getByText("MUTED")).toBeTruthy();
    expect(screen.getByAltText("Muted")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Unmute Microphone" }));
    expect(screen.getByText("ON AIR")).toBeTruthy();
    expect(bridge.callsOf("set_mute").map((c) => c.args?.muted)).toEqual([true, false]);
    answers.forEach((answer) => answer.resolve(null));
    await settle();
  });

  it("puts the pill's dot in the mute colour", async () => {
    bridge.on("get_devices", [{ ...micA, is_muted: true }]);
    const { container } = await renderHome();
    expect(container.querySelector(".device-dot")?.classList.contains("muted")).toBe(true);
  });

  it("shows the mute change made elsewhere after mic-status-changed", async () => {
    await renderHome();
    bridge.on("get_default_device", { ...micA, is_muted: true }).on("get_devices", [{ ...micA, is_muted: true }, micB]);
    bridge.emit("mic-status-changed", null);
    await settle();
    expect(screen.getByText("MUTED")).toBeTruthy();
  });

  it("keeps one ring across mute changes: muting clears it and leaves the feed, unmuting draws it again", async () => {
    const { container } = await renderHome();
    const canvas = container.querySelector("canvas.waveform-ring");
    expect(canvas).not.toBeNull();
    expect(bridge.callsOf("start_mic_monitoring")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Mute Microphone" }));
    await settle();
    expect(bridge.callsOf("stop_mic_monitoring")).toHaveLength(1);
    expect(bridge.listening("mic-level")).toBe(0);
    fireEvent.click(screen.getByRole("button", { name: "Unmute Microphone" }));
    await settle();
    expect(container.querySelector("canvas.waveform-ring")).toBe(canvas);
    expect(bridge.callsOf("start_mic_monitoring")).toHaveLength(2);
    expect(bridge.listening("mic-level")).toBe(1);
  });

  it("with no device shows No Device Selected, and a press does nothing", async () => {
    bridge.on("get_devices", []).on("get_default_device", null);
    await renderHome();
    expect(screen.getByText("No Device Selected")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Mute Microphone" }));
    expect(bridge.callsOf("set_mute")).toHaveLength(0);
  });

  it("shows the tip when no hotkey is set and v alone until the version is known", async () => {
    bridge.on("get_hotkey", null);
    await renderHome(noStatusFlags, "");
    expect(screen.getByText("Tip: Set a global hotkey in Settings")).toBeTruthy();
    expect(screen.getByText("v").textContent).toBe("v");
  });

  it.each([
    ["Auto-Mute", { autoMute: true, discord: false, overlay: false }],
    ["Discord", { autoMute: false, discord: true, overlay: false }],
    ["Overlay", { autoMute: false, discord: false, overlay: true }],
  ])("lights only the %s indicator when only its flag is set", async (title, flags) => {
    await renderHome(flags);
    for (const indicator of ["Auto-Mute", "Discord", "Overlay"]) {
      expect(screen.getByTitle(indicator).dataset.on).toBe(String(indicator === title));
    }
  });
});
