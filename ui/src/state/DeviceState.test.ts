import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, type FakeBridge } from "../test/fakeBridge";
import { flushPromises } from "../test/flush";
import { micA, micB, programBridge } from "../test/program";
import { setPageVisible } from "../test/visibility";
import { DeviceState } from "./DeviceState";

const loadOrder = [
  "get_devices",
  "get_default_device",
  "get_selected_device",
  "get_hotkey",
  "get_ptt_enabled",
  "get_mute_all_enabled",
  "get_mute_sound",
  "get_unmute_sound",
];

let bridge: FakeBridge;
let state: DeviceState;

async function advance(ms: number) {
  await vi.advanceTimersByTimeAsync(ms);
  await flushPromises();
}

beforeEach(() => {
  vi.useFakeTimers();
  bridge = programBridge();
  state = new DeviceState();
});

afterEach(() => {
  state.dispose();
  vi.useRealTimers();
});

describe("DeviceState load", () => {
  it("makes the eight reads one after another, in order, storing each answer", async () => {
    const devices = deferred();
    bridge.on("get_devices", () => devices.promise);
    state.start();
    await flushPromises();
    expect(bridge.commands()).toEqual(["get_devices"]);

    devices.resolve([micB]);
    await flushPromises();
    expect(bridge.commands()).toEqual(loadOrder);
    expect(state.state).toMatchObject({
      devices: [micB],
      defaultDevice: micA,
      activeDeviceId: null,
      hotkey: "Ctrl+Shift+M",
      pttEnabled: false,
      muteAllEnabled: false,
      muteSoundPath: null,
      unmuteSoundPath: null,
      error: null,
    });
  });

  it("keeps the splash for 1,500 ms after the first complete load", async () => {
    state.start();
    await flushPromises();
    expect(state.state.loading).toBe(true);
    await advance(1499);
    expect(state.state.loading).toBe(true);
    await advance(1);
    expect(state.state.loading).toBe(false);
  });

  it("repeats a load that fails during the splash once, 500 ms later, then shows the error", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.fail("get_hotkey", "No such entity (0x00000005)");
    state.start();
    await flushPromises();
    expect(state.state).toMatchObject({ loading: true, error: null });
    expect(log).toHaveBeenCalledWith("Fetch error:", "No such entity (0x00000005)");

    bridge.clearCalls();
    await advance(499);
    expect(bridge.commands()).toEqual([]);
    await advance(1);
    expect(bridge.commands()).toEqual(loadOrder.slice(0, 4));
    expect(state.state).toMatchObject({ loading: false, error: "No such entity (0x00000005)" });
  });

  it("ends the splash normally when the repeated load succeeds", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    let failures = 1;
    bridge.on("get_ptt_enabled", () => {
      if (failures-- > 0) throw "busy";
      return true;
    });
    state.start();
    await advance(500);
    expect(state.state).toMatchObject({ loading: true, error: null, pttEnabled: true });
    await advance(1500);
    expect(state.state.loading).toBe(false);
  });

  it("keeps the answers stored before the failing read and the old values after it", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    state.start();
    await advance(1500);
    expect(state.state.loading).toBe(false);

    bridge.on("get_devices", [micA]).on("get_hotkey", null).fail("get_selected_device", "gone");
    await advance(1000);
    expect(state.state).toMatchObject({
      devices: [micA],
      defaultDevice: micA,
      hotkey: "Ctrl+Shift+M",
      error: "gone",
      loading: false,
    });
  });

  it("shows the error after the splash until a later load succeeds", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    state.start();
    await advance(1500);
    bridge.fail("get_devices", "Failed to enumerate endpoints: broken");
    await advance(1000);
    expect(state.state.error).toBe("Failed to enumerate endpoints: broken");
    await advance(1000);
    expect(state.state.error).toBe("Failed to enumerate endpoints: broken");

    bridge.on("get_devices", [micA, micB]);
    await advance(1000);
    expect(state.state.error).toBeNull();
  });

  it("starts a poll while an earlier load still waits; the earlier load's late answer is dropped", async () => {
    state.start();
    await advance(1500);
    bridge.hold("get_hotkey");
    await advance(1000);
    bridge.answerAtOnce().on("get_hotkey", "F9");
    await advance(1000);
    expect(state.state.hotkey).toBe("F9");

    bridge.deliver("get_hotkey");
    await flushPromises();
    expect(state.state.hotkey).toBe("F9");
  });

  it("runs one load at a time: events during a load bring one more load after it, not one each", async () => {
    state.start();
    await advance(1500);
    bridge.hold("get_hotkey");
    await advance(1000);
    bridge.clearCalls();
    for (let i = 0; i < 5; i++) bridge.emit("mic-status-changed", null);
    await flushPromises();
    expect(bridge.callsOf("get_devices")).toHaveLength(0);

    bridge.answerAtOnce().deliver("get_hotkey");
    await flushPromises();
    expect(bridge.callsOf("get_devices")).toHaveLength(1);
    expect(bridge.commands()).toEqual([...loadOrder.slice(4), ...loadOrder]);
  });

  it("stops reading when disposed during a load and stores no late answer", async () => {
    bridge.hold("get_default_device");
    state.start();
    await flushPromises();
    state.dispose();
    bridge.deliverAll();
    await advance(5000);
    expect(bridge.commands()).toEqual(["get_devices", "get_default_device"]);
    expect(state.state.defaultDevice).toBeNull();
  });

  it("polls every second and on every mic-status-changed, and stops both when disposed", async () => {
    state.start();
    await flushPromises();
    expect(bridge.listening("mic-status-changed")).toBe(1);
    bridge.clearCalls();

    await advance(1000);
    expect(bridge.callsOf("get_devices")).toHaveLength(1);
    bridge.emit("mic-status-changed", null);
    await flushPromises();
    expect(bridge.callsOf("get_devices")).toHaveLength(2);

    state.dispose();
    await flushPromises();
    expect(bridge.listening("mic-status-changed")).toBe(0);
    await advance(5000);
    expect(bridge.callsOf("get_devices")).toHaveLength(2);
  });

  it("rests while its window is hidden and loads at once when it is shown again", async () => {
    state.start();
    await flushPromises();
    setPageVisible(false);
    await flushPromises();
    expect(bridge.listening("mic-status-changed")).toBe(0);
    bridge.clearCalls();
    await advance(5000);
    expect(bridge.commands()).toEqual([]);

    setPageVisible(true);
    await flushPromises();
    expect(bridge.callsOf("get_devices")).toHaveLength(1);
    expect(bridge.listening("mic-status-changed")).toBe(1);
    await advance(1000);
    expect(bridge.callsOf("get_devices")).toHaveLength(2);
  });
});

