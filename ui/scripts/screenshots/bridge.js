// A fake program behind the page bridge for screenshots: ?scenario=NAME picks the canned state.
(() => {
  const params = new URLSearchParams(location.search);
  const scenario = params.get("scenario") || "home";
  const label = params.get("label") || "main";
  const muted = params.get("muted") === "1";
  const level = Number(params.get("level") || "0.7");

  const mic = (id, name, extra) => ({ id, name, is_default: false, volume: 0.72, is_muted: false, ...extra });
  const devices = [
    mic("alsa_input.usb-Blue_Yeti", "Yeti Stereo Microphone", { is_default: true, is_muted: muted }),
    mic("alsa_input.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo"),
  ];
  const speaker = "data:image/svg+xml," + encodeURIComponent(
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 40 40'><rect width='40' height='40' rx='8' fill='#f97316'/><circle cx='20' cy='20' r='10' fill='#fff'/></svg>");
  const sessions = [
    { id: "render:spotify", name: "spotify", volume: 0.64, is_muted: false, icon_path: "/usr/bin/spotify", icon_base64: speaker, peak: 0.42 },
    { id: "render:firefox-esr", name: "firefox-esr", volume: 1, is_muted: false, icon_path: "/usr/bin/firefox-esr", icon_base64: null, peak: 0.12 },
    { id: "render:pacat", name: "pacat", volume: 0.35, is_muted: true, icon_path: null, icon_base64: null, peak: 0 },
    { id: "render:a-very-long-application-name-that-does-not-fit.exe", name: "a-very-long-application-name-that-does-not-fit.exe", volume: 0.5, is_muted: false, icon_path: null, icon_base64: null, peak: 0.8 },
  ];
  const settingsOn = scenario.startsWith("settings");
  const answers = {
    get_devices: devices,
    get_default_device: devices[0],
    get_selected_device: settingsOn ? devices[0].id : null,
    get_hotkey: scenario === "home-nohotkey" ? null : "Ctrl+Shift+M",
    get_ptt_enabled: settingsOn,
    get_mute_all_enabled: false,
    get_mute_sound: settingsOn ? "/home/me/sounds/soft-click.wav" : null,
    get_unmute_sound: null,
    get_auto_mute_enabled: settingsOn || scenario === "home",
    get_discord_rpc_enabled: settingsOn,
    get_overlay_enabled: settingsOn || scenario === "home",
    get_overlay_opacity: 0.85,
    get_overlay_icon_size: Number(params.get("size") || "48"),
    get_overlay_shape: params.get("shape") || "circle",
    get_overlay_visualizer: params.get("visualizer") || "glow",
    get_overlay_border_color: params.get("color") || "#22c55e",
    get_auto_mute_threshold: 0.05,
    get_auto_mute_delay: 90000,
    get_discord_custom_status: "Silence is golden",
    get_audio_sessions: scenario === "mixer-empty" ? [] : sessions,
    get_peak_value: 0.46,
    "plugin:app|version": "0.1.0",
    "plugin:autostart|is_enabled": true,
    "plugin:updater|check": null,
  };
  const callbacks = new Map();
  const listeners = [];
  let next = 1;
  window.__TAVU_INTERNALS__ = {
    label,
    transformCallback(fn) {
      const id = next++;
      callbacks.set(id, fn);
      return id;
    },
    runCallback(id, data) {
      callbacks.get(id)?.(data);
    },
    async invoke(cmd, args) {
      if (cmd === "plugin:event|listen") {
        listeners.push(args);
        if (args.event === "mic-level") setTimeout(() => callbacks.get(args.handler)?.({ event: "mic-level", id: 0, payload: level }), 50);
        return next++;
      }
      if (scenario === "error" && cmd === "get_devices") throw "Failed to enumerate endpoints: Element not found. (0x80070490)";
      if (scenario === "crash" && cmd === "get_devices") return {};
      if (cmd in answers) return answers[cmd];
      if (cmd.startsWith("set_") || cmd.startsWith("plugin:") || cmd.endsWith("_monitoring")) return null;
      throw `Command ${cmd} not found`;
    },
  };

  // A 220 Hz tone stands in for the microphone so the ring around the toggle has a waveform.
  if (navigator.mediaDevices) {
    navigator.mediaDevices.getUserMedia = async () => {
      const context = new AudioContext();
      const tone = context.createOscillator();
      const gain = context.createGain();
      const output = context.createMediaStreamDestination();
      tone.frequency.value = 220;
      gain.gain.value = 0.6;
      tone.connect(gain).connect(output);
      tone.start();
      return output.stream;
    };
  }

  // After the splash, open the view the scenario names and put it in the wanted state.
  const when = (selector, act) => {
    const found = document.querySelector(selector);
    if (found) act(found);
    else setTimeout(() => when(selector, act), 50);
  };
  const click = (element) => element.click();
  const openView = (name, then) => when(`[aria-label="${name}"]`, (item) => (click(item), then && then()));
  const scrollSettings = (top) => () => setTimeout(() => when(".settings-content", (c) => c.scrollTo(0, top)), 2000);
  const steps = {
    mixer: () => openView("Volume Mixer"),
    "mixer-empty": () => openView("Volume Mixer"),
    "mixer-input": () => openView("Volume Mixer", () => when(".mixer-tab:last-child", click)),
    settings: () => openView("Settings"),
    "settings-middle": () => openView("Settings", scrollSettings(560)),
    "settings-bottom": () => openView("Settings", scrollSettings(100000)),
    "settings-select": () => openView("Settings", () => setTimeout(() => when(".custom-select-trigger", click), 2000)),
  };
  steps[scenario]?.();
})();
