// The object the program injects into every page at document start.
export interface TavuInternals {
  label: string;
  invoke(cmd: string, args?: object | ArrayBuffer | Uint8Array): Promise<unknown>;
  transformCallback(fn: (payload: unknown) => void, once?: boolean): number;
  runCallback?(id: number, data: unknown): void;
}

declare global {
  interface Window {
    __TAVU_INTERNALS__?: TavuInternals;
  }
}

// Read at every use so that tests can put a fake in its place.
export function internals(): TavuInternals {
  const found = window.__TAVU_INTERNALS__;
  if (!found) throw new Error("The program bridge is not available");
  return found;
}

export function windowLabel(): string {
  return window.__TAVU_INTERNALS__?.label ?? "";
}
