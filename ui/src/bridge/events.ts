import { invoke } from "./commands";
import { internals } from "./internals";

export type Unlisten = () => void;

interface EventMessage<T> {
  event: string;
  id: number;
  payload: T;
}

// Listens to a program event; the returned function stops delivery and removes the listener.
export async function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  let active = true;
  const handlerId = internals().transformCallback((message) => {
    if (active) handler((message as EventMessage<T>).payload);
  });
  const eventId = await invoke<number>("plugin:event|listen", {
    event,
    target: { kind: "Any" },
    handler: handlerId,
  });
  return () => {
    if (!active) return;
    active = false;
    invoke("plugin:event|unlisten", { event, eventId }).catch((error) => console.error(error));
  };
}

// Listens to several events for the life of an owner; the result stops all of them, also those
// whose listen call has not answered yet.
export function listenAll(handlers: Record<string, (payload: never) => void>): Unlisten {
  let stopped = false;
  const stops: Unlisten[] = [];
  for (const [event, handler] of Object.entries(handlers)) {
    listen(event, handler as (payload: unknown) => void)
      .then((stop) => (stopped ? stop() : stops.push(stop)))
      .catch((error) => console.error(error));
  }
  return () => {
    stopped = true;
    stops.splice(0).forEach((stop) => stop());
  };
}
