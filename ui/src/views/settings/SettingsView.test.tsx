import { fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AUTOSTART_CONFIGURED_KEY } from "../../state/AutostartState";
import { deferred, type FakeBridge } from "../../test/fakeBridge";
import { micA, micB, programBridge } from "../../test/program";
import { advance, renderSettled, settle } from "../../test/render";
import { SettingsView } from "./SettingsView";

const openingOrder = [
  "set_overlay_passthrough",
  "get_overlay_enabled",
  "get_overlay_opacity",
  "get_overlay_icon_size",
  "get_overlay_shape",
  "get_overlay_visualizer",
  "get_overlay_border_color",
  "get_auto_mute_enabled",
  "get_auto_mute_threshold",
  "get_auto_mute_delay",
  "get_discord_rpc_enabled",
  "get_discord_custom_status",
];

let bridge: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.setItem(AUTOSTART_CONFIGURED_KEY, "true");
  bridge = programBridge();
  for (const setter of [
    "set_volume",
    "set_auto_mute_enabled",
    "set_auto_mute_threshold",
    "set_auto_mute_delay",
    "set_discord_rpc_enabled",
    "set_discord_custom_details",
    "set_overlay_enabled",
    "save_overlay_position",
    "set_overlay_opacity",
    "set_overlay_icon_size",
    "set_overlay_shape",
    "set_overlay_visualizer",
    "set_overlay_border_color",
    "set_ptt_enabled",
    "set_mute_all_enabled",
    "set_mute_sound",
    "set_unmute_sound",
    "set_device_alias",
  ]) {
    bridge.on(setter, null);
  }
});

afterEach(() => vi.useRealTimers());

async function openSettings(props: { initialScrollTarget?: string | null } = {}) {
  const result = await renderSettled(<SettingsView onBack={() => {}} initialScrollTarget={props.initialScrollTarget ?? null} />);
  await advance(1500);
  return result;
}

const argsOf = (cmd: string) => bridge.callsOf(cmd).map((call) => call.args);
const slider = (name: string) => screen.getByRole("slider", { name });
const rowOf = (label: string) => screen.getByText(label).closest(".settings-row") as HTMLElement;

describe("opening Settings", () => {
  it("locks the overlay, then reads the eleven settings one after another", async () => {
    await openSettings();
    const opening = bridge.commands().filter((cmd) => openingOrder.includes(cmd));
    expect(opening.slice(0, openingOrder.length)).toEqual(openingOrder);
    expect(argsOf("set_overlay_passthrough")[0]).toEqual({ enabled: true });
  });

  it("stops the sequence at the first failure and keeps the start values after it", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.on("get_overlay_enabled", true).on("get_overlay_icon_size", 70).fail("get_overlay_shape", "Failed to read");
    await openSettings();
    expect(bridge.callsOf("get_overlay_visualizer")).toHaveLength(0);
    expect(screen.getByText("70px")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Circle" }).getAttribute("aria-pressed")).toBe("true");
    expect(screen.queryByText("Silence Threshold")).toBeNull();
  });

  it.each([
    ["Auto-Mute (Voice Gate)", "get_auto_mute_enabled", "set_auto_mute_enabled"],
    ["Discord Status", "get_discord_rpc_enabled", "set_discord_rpc_enabled"],
    ["Enable Overlay", "get_overlay_enabled", "set_overlay_enabled"],
  ])("%s: a click while the reads run is kept, and the next click turns it off", async (label, read, setter) => {
    bridge.hold(...openingOrder);
    await renderSettled(<SettingsView onBack={() => {}} initialScrollTarget={null} />);
    const control = () => screen.getByRole(label === "Enable Overlay" ? "button" : "switch", { name: label });
    fireEvent.click(control());
    while (bridge.held().length > 0) {
      bridge.deliverAll();
      await settle();
    }
    expect(bridge.callsOf(read)).toHaveLength(1);
    expect(screen.getByRole("switch", { name: label }).getAttribute("aria-checked")).toBe("true");
    fireEvent.click(control());
    expect(argsOf(setter)).toEqual([{ enabled: true }, { enabled: false }]);
  });

  it("custom status text typed while the reads run is kept and sent as typed", async () => {
    bridge.on("get_discord_rpc_enabled", true).hold("get_discord_custom_status");
    await openSettings();
    const field = screen.getByRole("textbox", { name: "Custom Status" }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: "lunch" } });
    bridge.deliver("get_discord_custom_status");
    await settle();
    expect(field.value).toBe("lunch");
    fireEvent.blur(field);
    expect(argsOf("set_discord_custom_details")).toEqual([{ details: "lunch" }]);
  });

  it("shows Loading... for the microphone until its own device state has finished its splash", async () => {
    await renderSettled(<SettingsView onBack={() => {}} initialScrollTarget={null} />);
    expect(within(rowOf("Microphone")).getByText("Loading...")).toBeTruthy();
    await advance(1500);
    expect(within(rowOf("Microphone")).queryByText("Loading...")).toBeNull();
  });
});

