import { ArrowLeft, RefreshCw, Volume2, VolumeX } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ChangeEvent } from "react";
import { invoke } from "../../bridge/commands";
import type { AudioDevice, AudioSession } from "../../bridge/types";
import { Freshness } from "../../state/freshness";
import { whileVisible } from "../../state/visibility";
import { IconButton } from "../shell/IconButton";
import { ViewHeader } from "../shell/ViewHeader";
import { percent, sortSessions } from "./sortSessions";

export const MIXER_POLL_MS = 100;

type Tab = "output" | "input";

function logChangeFailure(error: unknown) {
  console.error(error);
}

// What the user changes on a card: a poll sent before the change does not undo it.
type Changeable = "volume" | "is_muted";
const changeKey = (id: string, field: Changeable) => `${id} ${field}`;

function keepChanges<T extends AudioSession | AudioDevice>(
  polled: T,
  shown: T | null | undefined,
  changedSince: (key: string) => boolean,
): T {
  if (!shown || shown.id !== polled.id) return polled;
  const keep = (field: Changeable) => changedSince(changeKey(polled.id, field));
  return {
    ...polled,
    volume: keep("volume") ? shown.volume : polled.volume,
    is_muted: keep("is_muted") ? shown.is_muted : polled.is_muted,
  };
}

function SessionCard({ session, onVolume, onMute }: {
  session: AudioSession;
  onVolume: (volume: number) => void;
  onMute: () => void;
}) {
  const [iconFailed, setIconFailed] = useState(false);
  const showIcon = session.icon_base64 !== null && !iconFailed;
  return (
    <div className="mixer-card session-card" data-session-id={session.id}>
      <div className="session-icon">
        {showIcon ? (
          <img src={session.icon_base64 ?? undefined} alt={session.name} onError={() => setIconFailed(true)} />
        ) : (
          <Volume2 size={20} color="var(--text-secondary)" />
        )}
      </div>
      <div className="session-middle">
        <div className="session-title-row">
          <span className="session-name">{session.name}</span>
          <span className="session-volume">{percent(session.volume)}</span>
        </div>
        <div className="level-track">
          <div className="level-bar session-peak" style={{ width: `${(session.peak ?? 0) * 100}%` }} />
          <input
            type="range"
            min={0}
            max={1}
            step={0.01}
            value={session.volume}
            aria-label={`${session.name} volume`}
            onChange={(event: ChangeEvent<HTMLInputElement>) => onVolume(Number(event.target.value))}
          />
        </div>
      </div>
      <IconButton
        className={`mixer-mute${session.is_muted ? " muted" : ""}`}
        aria-label={session.is_muted ? `Unmute ${session.name}` : `Mute ${session.name}`}
        aria-pressed={session.is_muted}
        onClick={onMute}
      >
        {session.is_muted ? <VolumeX size={18} color="#ef4444" /> : <Volume2 size={18} color="#ffffff" />}
      </IconButton>
    </div>
  );
}

function DeviceCard({ device, level, onVolume, onMute }: {
  device: AudioDevice;
  level: number;
  onVolume: (volume: number) => void;
  onMute: () => void;
}) {
  return (
    <div className="mixer-card device-card">
      <div>
        <h2 className="device-card-heading">Input Volume</h2>
        <div className="device-card-name">
          <Volume2 size={16} />
          <span>{device.name}</span>
        </div>
      </div>
      <div className="device-card-controls">
        <div className="device-card-level-row">
          <span>Level</span>
          <span>{percent(device.volume)}</span>
        </div>
        <div className="level-track">
          <div className="level-bar device-level" style={{ width: `${level * 100}%` }} />
          <input
            type="range"
            min={0}
            max={1}
            step={0.01}
            value={device.volume}
            aria-label="Input volume"
            onChange={(event: ChangeEvent<HTMLInputElement>) => onVolume(Number(event.target.value))}
          />
        </div>
      </div>
      <button
        type="button"
        className={`device-mute${device.is_muted ? " muted" : ""}`}
        aria-label={device.is_muted ? "Unmute input" : "Mute input"}
        aria-pressed={device.is_muted}
        onClick={onMute}
      >
        {device.is_muted ? <VolumeX size={32} color="#ef4444" /> : <Volume2 size={32} color="#ffffff" />}
      </button>
    </div>
  );
}

