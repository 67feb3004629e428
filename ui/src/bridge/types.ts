// Records as the program sends them.
export interface AudioDevice {
  id: string;
  name: string;
  is_default: boolean;
  volume: number;
  is_muted: boolean;
}

export interface AudioSession {
  id: string;
  name: string;
  volume: number;
  is_muted: boolean;
  icon_path: string | null;
  icon_base64: string | null;
  peak: number | null;
}
