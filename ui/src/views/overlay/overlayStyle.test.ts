import { describe, expect, it } from "vitest";
import { overlayImageStyle, type OverlayLook } from "./overlayStyle";

const dark = "drop-shadow(0 2px 6px rgba(0,0,0,0.6))";
const base: OverlayLook = { muted: false, level: 1, iconSize: 48, shape: "circle", visualizer: "glow", colour: "#3b82f6" };

describe("overlayImageStyle", () => {
  it.each([
    // visualizer, muted, level → filter, transform, border
    ["glow", false, 1, `${dark} drop-shadow(0 0 15px #3b82f6)`, "scale(1)", "none"],
    ["glow", false, 0.4, `${dark} drop-shadow(0 0 6px #3b82f6)`, "scale(1)", "none"],
    ["glow", true, 1, `${dark} drop-shadow(0 0 0px rgba(0,0,0,0))`, "scale(1)", "none"],
    ["pulse", false, 1, dark, "scale(1.2)", "none"],
    ["pulse", false, 0.5, dark, "scale(1.1)", "none"],
    ["pulse", true, 1, dark, "scale(1)", "none"],
    ["border", false, 1, dark, "scale(1)", "2px solid #3b82f6"],
    ["border", true, 1, dark, "scale(1)", "none"],
    ["none", false, 1, dark, "scale(1)", "none"],
    ["none", true, 1, dark, "scale(1)", "none"],
  ])("%s, muted %s, level %f", (visualizer, muted, level, filter, transform, border) => {
    const style = overlayImageStyle({ ...base, visualizer, muted, level });
    expect({ filter: style.filter, transform: style.transform, border: style.border }).toEqual({ filter, transform, border });
  });

  it.each([
    ["circle", "50%"],
    ["square", "12px"],
  ])("the %s shape has corner radius %s", (shape, radius) => {
    expect(overlayImageStyle({ ...base, shape }).borderRadius).toBe(radius);
  });

  it("sizes the image by the icon size and animates size, filter and scale", () => {
    const style = overlayImageStyle({ ...base, iconSize: 72 });
    expect(style).toMatchObject({ width: "72px", height: "72px", display: "block" });
    expect(style.transition).toBe("filter 0.05s linear, transform 0.05s linear, width 0.2s ease, height 0.2s ease");
  });
});
