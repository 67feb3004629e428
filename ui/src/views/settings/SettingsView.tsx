import { Check, ChevronLeft, Keyboard, Mic, Monitor, Music, Pencil, Power, Volume2, X } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { invoke } from "../../bridge/commands";
import { dialog } from "../../bridge/services";
import { useAutostartState } from "../../state/AutostartState";
import { useDeviceState } from "../../state/DeviceState";
import { useUpdateCheck } from "../../state/UpdateCheck";
import { IconButton } from "../shell/IconButton";
import { ViewHeader } from "../shell/ViewHeader";
import { CustomSelect, type SelectOption } from "./CustomSelect";
import { delayText, percent, soundLabel } from "./format";
import { HotkeyRecorder } from "./hotkeyText";
import { useProgramSettings } from "./programSettings";
import { Row, Section, SliderControl, Switch } from "./parts";

export const SCROLL_TARGET_DELAY_MS = 100;
export const SCROLL_HIGHLIGHT_MS = 1500;

const visualizerOptions: SelectOption[] = [
  { value: "glow", label: "Glow (Default)" },
  { value: "pulse", label: "Pulse" },
  { value: "border", label: "Border Only" },
  { value: "none", label: "None" },
];

const audioFilter = [{ name: "Audio", extensions: ["mp3", "wav", "ogg", "flac"] }];

function send(command: string, args: object): void {
  invoke(command, args).catch((error) => console.error(error));
}

