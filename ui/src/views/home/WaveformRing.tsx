import { useEffect, useRef } from "react";
import { usePageVisible } from "../../state/visibility";
import { watchMicLevel } from "../../state/micLevel";
import { drawRing, LevelTrace } from "./waveform";

// A live trace around the toggle, from the program's level feed of the controlled microphone:
// drawn once per level that changes the trace, never between levels.
export function WaveformRing({ deviceId, isActive, width, height }: {
  deviceId: string | null;
  isActive: boolean;
  width: number;
  height: number;
}) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  // A hidden window shows no ring: the feed is left until it is shown again.
  const visible = usePageVisible();
  const watching = isActive && visible;

  useEffect(() => {
    if (!watching) return;
    // A new device starts a new trace: nothing of the last one's sound is drawn.
    const trace = new LevelTrace();
    let drawn: CanvasRenderingContext2D | null = null;
    const stopFeed = watchMicLevel((level) => {
      if (!trace.push(level) && drawn) return;
      drawn ??= canvasRef.current?.getContext("2d") ?? null;
      if (drawn) drawRing(drawn, trace.samples, width, height);
    });
    return () => {
      stopFeed();
      drawn?.clearRect(0, 0, width, height);
    };
  }, [deviceId, watching, width, height]);

  return <canvas ref={canvasRef} className="waveform-ring" width={width} height={height} />;
}