describe("General", () => {
  it("chooses a microphone, offers rename while one is selected, and sends null for Default Device", async () => {
    await openSettings();
    expect(screen.queryByRole("button", { name: "Rename Device" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Microphone" }));
    const options = screen.getAllByRole("option").map((o) => o.textContent);
    expect(options).toEqual(["Default Device", "Desk Mic", "Headset"]);
    fireEvent.click(screen.getByRole("option", { name: "Headset" }));
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(screen.getByRole("button", { name: "Rename Device" })).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Microphone" }));
    fireEvent.click(screen.getByRole("option", { name: "Default Device" }));
    expect(argsOf("set_selected_device")).toEqual([{ deviceId: "mic-b" }, { deviceId: null }]);
    expect(screen.queryByRole("button", { name: "Rename Device" })).toBeNull();
  });

  it("a press outside the open list closes it", async () => {
    await openSettings();
    fireEvent.click(screen.getByRole("button", { name: "Microphone" }));
    expect(screen.getByRole("listbox")).toBeTruthy();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("renames the selected device exactly as typed and reloads the page", async () => {
    const reload = vi.fn();
    vi.stubGlobal("location", { ...window.location, reload });
    bridge.on("get_selected_device", "mic-b");
    await openSettings();
    fireEvent.click(screen.getByRole("button", { name: "Rename Device" }));
    const field = screen.getByRole("textbox", { name: "Device name" }) as HTMLInputElement;
    expect(field.value).toBe("Headset");
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: "  Studio " } });
    fireEvent.keyDown(field, { key: "Enter" });
    await advance(0);
    expect(argsOf("set_device_alias")).toEqual([{ deviceId: "mic-b", alias: "  Studio " }]);
    expect(reload).toHaveBeenCalled();
    vi.unstubAllGlobals();
  });

  it("keeps the rename editor open when renaming fails; Escape closes it", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.on("get_selected_device", "mic-b").fail("set_device_alias", "Failed to save");
    await openSettings();
    fireEvent.click(screen.getByRole("button", { name: "Rename Device" }));
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await advance(0);
    expect(log).toHaveBeenCalledWith("Failed to rename device:", "Failed to save");
    const field = screen.getByRole("textbox", { name: "Device name" });
    fireEvent.keyDown(field, { key: "Escape" });
    expect(screen.queryByRole("textbox", { name: "Device name" })).toBeNull();
  });

  it("shows the default device's volume with no device selected and sets that device", async () => {
    bridge.on("get_default_device", { ...micA, volume: 0.4 });
    await openSettings();
    expect(within(rowOf("Input Volume")).getByText("40%")).toBeTruthy();
    expect((slider("Input Volume") as HTMLInputElement).value).toBe("0.4");
    fireEvent.change(slider("Input Volume"), { target: { value: "0.42" } });
    expect(argsOf("set_volume")).toEqual([{ deviceId: "mic-a", volume: 0.42 }]);
    expect(within(rowOf("Input Volume")).getByText("42%")).toBeTruthy();
  });

  it("shows the selected device's volume and sets that device", async () => {
    bridge.on("get_selected_device", "mic-b");
    await openSettings();
    expect(within(rowOf("Input Volume")).getByText(`${micB.volume * 100}%`)).toBeTruthy();
    fireEvent.change(slider("Input Volume"), { target: { value: "0.9" } });
    expect(argsOf("set_volume")).toEqual([{ deviceId: "mic-b", volume: 0.9 }]);
  });

  it("auto-mute: the switch shows the sub-rows; threshold in percent; delay in whole minutes", async () => {
    await openSettings();
    expect(screen.queryByText("Silence Delay")).toBeNull();
    fireEvent.click(screen.getByRole("switch", { name: "Auto-Mute (Voice Gate)" }));
    expect(argsOf("set_auto_mute_enabled")).toEqual([{ enabled: true }]);
    expect(within(rowOf("Silence Threshold")).getByText("5%")).toBeTruthy();
    expect(within(rowOf("Silence Delay")).getByText("30s")).toBeTruthy();

    fireEvent.change(slider("Silence Threshold"), { target: { value: "0.5" } });
    fireEvent.change(slider("Silence Delay"), { target: { value: "180000" } });
    expect(within(rowOf("Silence Threshold")).getByText("50%")).toBeTruthy();
    expect(within(rowOf("Silence Delay")).getByText("3m")).toBeTruthy();
    expect(argsOf("set_auto_mute_threshold")).toEqual([{ threshold: 0.5 }]);
    expect(argsOf("set_auto_mute_delay")).toEqual([{ delay: 180000 }]);
    expect(JSON.stringify(argsOf("set_auto_mute_delay")[0])).toBe('{"delay":180000}');
  });

  it("the stored 30s delay sits at the 1m end of the slider, and letting go there chooses 1m", async () => {
    bridge.on("get_auto_mute_enabled", true);
    await openSettings();
    const delay = slider("Silence Delay") as HTMLInputElement;
    expect(delay.value).toBe("60000");
    expect(within(rowOf("Silence Delay")).getByText("30s")).toBeTruthy();
    fireEvent.pointerUp(delay);
    expect(argsOf("set_auto_mute_delay")).toEqual([{ delay: 60000 }]);
    expect(within(rowOf("Silence Delay")).getByText("1m")).toBeTruthy();

    fireEvent.pointerUp(delay);
    fireEvent.keyUp(delay, { key: "ArrowLeft" });
    expect(argsOf("set_auto_mute_delay")).toHaveLength(1);
  });

  it("a key that moves no thumb chooses nothing", async () => {
    bridge.on("get_auto_mute_enabled", true);
    await openSettings();
    fireEvent.keyUp(slider("Silence Delay"), { key: "Tab" });
    expect(bridge.callsOf("set_auto_mute_delay")).toHaveLength(0);
    fireEvent.keyUp(slider("Silence Delay"), { key: "Home" });
    expect(argsOf("set_auto_mute_delay")).toEqual([{ delay: 60000 }]);
  });
});

describe("Integrations", () => {
  it("Discord: the switch shows Custom Status, which is sent when the field is left and on Enter", async () => {
    await openSettings();
    expect(screen.getByText('Show "Microphone Muted" in Discord profile')).toBeTruthy();
    fireEvent.click(screen.getByRole("switch", { name: "Discord Status" }));
    expect(argsOf("set_discord_rpc_enabled")).toEqual([{ enabled: true }]);
    const field = screen.getByRole("textbox", { name: "Custom Status" }) as HTMLInputElement;
    expect(field.value).toBe("Silence is golden");
    fireEvent.change(field, { target: { value: "brb" } });
    expect(bridge.callsOf("set_discord_custom_details")).toHaveLength(0);
    fireEvent.blur(field);
    expect(argsOf("set_discord_custom_details")).toEqual([{ details: "brb" }]);

    field.focus();
    fireEvent.keyDown(field, { key: "Enter" });
    expect(argsOf("set_discord_custom_details")).toEqual([{ details: "brb" }, { details: "brb" }, { details: "brb" }]);
  });

  it("the hotkey field records keys and saves on leaving, whatever the result", async () => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (Windows NT 10.0; Win64; x64)");
    let stored: string | null = "Ctrl+Shift+M";
    bridge.on("get_hotkey", () => stored).on("set_hotkey", (args: Record<string, unknown>) => void (stored = String(args.shortcutStr) || null));
    await openSettings();
    const field = screen.getByRole("textbox", { name: "Global Hotkey" }) as HTMLInputElement;
    expect(field.value).toBe("Ctrl+Shift+M");
    fireEvent.keyDown(field, { key: "Control", ctrlKey: true });
    expect(field.value).toBe("Ctrl+Shift+M");
    fireEvent.keyDown(field, { key: "k", ctrlKey: true, altKey: true });
    expect(field.value).toBe("Ctrl+Alt+K");
    fireEvent.blur(field);
    await advance(0);
    expect(argsOf("set_hotkey")).toEqual([{ shortcutStr: "Ctrl+Alt+K" }]);

    vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.fail("set_hotkey", "Failed to register hotkey: taken");
    fireEvent.keyDown(field, { key: "F9" });
    fireEvent.blur(field);
    await advance(1000);
    expect(field.value).toBe("F9");
  });

  it("Super+M is recorded from the Super key's own presses and saved as the Super accelerator", async () => {
    await openSettings();
    const field = screen.getByRole("textbox", { name: "Global Hotkey" }) as HTMLInputElement;
    fireEvent.focus(field);
    // As WebKitGTK reports it: the key pressed with Super carries no modifier.
    fireEvent.keyDown(field, { key: "Meta", code: "MetaLeft" });
    fireEvent.keyDown(field, { key: "m", code: "KeyM" });
    expect(field.value).toBe("Super+M");
    fireEvent.keyUp(field, { key: "m", code: "KeyM" });
    fireEvent.keyUp(field, { key: "Meta", code: "MetaLeft" });
    fireEvent.blur(field);
    expect(argsOf("set_hotkey")).toEqual([{ shortcutStr: "Super+M" }]);

    fireEvent.focus(field);
    fireEvent.keyDown(field, { key: "m", code: "KeyM" });
    expect(field.value).toBe("M");
  });

  it("Escape then leaving the field removes the hotkey", async () => {
    await openSettings();
    const field = screen.getByRole("textbox", { name: "Global Hotkey" }) as HTMLInputElement;
    const event = fireEvent.keyDown(field, { key: "Escape" });
    expect(event).toBe(false);
    expect(field.value).toBe("");
    fireEvent.blur(field);
    expect(argsOf("set_hotkey")).toEqual([{ shortcutStr: "" }]);
  });
});