describe("DeviceState operations", () => {
  async function started() {
    state.start();
    await advance(1500);
    bridge.clearCalls();
  }

  it("toggleMute shows the new state at once in the list and the default device", async () => {
    await started();
    const answer = deferred();
    bridge.on("set_mute", () => answer.promise);
    void state.toggleMute(micA);
    expect(state.state.devices.find((d) => d.id === "mic-a")?.is_muted).toBe(true);
    expect(state.state.defaultDevice?.is_muted).toBe(true);
    expect(state.state.devices.find((d) => d.id === "mic-b")?.is_muted).toBe(false);
    expect(bridge.callsOf("set_mute")[0].args).toEqual({ deviceId: "mic-a", muted: true });
  });

  it("toggleMute of another device leaves the default device alone", async () => {
    await started();
    await state.toggleMute(micB);
    expect(state.state.defaultDevice?.is_muted).toBe(false);
    expect(bridge.callsOf("set_mute")[0].args).toEqual({ deviceId: "mic-b", muted: true });
  });

  it("a failed toggleMute is logged and followed by a load that restores the program's state", async () => {
    await started();
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.fail("set_mute", "Access denied");
    await state.toggleMute(micA);
    expect(log).toHaveBeenCalledWith("Failed to toggle mute", "Access denied");
    await flushPromises();
    expect(state.state.defaultDevice?.is_muted).toBe(false);
    expect(bridge.commands()).toEqual(["set_mute", ...loadOrder]);
  });

  it("setSelectedDeviceBackend stores at once, sends null for the default, reloads on failure", async () => {
    await started();
    await state.setSelectedDeviceBackend("mic-b");
    expect(state.state.activeDeviceId).toBe("mic-b");
    await state.setSelectedDeviceBackend(null);
    expect(bridge.callsOf("set_selected_device").map((c) => c.args)).toEqual([
      { deviceId: "mic-b" },
      { deviceId: null },
    ]);

    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.fail("set_selected_device", "nope");
    bridge.clearCalls();
    await state.setSelectedDeviceBackend("mic-b");
    await flushPromises();
    expect(log).toHaveBeenCalledWith("Failed to sync selected device", "nope");
    expect(bridge.commands()).toEqual(["set_selected_device", ...loadOrder]);
  });

  it("setHotkey stores the text on success and hands a failure to the caller", async () => {
    await started();
    await state.setHotkey("F9");
    expect(state.state.hotkey).toBe("F9");
    expect(bridge.callsOf("set_hotkey")[0].args).toEqual({ shortcutStr: "F9" });

    bridge.fail("set_hotkey", "Invalid hotkey format: x");
    await expect(state.setHotkey("??")).rejects.toBe("Invalid hotkey format: x");
    expect(state.state.hotkey).toBe("F9");
  });

  it("setHotkey with an empty text removes the hotkey", async () => {
    await started();
    await state.setHotkey("");
    expect(state.state.hotkey).toBeNull();
  });

  it.each([
    ["setMuteSound", "set_mute_sound", "muteSoundPath"],
    ["setUnmuteSound", "set_unmute_sound", "unmuteSoundPath"],
  ] as const)("%s stores the path after the program accepted it", async (operation, command, field) => {
    await started();
    bridge.on(command, null);
    await state[operation]("/home/me/beep.wav");
    expect(state.state[field]).toBe("/home/me/beep.wav");
    await state[operation](null);
    expect(state.state[field]).toBeNull();
    expect(bridge.callsOf(command).map((c) => c.args)).toEqual([{ path: "/home/me/beep.wav" }, { path: null }]);

    bridge.fail(command, "No such file");
    await expect(state[operation]("/x.wav")).rejects.toBe("No such file");
    expect(state.state[field]).toBeNull();
  });

  it.each([
    ["setPttEnabledBackend", "set_ptt_enabled", "pttEnabled"],
    ["setMuteAllEnabledBackend", "set_mute_all_enabled", "muteAllEnabled"],
  ] as const)("%s stores the flag only when the program accepted it", async (operation, command, field) => {
    await started();
    bridge.on(command, null);
    await state[operation](true);
    expect(state.state[field]).toBe(true);

    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.fail(command, "Failed to lock state");
    await state[operation](false);
    expect(state.state[field]).toBe(true);
    expect(log).toHaveBeenCalledWith("Failed to lock state");
  });
});