export function SettingsView({ onBack, initialScrollTarget }: {
  onBack: () => void;
  initialScrollTarget: string | null;
}) {
  const deviceState = useDeviceState();
  const autostartState = useAutostartState();
  const updateCheck = useUpdateCheck();
  const device = deviceState.state;
  const { autostartEnabled } = autostartState.state;
  const { checking } = updateCheck.state;

  const settingsState = useProgramSettings();
  const settings = settingsState.state;
  const [hotkeyField, setHotkeyField] = useState("");
  // The text the user has put into the hotkey field since it was last saved; null while unedited.
  const hotkeyEdit = useRef<string | null>(null);
  const [hotkeyRecorder] = useState(() => new HotkeyRecorder());
  // A chosen sound file's name, shown until the program has answered.
  const [pickedSound, setPickedSound] = useState<{ mute?: string; unmute?: string }>({});
  const [overlayLocked, setOverlayLocked] = useState(true);
  const [inputVolume, setInputVolume] = useState(1);
  const [renameOpen, setRenameOpen] = useState(false);
  const [renameText, setRenameText] = useState("");
  const [highlighted, setHighlighted] = useState<string | null>(null);

  const change = settingsState.change;
  // Switches flip the value as it is now, which may be newer than this drawing.
  const flip = (key: "autoMuteEnabled" | "discordEnabled" | "overlayEnabled") => {
    const value = !settingsState.state[key];
    change({ [key]: value });
    return value;
  };

  useEffect(() => {
    if (!initialScrollTarget) return;
    let restore: ReturnType<typeof setTimeout> | undefined;
    const start = setTimeout(() => {
      document.getElementById(initialScrollTarget)?.scrollIntoView?.({ behavior: "smooth", block: "center" });
      setHighlighted(initialScrollTarget);
      restore = setTimeout(() => setHighlighted(null), SCROLL_HIGHLIGHT_MS);
    }, SCROLL_TARGET_DELAY_MS);
    return () => {
      clearTimeout(start);
      clearTimeout(restore);
    };
  }, [initialScrollTarget]);

  useEffect(() => {
    if (hotkeyEdit.current === null) setHotkeyField(device.hotkey ?? "");
  }, [device.hotkey]);
  const muteLabel = pickedSound.mute ?? soundLabel(device.muteSoundPath);
  const unmuteLabel = pickedSound.unmute ?? soundLabel(device.unmuteSoundPath);
  useEffect(() => {
    const controlled =
      device.activeDeviceId === null
        ? device.defaultDevice
        : device.devices.find((d) => d.id === device.activeDeviceId);
    if (controlled) setInputVolume(controlled.volume);
  }, [device.activeDeviceId, device.devices, device.defaultDevice]);

  const microphoneOptions: SelectOption[] = [
    { value: "", label: "Default Device" },
    ...device.devices.map((d) => ({ value: d.id, label: d.name })),
  ];

  const openRename = () => {
    setRenameText(device.devices.find((d) => d.id === device.activeDeviceId)?.name ?? "");
    setRenameOpen(true);
  };

  const saveRename = async () => {
    if (device.activeDeviceId === null) return;
    try {
      await invoke("set_device_alias", { deviceId: device.activeDeviceId, alias: renameText });
      setRenameOpen(false);
      window.location.reload();
    } catch (error) {
      console.error("Failed to rename device:", error);
    }
  };

  const renameKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") void saveRename();
    else if (event.key === "Escape") setRenameOpen(false);
  };

  const changeInputVolume = (volume: number) => {
    setInputVolume(volume);
    const { activeDeviceId, defaultDevice } = deviceState.state;
    const deviceId = activeDeviceId ?? defaultDevice?.id;
    if (deviceId !== undefined) deviceState.setVolume(deviceId, volume);
  };

  const hotkeyKey = (event: KeyboardEvent<HTMLInputElement>) => {
    event.preventDefault();
    event.stopPropagation();
    const text = hotkeyRecorder.keyDown(event, navigator.userAgent);
    if (text === null) return;
    hotkeyEdit.current = text;
    setHotkeyField(text);
  };

  // Only what the user typed is saved: leaving an unedited field sends nothing.
  const saveHotkey = () => {
    hotkeyRecorder.reset();
    const text = hotkeyEdit.current;
    if (text === null) return;
    hotkeyEdit.current = null;
    deviceState.setHotkey(text).catch((error) => console.error(error));
  };

  const sendCustomStatus = () => send("set_discord_custom_details", { details: settingsState.state.customStatus });

  const customStatusKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    sendCustomStatus();
    event.currentTarget.blur();
  };

  const toggleOverlayEnabled = async () => {
    const enabled = flip("overlayEnabled");
    await invoke("set_overlay_enabled", { enabled }).catch((error) => console.error(error));
  };

  const toggleOverlayLock = async () => {
    console.log("Button clicked");
    console.log("Toggling overlay lock. Current state:", overlayLocked);
    try {
      if (overlayLocked) {
        console.log("Setting passthrough to false...");
        await invoke("set_overlay_passthrough", { enabled: false });
        setOverlayLocked(false);
        console.log("Overlay unlocked for editing.");
      } else {
        console.log("Saving position...");
        await invoke("save_overlay_position");
        console.log("Setting passthrough to true...");
        await invoke("set_overlay_passthrough", { enabled: true });
        setOverlayLocked(true);
        console.log("Overlay locked and saved.");
      }
    } catch (error) {
      console.error("Failed to toggle overlay lock:", error);
    }
  };

  const pickSound = async (which: "mute" | "unmute") => {
    try {
      const path = await dialog.openFile(audioFilter);
      if (typeof path !== "string") return;
      const store = which === "mute" ? deviceState.setMuteSound : deviceState.setUnmuteSound;
      setPickedSound((picked) => ({ ...picked, [which]: soundLabel(path) }));
      await store(path).finally(() => setPickedSound((picked) => ({ ...picked, [which]: undefined })));
    } catch (error) {
      console.error(error);
    }
  };

  const resetSound = (which: "mute" | "unmute") => {
    const store = which === "mute" ? deviceState.setMuteSound : deviceState.setUnmuteSound;
    store(null).catch((error) => console.error(error));
  };

  const soundControl = (which: "mute" | "unmute", path: string | null) => (
    <div className="sound-control">
      {path !== null && (
        <IconButton
          className="sound-reset"
          title="Reset to default"
          aria-label="Reset to default"
          onClick={(event) => {
            event.stopPropagation();
            resetSound(which);
          }}
        >
          ×
        </IconButton>
      )}
      <Music size={16} className="settings-row-icon" />
    </div>
  );

  return (
    <div className="settings-view">
      <ViewHeader>
        <IconButton title="Back" aria-label="Back" onClick={onBack}>
          <ChevronLeft size={20} />
        </IconButton>
        <h1 className="view-heading">Settings</h1>
        <div className="header-spacer" />
      </ViewHeader>
      <div className="settings-content">
        <Section label="General">
          <Row Icon={Mic} label="Microphone" description="Select the device to control">
            {device.loading ? (
              <span className="settings-loading">Loading...</span>
            ) : (
              <div className="microphone-control">
                <CustomSelect
                  className="select-microphone"
                  label="Microphone"
                  options={microphoneOptions}
                  value={device.activeDeviceId ?? ""}
                  onChange={(value) => void deviceState.setSelectedDeviceBackend(value === "" ? null : value)}
                  placeholder="Select Microphone"
                />
                {device.activeDeviceId !== null && (
                  <IconButton className="rename-button" title="Rename Device" aria-label="Rename Device" onClick={openRename}>
                    <Pencil size={16} />
                  </IconButton>
                )}
              </div>
            )}
          </Row>
          {renameOpen && device.activeDeviceId !== null && (
            <div className="rename-editor">
              <input
                className="text-field rename-field"
                autoFocus
                placeholder="Enter device name..."
                aria-label="Device name"
                value={renameText}
                onChange={(event) => setRenameText(event.target.value)}
                onKeyDown={renameKey}
              />
              <IconButton title="Save" aria-label="Save" onClick={() => void saveRename()}>
                <Check size={16} color="#00e676" />
              </IconButton>
              <IconButton title="Cancel" aria-label="Cancel" onClick={() => setRenameOpen(false)}>
                <X size={16} />
              </IconButton>
            </div>
          )}
          <Row Icon={Volume2} label="Input Volume" description="Adjust microphone gain">
            <SliderControl
              label="Input Volume"
              min={0}
              max={1}
              step={0.01}
              value={inputVolume}
              text={percent(inputVolume)}
              onChange={changeInputVolume}
            />
          </Row>
          <Row
            id="setting-auto-mute"
            highlighted={highlighted === "setting-auto-mute"}
            Icon={Music}
            label="Auto-Mute (Voice Gate)"
            description="Automatically mute when silence is detected"
          >
            <Switch
              label="Auto-Mute (Voice Gate)"
              on={settings.autoMuteEnabled}
              onToggle={() => send("set_auto_mute_enabled", { enabled: flip("autoMuteEnabled") })}
            />
          </Row>
          {settings.autoMuteEnabled && (
            <>
              <Row
                sub
                label="Silence Threshold"
                description="Audio below this level is considered silence. Increase if noise prevents mute."
              >
                <SliderControl
                  label="Silence Threshold"
                  min={0}
                  max={0.5}
                  step={0.01}
                  value={settings.silenceThreshold}
                  text={percent(settings.silenceThreshold)}
                  onChange={(threshold) => {
                    change({ silenceThreshold: threshold });
                    send("set_auto_mute_threshold", { threshold });
                  }}
                />
              </Row>
              <Row sub label="Silence Delay" description="Time before muting (1m - 30m)">
                <SliderControl
                  label="Silence Delay"
                  min={60000}
                  max={1800000}
                  step={60000}
                  value={settings.silenceDelay}
                  text={delayText(settings.silenceDelay)}
                  textClass="wide"
                  onChange={(value) => {
                    const delay = Math.round(value);
                    change({ silenceDelay: delay });
                    send("set_auto_mute_delay", { delay });
                  }}
                />
              </Row>
            </>
          )}
        </Section>

        <Section label="Integrations">
          <Row
            id="setting-discord"
            highlighted={highlighted === "setting-discord"}
            Icon={Monitor}
            label="Discord Status"
            description={'Show "Microphone Muted" in Discord profile'}
          >
            <Switch
              label="Discord Status"
              on={settings.discordEnabled}
              onToggle={() => send("set_discord_rpc_enabled", { enabled: flip("discordEnabled") })}
            />
          </Row>
          {settings.discordEnabled && (
            <Row sub label="Custom Status" description="Message shown when muted">
              <input
                className="text-field custom-status-field"
                placeholder="Silence is golden"
                aria-label="Custom Status"
                value={settings.customStatus}
                onChange={(event) => change({ customStatus: event.target.value })}
                onBlur={sendCustomStatus}
                onKeyDown={customStatusKey}
              />
            </Row>
          )}
          <Row Icon={Keyboard} label="Global Hotkey" description="Toggle mute from anywhere">
            <input
              className="text-field hotkey-field"
              placeholder="Click to set..."
              aria-label="Global Hotkey"
              readOnly
              value={hotkeyField}
              onKeyDown={hotkeyKey}
              onKeyUp={(event) => hotkeyRecorder.keyUp(event)}
              onFocus={() => hotkeyRecorder.reset()}
              onBlur={saveHotkey}
            />
          </Row>
        </Section>

        <Section label="Overlay">
          <Row
            id="setting-overlay"
            highlighted={highlighted === "setting-overlay"}
            Icon={Monitor}
            label="Enable Overlay"
            description="Show mute status on screen"
            onClick={() => void toggleOverlayEnabled()}
          >
            <Switch label="Enable Overlay" on={settings.overlayEnabled} />
          </Row>
          {settings.overlayEnabled && (
            <>
              <Row
                Icon={Monitor}
                label="Position"
                description={overlayLocked ? "Overlay is locked" : "Drag overlay to move"}
              >
                <button
                  type="button"
                  className={`position-button${overlayLocked ? "" : " saving"}`}
                  onClick={() => void toggleOverlayLock()}
                >
                  {overlayLocked ? "Edit Position" : "Save Position"}
                </button>
              </Row>
              <Row Icon={Monitor} label="Opacity" description="Adjust overlay transparency">
                <SliderControl
                  label="Opacity"
                  min={10}
                  max={100}
                  step={1}
                  value={Math.round(settings.overlayOpacity * 100)}
                  text={percent(settings.overlayOpacity)}
                  onChange={(value) => {
                    const opacity = Math.round(value) / 100;
                    change({ overlayOpacity: opacity });
                    send("set_overlay_opacity", { opacity });
                  }}
                />
              </Row>
              <Row Icon={Monitor} label="Icon Size" description="Adjust overlay icon size">
                <SliderControl
                  label="Icon Size"
                  min={24}
                  max={72}
                  step={1}
                  value={settings.overlayIconSize}
                  text={`${settings.overlayIconSize}px`}
                  onChange={(value) => {
                    const size = Math.round(value);
                    change({ overlayIconSize: size });
                    send("set_overlay_icon_size", { size });
                  }}
                />
              </Row>
              <Row label="Overlay Shape">
                <div className="shape-buttons">
                  {(["circle", "square"] as const).map((shape) => (
                    <button
                      key={shape}
                      type="button"
                      className={`shape-button${settings.overlayShape === shape ? " active" : ""}`}
                      aria-pressed={settings.overlayShape === shape}
                      onClick={() => {
                        change({ overlayShape: shape });
                        send("set_overlay_shape", { shape });
                      }}
                    >
                      {shape === "circle" ? "Circle" : "Square"}
                    </button>
                  ))}
                </div>
              </Row>
              <Row label="Visualizer Style">
                <CustomSelect
                  className="select-visualizer"
                  label="Visualizer Style"
                  options={visualizerOptions}
                  value={settings.visualizer}
                  onChange={(value) => {
                    const visualizer = value || "glow";
                    change({ visualizer });
                    send("set_overlay_visualizer", { visualizer });
                  }}
                  placeholder="Select Style"
                />
              </Row>
              <Row label="Border/Glow Color">
                <div className="color-control">
                  <input
                    type="color"
                    className="color-picker"
                    aria-label="Border/Glow Color"
                    value={settings.borderColor}
                    onChange={(event) => {
                      const color = event.target.value;
                      change({ borderColor: color });
                      send("set_overlay_border_color", { color });
                    }}
                  />
                  <span className="color-text">{settings.borderColor}</span>
                </div>
              </Row>
            </>
          )}
        </Section>

        <Section label="Features">
          <Row
            Icon={Mic}
            label="Push-to-Talk"
            description="Hold hotkey to unmute"
            onClick={() => void deviceState.setPttEnabledBackend(!deviceState.wanted("pttEnabled"))}
          >
            <Switch label="Push-to-Talk" on={device.pttEnabled} />
          </Row>
          <Row
            Icon={Mic}
            label="Mute All Microphones"
            description="Toggle affects all devices"
            onClick={() => void deviceState.setMuteAllEnabledBackend(!deviceState.wanted("muteAllEnabled"))}
          >
            <Switch label="Mute All Microphones" on={device.muteAllEnabled} />
          </Row>
        </Section>

        <Section label="Feedback">
          <Row Icon={Volume2} label="Mute Sound" description={muteLabel} onClick={() => void pickSound("mute")}>
            {soundControl("mute", device.muteSoundPath)}
          </Row>
          <Row Icon={Volume2} label="Unmute Sound" description={unmuteLabel} onClick={() => void pickSound("unmute")}>
            {soundControl("unmute", device.unmuteSoundPath)}
          </Row>
        </Section>

        <Section label="System">
          <Row
            Icon={Power}
            label="Launch on Startup"
            description="Start Tavu when you log in"
            onClick={() => void autostartState.toggleAutostart()}
          >
            <Switch label="Launch on Startup" on={autostartEnabled} />
          </Row>
          <Row
            Icon={Monitor}
            label="Check for Updates"
            description={checking ? "Checking..." : "Check now"}
            onClick={() => void updateCheck.checkForUpdates(false)}
          />
        </Section>
      </div>
    </div>
  );
}