describe("values the program sends while the user edits", () => {
  const hotkeyField = () => screen.getByRole("textbox", { name: "Global Hotkey" }) as HTMLInputElement;

  it.each([
    ["answered late", (b: FakeBridge) => b.hold("get_hotkey")],
    ["answered at once", () => {}],
    ["failed", (b: FakeBridge) => b.fail("get_hotkey", "Failed to lock state")],
  ])("leaving the unedited hotkey field sends nothing when get_hotkey is %s", async (_, prepare) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.on("get_hotkey", "Ctrl+Shift+K");
    prepare(bridge);
    await renderSettled(<SettingsView onBack={() => {}} initialScrollTarget={null} />);
    fireEvent.blur(hotkeyField());
    bridge.deliverAll();
    await advance(1500);
    fireEvent.blur(hotkeyField());
    expect(bridge.callsOf("set_hotkey")).toHaveLength(0);
  });

  it("the saved hotkey shows once get_hotkey answers, even after the field was left", async () => {
    bridge.on("get_hotkey", "Ctrl+Shift+K").hold("get_hotkey");
    await renderSettled(<SettingsView onBack={() => {}} initialScrollTarget={null} />);
    fireEvent.blur(hotkeyField());
    bridge.deliverAll();
    await settle();
    expect(hotkeyField().value).toBe("Ctrl+Shift+K");
  });

  it("a poll under way when the hotkey was saved does not put the older one back", async () => {
    await openSettings();
    bridge.hold("get_hotkey");
    await advance(1000);
    bridge.answerAtOnce();
    fireEvent.keyDown(hotkeyField(), { key: "F9" });
    fireEvent.blur(hotkeyField());
    await settle();
    bridge.deliverAll();
    await settle();
    expect(hotkeyField().value).toBe("F9");
    fireEvent.blur(hotkeyField());
    expect(argsOf("set_hotkey")).toEqual([{ shortcutStr: "F9" }]);
  });

  it("a poll that answers while the user types a hotkey leaves the typed text", async () => {
    await openSettings();
    fireEvent.keyDown(hotkeyField(), { key: "F7" });
    bridge.on("get_hotkey", "F10");
    await advance(1000);
    expect(hotkeyField().value).toBe("F7");
    fireEvent.blur(hotkeyField());
    expect(argsOf("set_hotkey")).toEqual([{ shortcutStr: "F7" }]);
  });

  it("the input volume does not jump back mid-drag when a poll under way answers", async () => {
    bridge.on("get_selected_device", "mic-b");
    await openSettings();
    bridge.hold("get_devices");
    await advance(1000);
    bridge.answerAtOnce();
    fireEvent.change(slider("Input Volume"), { target: { value: "0.6" } });
    bridge.deliverAll();
    await settle();
    expect(within(rowOf("Input Volume")).getByText("60%")).toBeTruthy();
    fireEvent.change(slider("Input Volume"), { target: { value: "0.65" } });
    expect(argsOf("set_volume")).toEqual([
      { deviceId: "mic-b", volume: 0.6 },
      { deviceId: "mic-b", volume: 0.65 },
    ]);
  });

  it("a poll under way when a sound was chosen does not put the old label back", async () => {
    bridge.on("plugin:dialog|open", "/home/me/click.ogg");
    await openSettings();
    bridge.hold("get_mute_sound");
    await advance(1000);
    bridge.answerAtOnce();
    fireEvent.click(screen.getByText("Mute Sound"));
    await settle();
    bridge.deliverAll();
    await settle();
    expect(within(rowOf("Mute Sound")).getByText("click.ogg")).toBeTruthy();
  });
});

