import { fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "./App";
import type { FakeBridge } from "./test/fakeBridge";
import { programBridge } from "./test/program";
import { advance, renderSettled } from "./test/render";

let bridge: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => vi.useRealTimers());

describe("main window", () => {
  beforeEach(() => {
    bridge = programBridge("main");
  });

  it("shows the splash for 1,500 ms after the first load, then Home", async () => {
    await renderSettled(<App />);
    expect(screen.getByText("Initializing...")).toBeTruthy();
    expect(screen.getByAltText("Tavu Logo")).toBeTruthy();
    await advance(1499);
    expect(screen.queryByText("Initializing...")).not.toBeNull();
    await advance(1);
    expect(screen.queryByText("Initializing...")).toBeNull();
    expect(screen.getByRole("heading", { name: "Home" })).toBeTruthy();
    expect(screen.getByText("v0.1.0")).toBeTruthy();
  });

  it("runs the silent update check, reads the version and the Home flags at start", async () => {
    await renderSettled(<App />);
    expect(bridge.commands()).toEqual(
      expect.arrayContaining(["plugin:updater|check", "plugin:app|version", "plugin:autostart|is_enabled"]),
    );
    expect(bridge.commands().filter((cmd) => ["get_auto_mute_enabled", "get_discord_rpc_enabled", "get_overlay_enabled"].includes(cmd)))
      .toEqual(["get_auto_mute_enabled", "get_discord_rpc_enabled", "get_overlay_enabled"]);
  });

  it("shows the error after a failed load and its repeat, and the layout once a load succeeds", async () => {
    bridge.fail("get_devices", "Failed to enumerate endpoints: none");
    await renderSettled(<App />);
    await advance(500);
    expect(screen.getByRole("alert").textContent).toBe("Error: Failed to enumerate endpoints: none");
    expect(screen.queryByRole("navigation")).toBeNull();

    bridge.on("get_devices", []);
    await advance(1000);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("navigation")).toBeTruthy();
  });

  it("replaces the whole layout by the error view when a poll fails after the splash, keeping the view", async () => {
    await renderSettled(<App />);
    await advance(1500);
    fireEvent.click(screen.getByRole("button", { name: "Volume Mixer" }));
    bridge.fail("get_hotkey", "Failed to lock state");
    await advance(1000);
    expect(screen.getByRole("alert").textContent).toBe("Error: Failed to lock state");
    expect(screen.queryByRole("navigation")).toBeNull();

    bridge.on("get_hotkey", null);
    await advance(1000);
    expect(screen.getByRole("heading", { name: "App Volume Mixer" })).toBeTruthy();
  });

  it("switches views from the sidebar and re-reads the Home flags on each return to Home", async () => {
    await renderSettled(<App />);
    await advance(1500);
    const flagReads = () => bridge.callsOf("get_discord_rpc_enabled").length;
    expect(flagReads()).toBe(1);

    fireEvent.click(screen.getByRole("button", { name: "Volume Mixer" }));
    expect(screen.getByRole("button", { name: "Volume Mixer" }).getAttribute("aria-current")).toBe("page");
    expect(screen.getByRole("heading", { name: "App Volume Mixer" })).toBeTruthy();

    bridge.on("get_discord_rpc_enabled", true);
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    await advance(0);
    expect(screen.getByRole("heading", { name: "Settings" })).toBeTruthy();
    expect(flagReads()).toBe(2);

    fireEvent.click(screen.getByRole("button", { name: "Home" }));
    await advance(0);
    expect(flagReads()).toBe(3);
    expect(screen.getByTitle("Discord").dataset.on).toBe("true");
  });

  it("leaves the Home flags as they were when a read fails", async () => {
    bridge.on("get_auto_mute_enabled", true).on("get_overlay_enabled", true);
    await renderSettled(<App />);
    await advance(1500);
    bridge.fail("get_overlay_enabled", "Failed to lock state").on("get_auto_mute_enabled", false);
    fireEvent.click(screen.getByRole("button", { name: "Volume Mixer" }));
    fireEvent.click(screen.getByRole("button", { name: "Home" }));
    await advance(0);
    expect(screen.getByTitle("Auto-Mute").dataset.on).toBe("true");
    expect(screen.getByTitle("Overlay").dataset.on).toBe("true");
  });
});

describe("overlay window", () => {
  it("shows only the overlay and polls none of the main window's device state", async () => {
    bridge = programBridge("overlay");
    await renderSettled(<App />);
    expect(screen.getByAltText("Unmuted")).toBeTruthy();
    expect(screen.queryByText("Initializing...")).toBeNull();
    await advance(1500);
    expect(screen.queryByRole("navigation")).toBeNull();
    expect(bridge.commands()).toEqual(
      expect.arrayContaining(["plugin:updater|check", "plugin:autostart|is_enabled", "get_auto_mute_enabled"]),
    );
    expect(bridge.commands()).not.toContain("get_hotkey");
  });
});
