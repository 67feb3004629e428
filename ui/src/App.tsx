import { useEffect, useState } from "react";
import { windowLabel } from "./bridge/internals";
import { appVersion } from "./bridge/services";
import { useAutostartState } from "./state/AutostartState";
import { useDeviceState } from "./state/DeviceState";
import { useUpdateCheck } from "./state/UpdateCheck";
import { HomeView } from "./views/home/HomeView";
import { noStatusFlags, readStatusFlags, type StatusFlags } from "./views/home/statusFlags";
import { MixerView } from "./views/mixer/MixerView";
import { OverlayView } from "./views/overlay/OverlayView";
import { SettingsView } from "./views/settings/SettingsView";
import { Backdrop } from "./views/shell/Backdrop";
import { ErrorView } from "./views/shell/ErrorView";
import { Sidebar, type ViewId } from "./views/shell/Sidebar";
import { SplashScreen } from "./views/shell/SplashScreen";

export function App() {
  const [view, setView] = useState<ViewId>("main");
  const [isOverlay] = useState(() => windowLabel() === "overlay");
  const [statusFlags, setStatusFlags] = useState<StatusFlags>(noStatusFlags);
  const [version, setVersion] = useState("");
  const [scrollTarget, setScrollTarget] = useState<string | null>(null);
  useAutostartState();
  const updateCheck = useUpdateCheck();

  useEffect(() => {
    void updateCheck.checkForUpdates(true);
    appVersion()
      .then(setVersion)
      .catch((error) => console.error(error));
  }, [updateCheck]);

  useEffect(() => {
    if (view !== "main") return;
    setScrollTarget(null);
    readStatusFlags()
      .then(setStatusFlags)
      .catch((error) => console.error(error));
  }, [view]);

  if (isOverlay) return <OverlayView />;
  return (
    <MainWindow view={view} setView={setView} statusFlags={statusFlags} version={version} scrollTarget={scrollTarget} />
  );
}

// The main window's screens. The device state is polled here only: the overlay shows none of it.
function MainWindow({ view, setView, statusFlags, version, scrollTarget }: {
  view: ViewId;
  setView: (view: ViewId) => void;
  statusFlags: StatusFlags;
  version: string;
  scrollTarget: string | null;
}) {
  const deviceState = useDeviceState();
  const device = deviceState.state;
  if (device.loading) return <SplashScreen />;
  if (device.error !== null) return <ErrorView error={device.error} />;

  const showHome = () => setView("main");
  return (
    <div className="main-layout">
      <Sidebar active={view} onSelect={setView} />
      <main className="content">
        <Backdrop />
        {view === "main" && (
          <HomeView deviceState={deviceState} statusFlags={statusFlags} version={version} />
        )}
        {view === "mixer" && <MixerView onBack={showHome} />}
        {view === "settings" && (
          <SettingsView onBack={showHome} initialScrollTarget={scrollTarget} />
        )}
      </main>
    </div>
  );
}
