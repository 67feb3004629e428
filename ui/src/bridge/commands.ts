import { internals } from "./internals";

// Calls a program command (or a "plugin:" service); rejects with the program's error value.
export function invoke<T = unknown>(cmd: string, args?: object): Promise<T> {
  try {
    return internals().invoke(cmd, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

// The text of a rejected call: command errors arrive as strings, anything else is described.
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}
