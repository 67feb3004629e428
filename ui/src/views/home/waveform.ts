export const RING_BASE_RADIUS = 118;
export const RING_SWING = 40;
export const RING_MIN_RADIUS = 10;

// Point i of the ring (0..samples.length, the last closing the ring) for one time-domain buffer;
// silence (128) lies on the base radius, the ring starts at the top and runs clockwise.
export function ringPoint(samples: Uint8Array, i: number, cx: number, cy: number): [number, number] {
  const n = samples.length;
  const s = samples[i % n];
  const r = Math.max(RING_MIN_RADIUS, RING_BASE_RADIUS + (s / 128 - 1) * RING_SWING);
  const a = (i * 2 * Math.PI) / n - Math.PI / 2;
  return [cx + r * Math.cos(a), cy + r * Math.sin(a)];
}

export function drawRing(context: CanvasRenderingContext2D, samples: Uint8Array, width: number, height: number): void {
  context.clearRect(0, 0, width, height);
  context.beginPath();
  for (let i = 0; i <= samples.length; i++) {
    const [x, y] = ringPoint(samples, i, width / 2, height / 2);
    if (i === 0) context.moveTo(x, y);
    else context.lineTo(x, y);
  }
  context.lineWidth = 2;
  context.strokeStyle = "#4ade80";
  context.lineJoin = "round";
  context.lineCap = "round";
  context.stroke();
}

export const RING_POINTS = 128;

// The last RING_POINTS levels of the program's level feed as ring samples, oldest first: each
// level swings the line out and the next one in, so the trace reads like a waveform; silence
// (level 0) lies on the base radius.
export class LevelTrace {
  readonly samples = new Uint8Array(RING_POINTS).fill(128);
  private outward = true;

  // Adds a level (0 to 1) and says whether the trace changed.
  push(level: number): boolean {
    const swing = Math.round(Math.min(1, Math.max(0, Number.isFinite(level) ? level : 0)) * 127);
    const sample = this.outward ? 128 + swing : 128 - swing;
    this.outward = !this.outward;
    const unchanged = this.samples.every((value) => value === sample);
    this.samples.copyWithin(0, 1);
    this.samples[RING_POINTS - 1] = sample;
    return !unchanged;
  }
}