describe("Overlay", () => {
  async function openWithOverlay() {
    bridge.on("get_overlay_enabled", true);
    await openSettings();
  }

  it("shows only Enable Overlay while the overlay is off; the whole row switches it", async () => {
    await openSettings();
    expect(screen.queryByText("Position")).toBeNull();
    fireEvent.click(screen.getByText("Show mute status on screen"));
    expect(argsOf("set_overlay_enabled")).toEqual([{ enabled: true }]);
    expect(screen.getByText("Position")).toBeTruthy();
  });

  it("unlocks for editing, then saves the position and locks again, with its console lines", async () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    await openWithOverlay();
    bridge.clearCalls();
    fireEvent.click(screen.getByRole("button", { name: "Edit Position" }));
    await advance(0);
    expect(screen.getByText("Drag overlay to move")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Save Position" }));
    await advance(0);
    expect(screen.getByText("Overlay is locked")).toBeTruthy();
    expect(bridge.calls.map((c) => [c.cmd, c.args]).filter(([cmd]) => cmd !== "get_devices" && !String(cmd).startsWith("get_"))).toEqual([
      ["set_overlay_passthrough", { enabled: false }],
      ["save_overlay_position", undefined],
      ["set_overlay_passthrough", { enabled: true }],
    ]);
    expect(log.mock.calls.map((call) => call.join(" "))).toEqual([
      "Button clicked",
      "Toggling overlay lock. Current state: true",
      "Setting passthrough to false...",
      "Overlay unlocked for editing.",
      "Button clicked",
      "Toggling overlay lock. Current state: false",
      "Saving position...",
      "Setting passthrough to true...",
      "Overlay locked and saved.",
    ]);
  });

  it("a failed lock change keeps the flag", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    await openWithOverlay();
    bridge.fail("set_overlay_passthrough", "no overlay window");
    fireEvent.click(screen.getByRole("button", { name: "Edit Position" }));
    await advance(0);
    expect(log).toHaveBeenCalledWith("Failed to toggle overlay lock:", "no overlay window");
    expect(screen.getByRole("button", { name: "Edit Position" })).toBeTruthy();
  });

  it("sends opacity, size, shape, visualizer and colour at once", async () => {
    await openWithOverlay();
    fireEvent.change(slider("Opacity"), { target: { value: "35" } });
    fireEvent.change(slider("Icon Size"), { target: { value: "72" } });
    fireEvent.click(screen.getByRole("button", { name: "Square" }));
    fireEvent.click(screen.getByRole("button", { name: "Visualizer Style" }));
    fireEvent.click(screen.getByRole("option", { name: "Border Only" }));
    fireEvent.input(screen.getByLabelText("Border/Glow Color"), { target: { value: "#3b82f6" } });
    expect(argsOf("set_overlay_opacity")).toEqual([{ opacity: 0.35 }]);
    expect(argsOf("set_overlay_icon_size")).toEqual([{ size: 72 }]);
    expect(argsOf("set_overlay_shape")).toEqual([{ shape: "square" }]);
    expect(argsOf("set_overlay_visualizer")).toEqual([{ visualizer: "border" }]);
    expect(argsOf("set_overlay_border_color")).toEqual([{ color: "#3b82f6" }]);
    expect(screen.getByText("35%")).toBeTruthy();
    expect(screen.getByText("72px")).toBeTruthy();
    expect(screen.getByText("#3b82f6")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Visualizer Style" }).textContent).toBe("Border Only");
  });
});

