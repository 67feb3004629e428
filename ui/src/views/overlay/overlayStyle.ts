import type { CSSProperties } from "react";

export interface OverlayLook {
  muted: boolean;
  level: number;
  iconSize: number;
  shape: string;
  visualizer: string;
  colour: string;
}

// Room around the image for its shadows on the shadow canvas.
export const SHADOW_MARGIN = 24;
const DARK_SHADOW = { offsetY: 2, blur: 6, colour: "rgba(0,0,0,0.6)" };
const GLOW_PER_LEVEL = 15;

const scaleOf = ({ muted, level, visualizer }: OverlayLook) => (muted || visualizer !== "pulse" ? 1 : 1 + level * 0.2);
const cornerRadius = (shape: string) => (shape === "circle" ? "50%" : "12px");

// The image's style for one mute state, level and set of overlay settings. Its shadows are drawn
// on the canvas behind it: a CSS filter would be drawn again, in software, on every frame. The
// scale follows the level with no transition, once per new level: animated in between, the view
// would repaint on every frame while sound comes in.
export function overlayImageStyle(look: OverlayLook): CSSProperties {
  const { muted, iconSize, shape, visualizer, colour } = look;
  return {
    display: "block",
    position: "relative",
    width: `${iconSize}px`,
    height: `${iconSize}px`,
    borderRadius: cornerRadius(shape),
    border: visualizer === "border" && !muted ? `2px solid ${colour}` : "none",
    transform: `scale(${scaleOf(look)})`,
    transition: "width 0.2s ease, height 0.2s ease",
  };
}

// The shadow canvas lies under the image, SHADOW_MARGIN larger on every side, and scales with it.
export function overlayShadowStyle(look: OverlayLook): CSSProperties {
  const size = look.iconSize + 2 * SHADOW_MARGIN;
  return {
    position: "absolute",
    left: -SHADOW_MARGIN,
    top: -SHADOW_MARGIN,
    width: `${size}px`,
    height: `${size}px`,
    pointerEvents: "none",
    transform: `scale(${scaleOf(look)})`,
  };
}

// The halo of the "glow" visualizer grows with the level; none while muted.
export function glowRadius({ muted, level, visualizer }: OverlayLook): number {
  return muted || visualizer !== "glow" ? 0 : level * GLOW_PER_LEVEL;
}

// The shadow canvas's picture: the image's dark shadow and, for "glow", the coloured halo around
// image and shadow, as the two drop-shadow filters drew them. A blur costs much in software, so
// each halo size (in whole pixels) is drawn once and copied afterwards.
export class OverlayShadows {
  private frames = new Map<number, HTMLCanvasElement>();
  private drawnFor = "";

  draw(canvas: HTMLCanvasElement, image: HTMLImageElement, look: OverlayLook): void {
    const size = look.iconSize + 2 * SHADOW_MARGIN;
    const context = blank(canvas, size);
    if (!context || !image.complete || image.naturalWidth === 0) return;
    const drawnFor = `${image.src} ${look.iconSize} ${look.colour}`;
    if (drawnFor !== this.drawnFor) {
      this.frames.clear();
      this.drawnFor = drawnFor;
    }
    const radius = Math.round(glowRadius(look));
    let frame = this.frames.get(radius);
    if (!frame) {
      frame = shadowFrame(image, look.iconSize, radius, look.colour);
      this.frames.set(radius, frame);
    }
    context.drawImage(frame, 0, 0);
  }
}

function shadowFrame(image: HTMLImageElement, iconSize: number, radius: number, colour: string): HTMLCanvasElement {
  const size = iconSize + 2 * SHADOW_MARGIN;
  const shadowed = document.createElement("canvas");
  const frame = document.createElement("canvas");
  const first = blank(shadowed, size);
  const second = blank(frame, size);
  if (!first || !second) return frame;
  first.shadowOffsetY = DARK_SHADOW.offsetY;
  first.shadowBlur = DARK_SHADOW.blur;
  first.shadowColor = DARK_SHADOW.colour;
  first.drawImage(image, SHADOW_MARGIN, SHADOW_MARGIN, iconSize, iconSize);
  if (radius > 0) {
    second.shadowBlur = radius;
    second.shadowColor = colour;
  }
  second.drawImage(shadowed, 0, 0);
  return frame;
}

function blank(canvas: HTMLCanvasElement, size: number): CanvasRenderingContext2D | null {
  if (canvas.width !== size) canvas.width = size;
  if (canvas.height !== size) canvas.height = size;
  const context = canvas.getContext("2d");
  context?.clearRect(0, 0, size, size);
  return context;
}
