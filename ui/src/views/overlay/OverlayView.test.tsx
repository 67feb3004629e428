import { screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeBridge } from "../../test/fakeBridge";
import { micA, micB, programBridge } from "../../test/program";
import { advance, renderSettled } from "../../test/render";
import { setPageVisible } from "../../test/visibility";
import { OverlayView } from "./OverlayView";

let bridge: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers();
  bridge = programBridge("overlay");
  document.documentElement.style.removeProperty("--overlay-opacity");
});

afterEach(() => vi.useRealTimers());

const image = () => screen.getByRole("img") as HTMLImageElement;
const opacity = () => document.documentElement.style.getPropertyValue("--overlay-opacity");

describe("OverlayView", () => {
  it("starts the level feed, reads every overlay setting and listens to the seven events", async () => {
    bridge.on("get_overlay_icon_size", 64).on("get_overlay_shape", "square").on("get_overlay_opacity", 0.4);
    await renderSettled(<OverlayView />);
    expect(bridge.commands()).toEqual(
      expect.arrayContaining([
        "start_mic_monitoring",
        "get_overlay_opacity",
        "get_overlay_icon_size",
        "get_overlay_shape",
        "get_overlay_visualizer",
        "get_overlay_border_color",
      ]),
    );
    for (const event of [
      "mic-status-changed",
      "mic-level",
      "overlay-opacity-changed",
      "overlay-icon-size-changed",
      "overlay-shape-changed",
      "overlay-visualizer-changed",
      "overlay-border-color-changed",
    ]) {
      expect(bridge.listening(event)).toBe(1);
    }
    expect(image().style.width).toBe("64px");
    expect(image().style.borderRadius).toBe("12px");
    expect(opacity()).toBe("0.4");
  });

  it("follows every setting event at once", async () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    await renderSettled(<OverlayView />);
    bridge.emit("overlay-icon-size-changed", 72);
    bridge.emit("overlay-shape-changed", "square");
    bridge.emit("overlay-visualizer-changed", "border");
    bridge.emit("overlay-border-color-changed", "#ff00aa");
    bridge.emit("overlay-opacity-changed", 0.3);
    await advance(0);
    expect(log).toHaveBeenCalledWith("Overlay received icon size change:", 72);
    expect(image().style).toMatchObject({ width: "72px", height: "72px", borderRadius: "12px" });
    expect(image().style.border).toBe("2px solid rgb(255, 0, 170)");
    expect(opacity()).toBe("0.3");
  });

  it("forces a repaint after an opacity event", async () => {
    const { container } = await renderSettled(<OverlayView />);
    const root = container.firstElementChild as HTMLElement;
    bridge.emit("overlay-opacity-changed", 0.5);
    expect(root.style.transform).toBe("scale(1.0001)");
    await advance(10);
    expect(root.style.transform).toBe("translateZ(0)");
  });

  it("grows the pulse with the level and drops every effect while muted", async () => {
    bridge.on("get_overlay_visualizer", "pulse");
    await renderSettled(<OverlayView />);
    bridge.emit("mic-level", 1);
    await advance(0);
    expect(image().style.transform).toBe("scale(1.2)");
    expect(image().alt).toBe("Unmuted");

    bridge.on("get_devices", [{ ...micA, is_muted: true }]).on("get_default_device", { ...micA, is_muted: true });
    bridge.emit("mic-status-changed", null);
    await advance(0);
    expect(image().alt).toBe("Muted");
    expect(image().style.transform).toBe("scale(1)");
  });

  it.each([
    ["the selected device when it is listed", "mic-b", [micA, { ...micB, is_muted: true }], micA, "Muted"],
    ["the default device when the selected one is gone", "gone", [micA, micB], { ...micA, is_muted: true }, "Muted"],
    ["the default device with none selected", null, [{ ...micA, is_muted: true }], micA, "Unmuted"],
  ])("shows the mute state of %s", async (_name, selected, devices, defaultDevice, alt) => {
    bridge.on("get_selected_device", selected).on("get_devices", devices).on("get_default_device", defaultDevice);
    await renderSettled(<OverlayView />);
    expect(image().alt).toBe(alt);
  });

  it("checks the mute state and the opacity every 500 ms and keeps the state when a check fails", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    await renderSettled(<OverlayView />);
    bridge.clearCalls();
    bridge.on("get_default_device", { ...micA, is_muted: true });
    await advance(500);
    expect(bridge.commands()).toEqual(["get_overlay_opacity", "get_selected_device", "get_default_device"]);
    expect(image().alt).toBe("Muted");

    bridge.fail("get_selected_device", "Failed to lock state");
    await advance(500);
    expect(log).toHaveBeenCalledWith("Failed to check mute status", "Failed to lock state");
    expect(image().alt).toBe("Muted");
  });

  it("makes the page transparent while shown and undoes everything when left", async () => {
    const { unmount } = await renderSettled(<OverlayView />);
    const style = [...document.head.querySelectorAll("style")].find((s) => s.textContent?.includes("transparent"));
    expect(style?.textContent).toContain("background-color: transparent !important");
    expect(document.body.style.backgroundColor).toBe("transparent");

    unmount();
    await advance(0);
    expect(style?.isConnected).toBe(false);
    expect(bridge.commands()).toContain("stop_mic_monitoring");
    expect(bridge.listening("mic-level")).toBe(0);
    bridge.clearCalls();
    await advance(1000);
    expect(bridge.commands()).toEqual([]);
  });

  it("runs the level feed and the mute checks only while its window is shown", async () => {
    setPageVisible(false);
    await renderSettled(<OverlayView />);
    expect(bridge.commands()).not.toContain("start_mic_monitoring");
    expect(bridge.listening("overlay-shape-changed")).toBe(1);

    setPageVisible(true);
    await advance(0);
    expect(bridge.commands()).toEqual(expect.arrayContaining(["start_mic_monitoring", "get_selected_device"]));
    expect(bridge.listening("mic-level")).toBe(1);

    bridge.clearCalls();
    setPageVisible(false);
    await advance(0);
    expect(bridge.commands()).toEqual(["stop_mic_monitoring"]);
    expect(bridge.listening("mic-level")).toBe(0);
    expect(bridge.listening("mic-status-changed")).toBe(0);
    expect(bridge.listening("overlay-shape-changed")).toBe(1);
    bridge.clearCalls();
    await advance(2000);
    expect(bridge.commands()).toEqual([]);
  });

  it("starts dragging the window on a left press of the image", async () => {
    bridge.on("plugin:window|start_dragging", null);
    await renderSettled(<OverlayView />);
    const handle = image().parentElement!;
    handle.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 2 }));
    handle.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0 }));
    expect(bridge.callsOf("plugin:window|start_dragging")).toEqual([{ cmd: "plugin:window|start_dragging", args: {} }]);
  });

});
