import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeBridge } from "../../test/fakeBridge";
import { programBridge } from "../../test/program";
import { renderSettled, settle } from "../../test/render";
import { setPageVisible } from "../../test/visibility";
import { WaveformRing } from "./WaveformRing";

const stroke = vi.fn();
const clearRect = vi.fn();
const drawing = { clearRect, beginPath: vi.fn(), moveTo: vi.fn(), lineTo: vi.fn(), stroke };
// The web view's own capture, which the ring must not open: its device ids are not the program's.
const getUserMedia = vi.fn(async () => ({ getTracks: () => [] }));

let bridge: FakeBridge;

beforeEach(() => {
  bridge = programBridge();
  stroke.mockClear();
  clearRect.mockClear();
  getUserMedia.mockClear();
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(drawing as unknown as CanvasRenderingContext2D);
  Object.defineProperty(navigator, "mediaDevices", { configurable: true, value: { getUserMedia } });
});

afterEach(() => {
  setPageVisible(true);
  vi.restoreAllMocks();
});

async function level(value: number) {
  bridge.emit("mic-level", value);
  await settle();
}

const ring = (props: { deviceId?: string | null; isActive?: boolean } = {}) => (
  <WaveformRing deviceId={props.deviceId ?? "mic-a"} isActive={props.isActive ?? true} width={300} height={300} />
);

describe("WaveformRing", () => {
  it("follows the program's level feed only while its window is shown, with no capture of its own", async () => {
    await renderSettled(ring());
    expect(bridge.callsOf("start_mic_monitoring")).toHaveLength(1);
    expect(bridge.listening("mic-level")).toBe(1);

    setPageVisible(false);
    await settle();
    expect(bridge.callsOf("stop_mic_monitoring")).toHaveLength(1);
    expect(bridge.listening("mic-level")).toBe(0);

    setPageVisible(true);
    await settle();
    expect(bridge.callsOf("start_mic_monitoring")).toHaveLength(2);
    expect(bridge.listening("mic-level")).toBe(1);
    expect(getUserMedia).not.toHaveBeenCalled();
  });

  it("draws once per level that changes the trace, and nothing between levels", async () => {
    await renderSettled(ring());
    expect(stroke).not.toHaveBeenCalled();
    await level(0);
    expect(stroke).toHaveBeenCalledTimes(1);
    await level(0);
    await level(0);
    expect(stroke).toHaveBeenCalledTimes(1);
    await level(0.5);
    expect(stroke).toHaveBeenCalledTimes(2);
    await level(0.5);
    expect(stroke).toHaveBeenCalledTimes(3);
  });

  it("an inactive ring is cleared and leaves the feed; a new device starts a new trace", async () => {
    const { rerender } = await renderSettled(ring());
    await level(0.8);
    rerender(ring({ isActive: false }));
    await settle();
    expect(clearRect).toHaveBeenCalled();
    expect(bridge.callsOf("stop_mic_monitoring")).toHaveLength(1);
    expect(bridge.listening("mic-level")).toBe(0);

    rerender(ring({ deviceId: "mic-b" }));
    await settle();
    expect(bridge.callsOf("start_mic_monitoring")).toHaveLength(2);
    stroke.mockClear();
    const lineTo = vi.mocked(drawing.lineTo);
    lineTo.mockClear();
    await level(0);
    // Silence all round: the other device's 0.8 is not in the new trace.
    const radii = lineTo.mock.calls.map(([x, y]) => Math.hypot(x - 150, y - 150));
    radii.forEach((r) => expect(r).toBeCloseTo(118));
  });
});
