import { Activity, Gamepad2, Layers, type LucideIcon } from "lucide-react";
import type { DeviceState } from "../../state/DeviceState";
import { useStoreState } from "../../state/store";
import { ViewHeader } from "../shell/ViewHeader";
import { MicToggle } from "./MicToggle";
import { shownDevice } from "./shownDevice";
import type { StatusFlags } from "./statusFlags";

function StatusIndicator({ on, title, Icon, colour }: { on: boolean; title: string; Icon: LucideIcon; colour: string }) {
  return (
    <div className={`status-indicator${on ? " on" : ""}`} title={title} data-on={on}>
      <Icon
        size={16}
        color={on ? colour : "currentColor"}
        style={on ? { filter: `drop-shadow(0 0 5px ${colour})` } : undefined}
      />
      <span>{title}</span>
    </div>
  );
}

export function HomeView({ deviceState, statusFlags, version }: {
  deviceState: DeviceState;
  statusFlags: StatusFlags;
  version: string;
}) {
  const state = useStoreState(deviceState);
  const device = shownDevice(state);
  const muted = device?.is_muted ?? false;

  // From the state as it is at the press, which may be newer than this drawing.
  const toggle = () => {
    const pressed = shownDevice(deviceState.state);
    if (pressed) void deviceState.toggleMute(pressed);
  };

  return (
    <div className="home-view">
      <ViewHeader className="home-header">
        <h1 className="view-heading home-heading">Home</h1>
      </ViewHeader>
      <div className="home-main">
        <div className="home-column">
          <MicToggle muted={muted} onClick={toggle} activeDeviceId={device?.id ?? null} />
          <div className="device-pill">
            <span className={`device-dot ${muted ? "muted" : "unmuted"}`} />
            <span className="device-name">{device?.name ?? "No Device Selected"}</span>
          </div>
          {state.hotkey === null && <p className="home-tip">Tip: Set a global hotkey in Settings</p>}
          <div className="status-row">
            <StatusIndicator on={statusFlags.autoMute} title="Auto-Mute" Icon={Activity} colour="#22c55e" />
            <StatusIndicator on={statusFlags.discord} title="Discord" Icon={Gamepad2} colour="#5865f2" />
            <StatusIndicator on={statusFlags.overlay} title="Overlay" Icon={Layers} colour="#22c55e" />
          </div>
        </div>
      </div>
      <footer className="home-version">v{version}</footer>
    </div>
  );
}
