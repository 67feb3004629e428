import micOff from "../../assets/tavu_icon_off.png";
import micOn from "../../assets/tavu_icon_on.png";
import { WaveformRing } from "./WaveformRing";

export function MicToggle({ muted, onClick, disabled = false, activeDeviceId }: {
  muted: boolean;
  onClick: () => void;
  disabled?: boolean;
  activeDeviceId: string | null;
}) {
  return (
    <button
      type="button"
      className={`mic-toggle ${muted ? "muted" : "unmuted"}`}
      aria-label={muted ? "Unmute Microphone" : "Mute Microphone"}
      onClick={onClick}
      disabled={disabled}
    >
      {/* Stays mounted across mute changes: muting clears it, unmuting draws it again. */}
      {!disabled && (
        <div className="mic-toggle-ring">
          <WaveformRing deviceId={activeDeviceId} isActive={!muted} width={300} height={300} />
        </div>
      )}
      <div className="mic-toggle-icon">
        <img src={muted ? micOff : micOn} alt={muted ? "Muted" : "On Air"} draggable={false} />
      </div>
      <span className="mic-toggle-label">{muted ? "MUTED" : "ON AIR"}</span>
    </button>
  );
}
