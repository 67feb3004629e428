import type { AudioDevice } from "../../bridge/types";
import type { DeviceFields } from "../../state/DeviceState";

// The device Home shows: the selected one, else the default, else the first listed; when its id
// is not listed, the default device stands in.
export function shownDevice({
  devices,
  defaultDevice,
  activeDeviceId,
}: Pick<DeviceFields, "devices" | "defaultDevice" | "activeDeviceId">): AudioDevice | null {
  const id = activeDeviceId ?? defaultDevice?.id ?? devices[0]?.id ?? null;
  return devices.find((device) => device.id === id) ?? defaultDevice;
}