describe("DeviceState: a load under way when the user changed a value", () => {
  const cases = [
    ["setHotkey", "get_hotkey", "hotkey", () => state.setHotkey("F9"), "F9"],
    ["setMuteSound", "get_mute_sound", "muteSoundPath", () => state.setMuteSound("/s/down.wav"), "/s/down.wav"],
    ["setUnmuteSound", "get_unmute_sound", "unmuteSoundPath", () => state.setUnmuteSound("/s/up.wav"), "/s/up.wav"],
    ["setPttEnabledBackend", "get_ptt_enabled", "pttEnabled", () => state.setPttEnabledBackend(true), true],
    ["setMuteAllEnabledBackend", "get_mute_all_enabled", "muteAllEnabled", () => state.setMuteAllEnabledBackend(true), true],
    ["setSelectedDeviceBackend", "get_selected_device", "activeDeviceId", () => state.setSelectedDeviceBackend("mic-b"), "mic-b"],
  ] as const;

  it.each(cases)("%s: the load's older answer does not put the old value back", async (_, read, field, act, value) => {
    for (const setter of ["set_mute_sound", "set_unmute_sound", "set_ptt_enabled", "set_mute_all_enabled"]) bridge.on(setter, null);
    state.start();
    await advance(1500);
    bridge.hold(read);
    await advance(1000);
    bridge.answerAtOnce();
    await act();
    expect(state.state[field]).toBe(value);

    bridge.deliver(read);
    await flushPromises();
    expect(state.state[field]).toBe(value);
  });

  it("toggleMute and setVolume: the load's older device list does not undo them", async () => {
    bridge.on("set_volume", null);
    state.start();
    await advance(1500);
    bridge.hold("get_devices");
    await advance(1000);
    bridge.answerAtOnce();
    await state.toggleMute(micA);
    state.setVolume("mic-a", 0.2);
    bridge.deliver("get_devices");
    await flushPromises();
    expect(state.state.devices[0]).toMatchObject({ id: "mic-a", is_muted: true, volume: 0.2 });
    expect(state.state.defaultDevice).toMatchObject({ id: "mic-a", is_muted: true, volume: 0.2 });
    expect(bridge.callsOf("set_volume").map((c) => c.args)).toEqual([{ deviceId: "mic-a", volume: 0.2 }]);
  });

  it("wanted gives the flag the latest unanswered request asks for", async () => {
    bridge.on("set_ptt_enabled", null);
    state.start();
    await advance(1500);
    bridge.hold("set_ptt_enabled");
    void state.setPttEnabledBackend(true);
    expect(state.state.pttEnabled).toBe(false);
    expect(state.wanted("pttEnabled")).toBe(true);
    void state.setPttEnabledBackend(false);
    expect(state.wanted("pttEnabled")).toBe(false);

    bridge.deliverAll({ reversed: true });
    await flushPromises();
    expect(state.state.pttEnabled).toBe(false);
    expect(state.wanted("pttEnabled")).toBe(false);
  });
});
