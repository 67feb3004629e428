import { describe, expect, it } from "vitest";
import { delayText, percent, soundLabel } from "./format";
import { controlWord, HotkeyRecorder, hotkeyText, type KeyPress } from "./hotkeyText";

describe("delayText", () => {
  it.each([
    [30000, "30s"],
    [1000, "1s"],
    [60000, "1m"],
    [90000, "1m30s"],
    [120000, "2m"],
    [1800000, "30m"],
  ])("%i ms shows %s", (ms, text) => expect(delayText(ms)).toBe(text));
});

describe("soundLabel", () => {
  it.each([
    [null, "Default (Beep)"],
    ["/home/me/sounds/click.wav", "click.wav"],
    ["C:\\Users\\me\\beep.mp3", "beep.mp3"],
    ["C:\\Users\\me/mixed\\tone.ogg", "tone.ogg"],
    ["plain.ogg", "plain.ogg"],
    ["/home/me/sounds/", "Custom Sound"],
    ["", "Custom Sound"],
  ])("%s shows %s", (path, label) => expect(soundLabel(path)).toBe(label));
});

describe("percent", () => {
  it.each([
    [0.05, "5%"],
    [0.5, "50%"],
    [0.854, "85%"],
    [1, "100%"],
  ])("%f shows %s", (value, text) => expect(percent(value)).toBe(text));
});

const windows = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Edg/120.0";
const linux = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";
const mac = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";

function press(key: string, mods: Partial<KeyPress> = {}): KeyPress {
  return { key, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...mods };
}

describe("hotkeyText", () => {
  it.each([
    ["Ctrl+Shift+M on Windows", press("M", { ctrlKey: true, shiftKey: true }), windows, "Ctrl+Shift+M"],
    ["Ctrl+Shift+M on Linux", press("M", { ctrlKey: true, shiftKey: true }), linux, "Ctrl+Shift+M"],
    ["Cmd on macOS", press("m", { ctrlKey: true }), mac, "Cmd+M"],
    ["a function key alone", press("F9"), windows, "F9"],
    ["a lower-case letter", press("k", { altKey: true }), windows, "Alt+K"],
    ["every modifier in order", press("x", { metaKey: true, altKey: true, shiftKey: true, ctrlKey: true }), windows, "Ctrl+Shift+Alt+Super+X"],
    ["Super", press("d", { metaKey: true }), linux, "Super+D"],
    ["space", press(" ", { ctrlKey: true }), windows, "Ctrl+SPACE"],
    ["tab", press("Tab"), windows, "TAB"],
    ["enter", press("Enter", { shiftKey: true }), windows, "Shift+ENTER"],
    ["escape clears", press("Escape", { ctrlKey: true }), windows, ""],
    ["Control alone", press("Control", { ctrlKey: true }), windows, null],
    ["Shift alone", press("Shift", { shiftKey: true }), windows, null],
    ["Alt alone", press("Alt", { altKey: true }), windows, null],
    ["Meta alone", press("Meta", { metaKey: true }), windows, null],
    ["Super alone by its key", press("Super"), linux, null],
    ["Super alone by its code", press("Unidentified", { code: "MetaLeft" }), linux, null],
    ["OS alone", press("OS", { code: "OSRight" }), linux, null],
    ["Super as a modifier state", press("m", { getModifierState: (name) => name === "Super" }), linux, "Super+M"],
    ["no modifier state", press("m", { getModifierState: () => false }), linux, "M"],
  ])("%s", (_name, key, userAgent, text) => expect(hotkeyText(key, userAgent)).toBe(text));

  it("a Super key held down is recorded, also when the web view reports no modifier with the key", () => {
    for (const superKey of [press("Super", { code: "MetaLeft" }), press("Meta", { code: "MetaLeft" }), press("OS", { code: "OSLeft" })]) {
      const recorder = new HotkeyRecorder();
      expect(recorder.keyDown(superKey, linux)).toBeNull();
      expect(recorder.keyDown(press("m", { code: "KeyM" }), linux)).toBe("Super+M");
      expect(recorder.keyDown(press("m", { code: "KeyM", ctrlKey: true }), linux)).toBe("Ctrl+Super+M");
      recorder.keyUp(superKey);
      expect(recorder.keyDown(press("m", { code: "KeyM" }), linux)).toBe("M");
      recorder.keyDown(superKey, linux);
      recorder.reset();
      expect(recorder.keyDown(press("m", { code: "KeyM" }), linux)).toBe("M");
    }
  });

  it.each([
    [windows, "Ctrl"],
    [linux, "Ctrl"],
    [mac, "Cmd"],
  ])("the Control key's name for %s is %s", (userAgent, word) => expect(controlWord(userAgent)).toBe(word));
});
