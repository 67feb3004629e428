import { describe, expect, it } from "vitest";
import { micA, micB } from "../../test/program";
import { shownDevice } from "./shownDevice";

describe("shownDevice", () => {
  it.each([
    ["the selected device", [micA, micB], micA, "mic-b", micB],
    ["the default device with none selected", [micB, micA], micA, null, micA],
    ["the default device when the selected one is not listed", [micA, micB], micA, "gone", micA],
    ["the first listed device without a default", [micB, micA], null, null, micB],
    ["the default device when the list is empty", [], micA, null, micA],
    ["nothing when nothing is known", [], null, null, null],
    ["nothing when the selected device is not listed and there is no default", [micB], null, "gone", null],
  ])("%s", (_name, devices, defaultDevice, activeDeviceId, expected) => {
    expect(shownDevice({ devices, defaultDevice, activeDeviceId })).toEqual(expected);
  });
});
