import { useEffect, useRef } from "react";
import { usePageVisible } from "../../state/visibility";
import { drawRing } from "./waveform";

interface Capture {
  stream: MediaStream;
  context: AudioContext;
  source: MediaStreamAudioSourceNode;
  analyser: AnalyserNode;
}

async function openStream(deviceId: string | null): Promise<MediaStream> {
  const media = navigator.mediaDevices;
  if (!media?.getUserMedia) throw new Error("Media capture is not available");
  try {
    return await media.getUserMedia({ audio: deviceId === null ? true : { deviceId: { exact: deviceId } } });
  } catch (error) {
    console.warn("Exact device ID failed, trying default", error);
    return media.getUserMedia({ audio: true });
  }
}

function sameSamples(a: Uint8Array, b: Uint8Array): boolean {
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

function closeCapture(capture: Capture): void {
  capture.source.disconnect();
  capture.analyser.disconnect();
  capture.stream.getTracks().forEach((track) => track.stop());
  void capture.context.close().catch(() => {});
}

// A live waveform around the toggle, from the page's own capture of the microphone.
export function WaveformRing({ deviceId, isActive, width, height }: {
  deviceId: string | null;
  isActive: boolean;
  width: number;
  height: number;
}) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  // A hidden window shows no ring: the capture is closed until it is shown again.
  const visible = usePageVisible();
  const capturing = isActive && visible;

  useEffect(() => {
    if (!capturing) {
      canvasRef.current?.getContext("2d")?.clearRect(0, 0, width, height);
      return;
    }
    let cancelled = false;
    let capture: Capture | null = null;
    let frame = 0;

    const start = async () => {
      try {
        const stream = await openStream(deviceId);
        if (cancelled) {
          stream.getTracks().forEach((track) => track.stop());
          return;
        }
        const context = new AudioContext();
        const analyser = context.createAnalyser();
        analyser.fftSize = 256;
        analyser.smoothingTimeConstant = 0.5;
        const source = context.createMediaStreamSource(stream);
        source.connect(analyser);
        capture = { stream, context, source, analyser };
      } catch (error) {
        console.error("Visualizer init failed", error);
        return;
      }
      const samples = new Uint8Array(capture.analyser.frequencyBinCount);
      // The buffer drawn last: an unchanged one (silence) would draw the same picture again.
      const drawn = new Uint8Array(samples.length);
      let anyDrawn = false;
      const draw = () => {
        const canvas = canvasRef.current;
        const context2d = canvas?.getContext("2d");
        if (capture && context2d) {
          capture.analyser.getByteTimeDomainData(samples);
          if (!anyDrawn || !sameSamples(samples, drawn)) {
            drawRing(context2d, samples, width, height);
            drawn.set(samples);
            anyDrawn = true;
          }
        }
        frame = requestAnimationFrame(draw);
      };
      frame = requestAnimationFrame(draw);
    };
    void start();

    return () => {
      cancelled = true;
      cancelAnimationFrame(frame);
      if (capture) closeCapture(capture);
      capture = null;
    };
  }, [deviceId, capturing, width, height]);

  return <canvas ref={canvasRef} className="waveform-ring" width={width} height={height} />;
}