export function MixerView({ onBack }: { onBack: () => void }) {
  const [tab, setTab] = useState<Tab>("output");
  const [sessions, setSessions] = useState<AudioSession[]>([]);
  const [device, setDevice] = useState<AudioDevice | null>(null);
  const [level, setLevel] = useState(0);
  const [loading, setLoading] = useState(true);
  // Answers of polls made for an earlier tab are dropped.
  const generation = useRef(0);
  const freshness = useRef(new Freshness<string>()).current;

  const poll = useCallback(async (forTab: Tab, forGeneration: number) => {
    const current = () => generation.current === forGeneration;
    const sent = freshness.next();
    const changedSince = (key: string) => freshness.changedSince(key, sent);
    try {
      if (forTab === "output") {
        const answer = await invoke<AudioSession[]>("get_audio_sessions");
        if (!current()) return;
        setSessions((shown) =>
          sortSessions(answer).map((s) => keepChanges(s, shown.find((old) => old.id === s.id), changedSince)),
        );
        setDevice(null);
      } else {
        const answer = await invoke<AudioDevice>("get_default_device");
        if (!current()) return;
        setDevice((shown) => keepChanges(answer, shown, changedSince));
        const peak = await invoke<number>("get_peak_value", { deviceId: answer.id });
        if (!current()) return;
        setLevel(peak);
        setSessions([]);
      }
    } catch (error) {
      console.error("Failed to fetch data", error);
    } finally {
      if (current()) setLoading(false);
    }
  }, [freshness]);

  useEffect(() => {
    const forGeneration = ++generation.current;
    setLoading(true);
    const stopPolling = whileVisible(() => {
      void poll(tab, forGeneration);
      const timer = setInterval(() => void poll(tab, forGeneration), MIXER_POLL_MS);
      return () => clearInterval(timer);
    });
    return () => {
      stopPolling();
      generation.current++;
    };
  }, [tab, poll]);

  const setSessionVolume = (session: AudioSession, volume: number) => {
    freshness.change(changeKey(session.id, "volume"));
    setSessions((list) => list.map((s) => (s.id === session.id ? { ...s, volume } : s)));
    invoke("set_session_volume", { sessionId: session.id, volume }).catch(logChangeFailure);
  };

  const toggleSessionMute = (session: AudioSession) => {
    const muted = !session.is_muted;
    freshness.change(changeKey(session.id, "is_muted"));
    setSessions((list) => list.map((s) => (s.id === session.id ? { ...s, is_muted: muted } : s)));
    invoke("set_session_mute", { sessionId: session.id, muted }).catch(logChangeFailure);
  };

  const setInputVolume = (volume: number) => {
    if (!device) return;
    freshness.change(changeKey(device.id, "volume"));
    setDevice({ ...device, volume });
    invoke("set_volume", { deviceId: device.id, volume }).catch(logChangeFailure);
  };

  const toggleInputMute = () => {
    if (!device) return;
    const muted = !device.is_muted;
    freshness.change(changeKey(device.id, "is_muted"));
    setDevice({ ...device, is_muted: muted });
    invoke("set_mute", { deviceId: device.id, muted }).catch(logChangeFailure);
  };

  return (
    <div className="mixer-view">
      <ViewHeader className="mixer-header">
        <div className="mixer-title-row">
          <IconButton className="mixer-back" aria-label="Back" onClick={onBack}>
            <ArrowLeft size={20} />
          </IconButton>
          <h1 className="view-heading mixer-heading">App Volume Mixer</h1>
          <IconButton className="mixer-refresh" aria-label="Refresh" onClick={() => void poll(tab, generation.current)}>
            <RefreshCw size={18} />
          </IconButton>
        </div>
        <div className="mixer-tabs" role="tablist">
          {(["output", "input"] as const).map((id) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              className={`mixer-tab${tab === id ? " active" : ""}`}
              onClick={() => setTab(id)}
            >
              {id === "output" ? "Output" : "Input"}
            </button>
          ))}
        </div>
      </ViewHeader>
      <div className="mixer-content">
        {loading ? (
          <p className="mixer-note">Loading...</p>
        ) : tab === "output" ? (
          sessions.length === 0 ? (
            <p className="mixer-note mixer-empty">No active audio sessions found.</p>
          ) : (
            <div className="session-list">
              {sessions.map((session) => (
                <SessionCard
                  key={session.id}
                  session={session}
                  onVolume={(volume) => setSessionVolume(session, volume)}
                  onMute={() => toggleSessionMute(session)}
                />
              ))}
            </div>
          )
        ) : (
          device && <DeviceCard device={device} level={level} onVolume={setInputVolume} onMute={toggleInputMute} />
        )}
      </div>
    </div>
  );
}
