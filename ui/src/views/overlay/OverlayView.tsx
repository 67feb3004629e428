import { useEffect, useRef, useState, type MouseEvent } from "react";
import micOff from "../../assets/tavu_icon_off.png";
import micOn from "../../assets/tavu_icon_on.png";
import { invoke } from "../../bridge/commands";
import { listenAll } from "../../bridge/events";
import { startDragging } from "../../bridge/services";
import type { AudioDevice } from "../../bridge/types";
import { whileVisible } from "../../state/visibility";
import { glowRadius, OverlayShadows, overlayImageStyle, overlayShadowStyle } from "./overlayStyle";

export const MUTE_CHECK_MS = 500;
export const REPAINT_MS = 10;

const TRANSPARENT_PAGE = `
html, body, #root {
  background-color: transparent !important;
  background: transparent none !important;
  margin: 0 !important;
  padding: 0 !important;
  border: none !important;
  overflow: hidden !important;
}`;

function setOpacity(value: unknown): void {
  document.documentElement.style.setProperty("--overlay-opacity", String(value));
}

function readOpacity(): void {
  invoke<number>("get_overlay_opacity")
    .then(setOpacity)
    .catch((error) => console.error(error));
}

// The controlled device's mute state: the selected device when listed, else the default one.
export async function readMuted(): Promise<boolean> {
  const selected = await invoke<string | null>("get_selected_device");
  if (selected !== null) {
    const devices = await invoke<AudioDevice[]>("get_devices");
    const entry = devices.find((device) => device.id === selected);
    if (entry) return entry.is_muted;
  }
  const fallback = await invoke<AudioDevice>("get_default_device");
  return fallback.is_muted;
}

export function OverlayView() {
  const [muted, setMuted] = useState(false);
  const [level, setLevel] = useState(0);
  const [iconSize, setIconSize] = useState(48);
  const [shape, setShape] = useState("circle");
  const [visualizer, setVisualizer] = useState("glow");
  const [colour, setColour] = useState("#22c55e");
  const rootRef = useRef<HTMLDivElement>(null);
  const imageRef = useRef<HTMLImageElement>(null);
  const shadowRef = useRef<HTMLCanvasElement>(null);
  const [shadows] = useState(() => new OverlayShadows());
  const look = { muted, level, iconSize, shape, visualizer, colour };
  // Levels that change nothing on screen are not kept, so they draw nothing.
  const levelShows = useRef(false);
  levelShows.current = !muted && (visualizer === "glow" || visualizer === "pulse");
  const drawShadows = () => {
    if (shadowRef.current && imageRef.current) shadows.draw(shadowRef.current, imageRef.current, look);
  };
  // Drawn only when the picture changes; a CSS filter would be drawn again, in software, on
  // every frame.
  const halo = Math.round(glowRadius(look));
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(drawShadows, [muted, iconSize, visualizer, colour, halo]);

  useEffect(() => {
    let active = true;
    const logError = (error: unknown) => console.error(error);
    const keep = <T,>(store: (value: T) => void) => (value: T) => active && store(value);

    const checkMute = () => {
      readOpacity();
      readMuted()
        .then(keep(setMuted))
        .catch((error) => console.error("Failed to check mute status", error));
    };

    const repaint = () => {
      const root = rootRef.current;
      if (!root) return;
      root.style.transform = "scale(1.0001)";
      setTimeout(() => (root.style.transform = "translateZ(0)"), REPAINT_MS);
    };

    invoke<number>("get_overlay_opacity").then(setOpacity).catch(logError);
    invoke<number>("get_overlay_icon_size").then(keep(setIconSize)).catch(logError);
    invoke<string>("get_overlay_shape").then(keep(setShape)).catch(logError);
    invoke<string>("get_overlay_visualizer").then(keep(setVisualizer)).catch(logError);
    invoke<string>("get_overlay_border_color").then(keep(setColour)).catch(logError);

    // The level feed and the mute checks run only while the window shows them.
    const stopFeed = whileVisible(() => {
      invoke("start_mic_monitoring").catch(logError);
      checkMute();
      const stopFeedEvents = listenAll({
        "mic-status-changed": checkMute,
        "mic-level": (payload: number) => setLevel(levelShows.current ? payload : 0),
      });
      const timer = setInterval(checkMute, MUTE_CHECK_MS);
      return () => {
        invoke("stop_mic_monitoring").catch(logError);
        stopFeedEvents();
        clearInterval(timer);
      };
    });

    const stopListening = listenAll({
      "overlay-opacity-changed": (payload: number) => {
        setOpacity(payload);
        repaint();
      },
      "overlay-icon-size-changed": (payload: number) => {
        console.log("Overlay received icon size change:", payload);
        setIconSize(payload);
      },
      "overlay-shape-changed": (payload: string) => setShape(payload),
      "overlay-visualizer-changed": (payload: string) => setVisualizer(payload),
      "overlay-border-color-changed": (payload: string) => setColour(payload),
    });

    const style = document.createElement("style");
    style.textContent = TRANSPARENT_PAGE;
    document.head.appendChild(style);
    document.body.style.backgroundColor = "transparent";
    document.documentElement.style.backgroundColor = "transparent";

    return () => {
      active = false;
      stopFeed();
      stopListening();
      style.remove();
    };
  }, []);

  const drag = (event: MouseEvent) => {
    if (event.button !== 0) return;
    startDragging().catch((error) => console.error(error));
  };

  return (
    <div ref={rootRef} className="overlay-root">
      <div className="overlay-handle" onMouseDown={drag}>
        <canvas ref={shadowRef} style={overlayShadowStyle(look)} />
        <img
          ref={imageRef}
          src={muted ? micOff : micOn}
          alt={muted ? "Muted" : "Unmuted"}
          draggable={false}
          style={overlayImageStyle(look)}
          onLoad={drawShadows}
        />
      </div>
    </div>
  );
}