describe("Features, Feedback and System", () => {
  it("push-to-talk and mute-all switch when the program accepts", async () => {
    await openSettings();
    fireEvent.click(screen.getByText("Hold hotkey to unmute"));
    fireEvent.click(screen.getByText("Toggle affects all devices"));
    await advance(0);
    expect(argsOf("set_ptt_enabled")).toEqual([{ enabled: true }]);
    expect(argsOf("set_mute_all_enabled")).toEqual([{ enabled: true }]);
    expect(screen.getByRole("switch", { name: "Push-to-Talk" }).getAttribute("aria-checked")).toBe("true");

    vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.fail("set_ptt_enabled", "Failed to lock state");
    fireEvent.click(screen.getByText("Hold hotkey to unmute"));
    await advance(0);
    expect(screen.getByRole("switch", { name: "Push-to-Talk" }).getAttribute("aria-checked")).toBe("true");
  });

  it.each([
    ["Push-to-Talk", false, "Hold hotkey to unmute", "set_ptt_enabled"],
    ["Push-to-Talk", true, "Hold hotkey to unmute", "set_ptt_enabled"],
    ["Mute All Microphones", false, "Toggle affects all devices", "set_mute_all_enabled"],
  ] as const)("%s: a second click before the first answer switches back (answers reversed: %s)", async (label, reversed, row, setter) => {
    await openSettings();
    bridge.hold(setter);
    fireEvent.click(screen.getByText(row));
    fireEvent.click(screen.getByText(row));
    expect(argsOf(setter)).toEqual([{ enabled: true }, { enabled: false }]);
    bridge.deliverAll({ reversed });
    await settle();
    expect(screen.getByRole("switch", { name: label }).getAttribute("aria-checked")).toBe("false");
  });

  it("picks a sound file through the dialog and shows its name", async () => {
    const chosen = deferred<string | null>();
    bridge.on("plugin:dialog|open", () => chosen.promise);
    await openSettings();
    fireEvent.click(screen.getByText("Mute Sound"));
    expect(argsOf("plugin:dialog|open")).toEqual([
      { options: { multiple: false, directory: false, filters: [{ name: "Audio", extensions: ["mp3", "wav", "ogg", "flac"] }] } },
    ]);
    chosen.resolve("/home/me/sounds/click.ogg");
    await advance(0);
    expect(argsOf("set_mute_sound")).toEqual([{ path: "/home/me/sounds/click.ogg" }]);
    expect(within(rowOf("Mute Sound")).getByText("click.ogg")).toBeTruthy();
    expect(within(rowOf("Unmute Sound")).getByText("Default (Beep)")).toBeTruthy();
  });

  it("a cancelled dialog changes nothing", async () => {
    bridge.on("plugin:dialog|open", null);
    await openSettings();
    fireEvent.click(screen.getByText("Unmute Sound"));
    await advance(0);
    expect(bridge.callsOf("set_unmute_sound")).toHaveLength(0);
  });

  it("× resets a sound without opening the dialog", async () => {
    bridge.on("get_unmute_sound", "C:\\Sounds\\up.wav");
    await openSettings();
    expect(within(rowOf("Unmute Sound")).getByText("up.wav")).toBeTruthy();
    expect(within(rowOf("Mute Sound")).queryByRole("button", { name: "Reset to default" })).toBeNull();
    bridge.on("get_unmute_sound", null);
    fireEvent.click(within(rowOf("Unmute Sound")).getByRole("button", { name: "Reset to default" }));
    await advance(0);
    expect(argsOf("set_unmute_sound")).toEqual([{ path: null }]);
    expect(bridge.callsOf("plugin:dialog|open")).toHaveLength(0);
    expect(within(rowOf("Unmute Sound")).getByText("Default (Beep)")).toBeTruthy();
  });

  it("Launch on Startup switches launch at login", async () => {
    bridge.on("plugin:autostart|disable", null);
    await openSettings();
    expect(screen.getByRole("switch", { name: "Launch on Startup" }).getAttribute("aria-checked")).toBe("true");
    fireEvent.click(screen.getByText("Start Tavu when you log in"));
    await advance(0);
    expect(bridge.callsOf("plugin:autostart|disable")).toHaveLength(1);
    expect(screen.getByRole("switch", { name: "Launch on Startup" }).getAttribute("aria-checked")).toBe("false");
  });

  it("Check for Updates runs a check that is not silent and shows Checking... meanwhile", async () => {
    const answer = deferred();
    bridge.on("plugin:updater|check", () => answer.promise).on("plugin:dialog|message", null);
    await openSettings();
    fireEvent.click(screen.getByText("Check now"));
    expect(screen.getByText("Checking...")).toBeTruthy();
    answer.resolve(null);
    await advance(0);
    expect(argsOf("plugin:dialog|message")).toEqual([
      { message: "You are on the latest version.", title: "No Update Available", kind: "info" },
    ]);
    expect(screen.getByText("Check now")).toBeTruthy();
  });
});

describe("scroll target", () => {
  it("scrolls the named row into view after 100 ms and highlights it for 1,500 ms", async () => {
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    await renderSettled(<SettingsView onBack={() => {}} initialScrollTarget="setting-discord" />);
    const row = document.getElementById("setting-discord")!;
    await advance(99);
    expect(scrolled).not.toHaveBeenCalled();
    await advance(1);
    expect(scrolled).toHaveBeenCalledWith({ behavior: "smooth", block: "center" });
    expect(row.classList.contains("highlighted")).toBe(true);
    await advance(1500);
    expect(row.classList.contains("highlighted")).toBe(false);
  });
});
