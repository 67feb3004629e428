import type { CSSProperties } from "react";

export interface OverlayLook {
  muted: boolean;
  level: number;
  iconSize: number;
  shape: string;
  visualizer: string;
  colour: string;
}

const DARK_SHADOW = "drop-shadow(0 2px 6px rgba(0,0,0,0.6))";

// The image's style for one mute state, level and set of overlay settings.
export function overlayImageStyle({ muted, level, iconSize, shape, visualizer, colour }: OverlayLook): CSSProperties {
  const glowRadius = muted || visualizer === "none" ? 0 : level * 15;
  const glowColour = muted ? "rgba(0,0,0,0)" : colour;
  const scale = muted || visualizer !== "pulse" ? 1 : 1 + level * 0.2;
  return {
    display: "block",
    width: `${iconSize}px`,
    height: `${iconSize}px`,
    borderRadius: shape === "circle" ? "50%" : "12px",
    border: visualizer === "border" && !muted ? `2px solid ${colour}` : "none",
    filter: visualizer === "glow" ? `${DARK_SHADOW} drop-shadow(0 0 ${glowRadius}px ${glowColour})` : DARK_SHADOW,
    transform: `scale(${scale})`,
    transition: "filter 0.05s linear, transform 0.05s linear, width 0.2s ease, height 0.2s ease",
  };
}
