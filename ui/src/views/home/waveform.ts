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
