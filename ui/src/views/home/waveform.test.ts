import { describe, expect, it } from "vitest";
import { LevelTrace, ringPoint } from "./waveform";

const samples = (value: number) => new Uint8Array(128).fill(value);

function radius([x, y]: [number, number], cx = 150, cy = 150) {
  return Math.hypot(x - cx, y - cy);
}

describe("ringPoint", () => {
  it("puts silence on the base radius, starting at the top and running clockwise", () => {
    const silent = samples(128);
    const [x0, y0] = ringPoint(silent, 0, 150, 150);
    expect(x0).toBeCloseTo(150);
    expect(y0).toBeCloseTo(150 - 118);
    const [x32, y32] = ringPoint(silent, 32, 150, 150);
    expect(x32).toBeCloseTo(150 + 118);
    expect(y32).toBeCloseTo(150);
  });

  it.each([
    [128, 118],
    [255, 118 + (255 / 128 - 1) * 40],
    [0, 78],
    [64, 98],
  ])("sample %i gives radius %f", (sample, expected) => {
    expect(radius(ringPoint(samples(sample), 5, 150, 150))).toBeCloseTo(expected);
  });

  it("closes the ring: point 128 repeats point 0", () => {
    const buffer = new Uint8Array(128).map((_, i) => (i * 37) % 256);
    const first = ringPoint(buffer, 0, 150, 150);
    const last = ringPoint(buffer, 128, 150, 150);
    expect(last[0]).toBeCloseTo(first[0]);
    expect(last[1]).toBeCloseTo(first[1]);
  });

  it("uses sample i for point i", () => {
    const buffer = samples(128);
    buffer[64] = 255;
    expect(radius(ringPoint(buffer, 64, 150, 150))).toBeCloseTo(118 + (127 / 128) * 40);
    expect(radius(ringPoint(buffer, 63, 150, 150))).toBeCloseTo(118);
  });
});

describe("LevelTrace", () => {
  it("keeps the newest levels last, swinging out and in, and says when it changed", () => {
    const trace = new LevelTrace();
    expect(trace.push(0)).toBe(false);
    expect([...trace.samples].every((s) => s === 128)).toBe(true);
    expect(trace.push(1)).toBe(true);
    expect(trace.push(0.5)).toBe(true);
    expect([...trace.samples.slice(-3)]).toEqual([128, 128 - 127, 128 + 64]);
    // Out-of-range and broken levels stay on the ring.
    trace.push(7);
    trace.push(Number.NaN);
    expect([...trace.samples.slice(-2)]).toEqual([128 - 127, 128]);
  });
});
