import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeBridge } from "../test/fakeBridge";
import { flushPromises } from "../test/flush";
import { AUTOSTART_CONFIGURED_KEY, AutostartState } from "./AutostartState";

let state: AutostartState;

function bridgeWithLaunchAtLogin(enabled: boolean) {
  const bridge = new FakeBridge();
  bridge
    .on("plugin:autostart|is_enabled", () => enabled)
    .on("plugin:autostart|enable", () => void (enabled = true))
    .on("plugin:autostart|disable", () => void (enabled = false));
  return bridge;
}

async function startState() {
  state = new AutostartState();
  state.start();
  await flushPromises();
}

afterEach(() => state?.dispose());

describe("AutostartState first-run rule", () => {
  it.each([
    // launch at login before, key present before → enable called, enabled after, key after
    [false, null, true, true, "true"],
    [true, null, false, true, "true"],
    [false, "true", false, false, "true"],
    [true, "true", false, true, "true"],
  ])(
    "launch at login %s, key %s: enable called %s, shown enabled %s",
    async (enabledBefore, key, enableCalled, enabledAfter, keyAfter) => {
      if (key !== null) localStorage.setItem(AUTOSTART_CONFIGURED_KEY, key);
      const bridge = bridgeWithLaunchAtLogin(enabledBefore);
      await startState();
      expect(bridge.callsOf("plugin:autostart|enable").length > 0).toBe(enableCalled);
      expect(state.state).toEqual({ autostartEnabled: enabledAfter, loading: false });
      expect(localStorage.getItem(AUTOSTART_CONFIGURED_KEY)).toBe(keyAfter);
    },
  );

  it("a user who switched launch at login off keeps it off on later starts", async () => {
    bridgeWithLaunchAtLogin(false);
    await startState();
    await state.toggleAutostart();
    expect(state.state.autostartEnabled).toBe(false);
    state.dispose();

    await startState();
    expect(state.state.autostartEnabled).toBe(false);
  });

  it("a refused check (the overlay window) is logged, stores no key and ends loading", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    new FakeBridge("overlay").fail("plugin:autostart|is_enabled", "autostart.is_enabled not allowed");
    await startState();
    expect(log).toHaveBeenCalledWith("Failed to check autostart status:", "autostart.is_enabled not allowed");
    expect(localStorage.getItem(AUTOSTART_CONFIGURED_KEY)).toBeNull();
    expect(state.state.loading).toBe(false);
  });
});

describe("toggleAutostart", () => {
  it("switches between enable and disable", async () => {
    localStorage.setItem(AUTOSTART_CONFIGURED_KEY, "true");
    const bridge = bridgeWithLaunchAtLogin(true);
    await startState();
    await state.toggleAutostart();
    expect(state.state.autostartEnabled).toBe(false);
    await state.toggleAutostart();
    expect(state.state.autostartEnabled).toBe(true);
    expect(bridge.commands()).toEqual([
      "plugin:autostart|is_enabled",
      "plugin:autostart|disable",
      "plugin:autostart|enable",
    ]);
  });

  it("logs a failure and keeps the flag", async () => {
    localStorage.setItem(AUTOSTART_CONFIGURED_KEY, "true");
    bridgeWithLaunchAtLogin(true).fail("plugin:autostart|disable", "denied");
    await startState();
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    await state.toggleAutostart();
    expect(log).toHaveBeenCalledWith("Failed to toggle autostart:", "denied");
    expect(state.state.autostartEnabled).toBe(true);
  });
});
