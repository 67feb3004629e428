import { afterEach, describe, expect, it, vi } from "vitest";
import { glowRadius, OverlayShadows, overlayImageStyle, overlayShadowStyle, SHADOW_MARGIN, type OverlayLook } from "./overlayStyle";

const base: OverlayLook = { muted: false, level: 1, iconSize: 48, shape: "circle", visualizer: "glow", colour: "#3b82f6" };

describe("overlayImageStyle", () => {
  it.each([
    // visualizer, muted, level → halo radius, transform, border
    ["glow", false, 1, 15, "scale(1)", "none"],
    ["glow", false, 0.4, 6, "scale(1)", "none"],
    ["glow", true, 1, 0, "scale(1)", "none"],
    ["pulse", false, 1, 0, "scale(1.2)", "none"],
    ["pulse", false, 0.5, 0, "scale(1.1)", "none"],
    ["pulse", true, 1, 0, "scale(1)", "none"],
    ["border", false, 1, 0, "scale(1)", "2px solid #3b82f6"],
    ["border", true, 1, 0, "scale(1)", "none"],
    ["none", false, 1, 0, "scale(1)", "none"],
    ["none", true, 1, 0, "scale(1)", "none"],
  ])("%s, muted %s, level %f", (visualizer, muted, level, radius, transform, border) => {
    const look = { ...base, visualizer, muted, level };
    const style = overlayImageStyle(look);
    expect({ radius: glowRadius(look), transform: style.transform, border: style.border }).toEqual({ radius, transform, border });
    // The shadows lie on the canvas behind the image, which scales with it.
    expect(style.filter).toBeUndefined();
    expect(overlayShadowStyle(look).transform).toBe(transform);
  });

  it.each([
    ["circle", "50%"],
    ["square", "12px"],
  ])("the %s shape has corner radius %s", (shape, radius) => {
    expect(overlayImageStyle({ ...base, shape }).borderRadius).toBe(radius);
  });

  it("sizes the image by the icon size, its shadow canvas with room for the shadows, and animates the size but not the level's scale", () => {
    const style = overlayImageStyle({ ...base, iconSize: 72 });
    expect(style).toMatchObject({ width: "72px", height: "72px", display: "block" });
    expect(style.transition).toBe("width 0.2s ease, height 0.2s ease");
    expect(overlayShadowStyle({ ...base, iconSize: 72 }).transition).toBeUndefined();
    expect(overlayShadowStyle({ ...base, iconSize: 72 })).toMatchObject({
      width: `${72 + 2 * SHADOW_MARGIN}px`,
      left: -SHADOW_MARGIN,
      top: -SHADOW_MARGIN,
    });
  });
});

describe("OverlayShadows", () => {
  afterEach(() => vi.restoreAllMocks());

  // Canvas contexts that note every blurred drawing (jsdom draws nothing).
  function recordBlurs(): number[] {
    const blurs: number[] = [];
    const contexts = new WeakMap<HTMLCanvasElement, object>();
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
      if (!contexts.has(this)) {
        const context = {
          shadowBlur: 0,
          shadowOffsetY: 0,
          shadowColor: "",
          clearRect: () => {},
          drawImage: () => context.shadowBlur > 0 && blurs.push(context.shadowBlur),
        };
        contexts.set(this, context);
      }
      return contexts.get(this) as unknown as RenderingContext;
    });
    return blurs;
  }

  function loadedImage(): HTMLImageElement {
    const image = document.createElement("img");
    Object.defineProperty(image, "complete", { value: true });
    Object.defineProperty(image, "naturalWidth", { value: 600 });
    image.src = "tavu://localhost/on.png";
    return image;
  }

  it("blurs each halo size once and copies it afterwards", () => {
    const blurs = recordBlurs();
    const shadows = new OverlayShadows();
    const canvas = document.createElement("canvas");
    const image = loadedImage();
    shadows.draw(canvas, image, base);
    shadows.draw(canvas, image, base);
    shadows.draw(canvas, image, { ...base, level: 0.4 });
    shadows.draw(canvas, image, { ...base, level: 0.41 });
    shadows.draw(canvas, image, base);
    expect(blurs).toEqual([6, 15, 6, 6]);
    expect(canvas.width).toBe(48 + 2 * SHADOW_MARGIN);

    shadows.draw(canvas, image, { ...base, colour: "#ff0000" });
    expect(blurs).toEqual([6, 15, 6, 6, 6, 15]);
  });
});
