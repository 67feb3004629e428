import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { advance, renderSettled } from "../../test/render";
import { setPageVisible } from "../../test/visibility";
import { WaveformRing } from "./WaveformRing";

// The web view's media capture and audio graph, as far as the ring uses them.
class FakeAudioContext {
  static made: FakeAudioContext[] = [];
  close = vi.fn(() => Promise.resolve());
  constructor() {
    FakeAudioContext.made.push(this);
  }
  createAnalyser() {
    return {
      fftSize: 0,
      smoothingTimeConstant: 0,
      frequencyBinCount: 128,
      getByteTimeDomainData: (into: Uint8Array) => into.fill(samples),
      disconnect: vi.fn(),
    };
  }
  createMediaStreamSource() {
    return { connect: vi.fn(), disconnect: vi.fn() };
  }
}

let samples = 128;  // what the analyser reads: 128 is silence
const tracks: { stop: ReturnType<typeof vi.fn> }[] = [];
const stroke = vi.fn();
const drawing = { clearRect: vi.fn(), beginPath: vi.fn(), moveTo: vi.fn(), lineTo: vi.fn(), stroke };
const getUserMedia = vi.fn(async () => {
  const track = { stop: vi.fn() };
  tracks.push(track);
  return { getTracks: () => [track] };
});

beforeEach(() => {
  vi.useFakeTimers();
  FakeAudioContext.made = [];
  tracks.length = 0;
  getUserMedia.mockClear();
  stroke.mockClear();
  samples = 128;
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(drawing as unknown as CanvasRenderingContext2D);
  vi.stubGlobal("AudioContext", FakeAudioContext);
  Object.defineProperty(navigator, "mediaDevices", { configurable: true, value: { getUserMedia } });
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("WaveformRing", () => {
  it("captures the microphone only while its window is shown", async () => {
    await renderSettled(<WaveformRing deviceId="mic-a" isActive width={300} height={300} />);
    expect(getUserMedia).toHaveBeenCalledTimes(1);

    setPageVisible(false);
    await advance(0);
    expect(tracks[0].stop).toHaveBeenCalled();
    expect(FakeAudioContext.made[0].close).toHaveBeenCalled();

    setPageVisible(true);
    await advance(0);
    expect(getUserMedia).toHaveBeenCalledTimes(2);
    expect(tracks[1].stop).not.toHaveBeenCalled();
  });

  it("draws a frame only when the samples have changed since the last one", async () => {
    await renderSettled(<WaveformRing deviceId="mic-a" isActive width={300} height={300} />);
    await advance(200);
    expect(stroke).toHaveBeenCalledTimes(1);
    samples = 200;
    await advance(200);
    expect(stroke).toHaveBeenCalledTimes(2);
  });
});
