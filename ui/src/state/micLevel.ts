import { invoke } from "../bridge/commands";
import { listenAll } from "../bridge/events";

// Follows the program's level feed of the controlled microphone ("mic-level", about 30 a second)
// for this window until the result is called. The program runs the feed while any window
// watches it, so this window's stop leaves another's feed running.
export function watchMicLevel(onLevel: (level: number) => void): () => void {
  const logError = (error: unknown) => console.error(error);
  const stopEvents = listenAll({ "mic-level": (payload: number) => onLevel(payload) });
  invoke("start_mic_monitoring").catch(logError);
  return () => {
    stopEvents();
    invoke("stop_mic_monitoring").catch(logError);
  };
}
