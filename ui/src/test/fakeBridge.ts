import type { TavuInternals } from "../bridge/internals";

export type Handler = (args: Record<string, unknown>) => unknown;

export interface Call {
  cmd: string;
  args: Record<string, unknown> | undefined;
}

// A stand-in for the program behind the page bridge: answers commands from handlers, records
// every call and delivers events to the page's listeners.
export class FakeBridge {
  readonly calls: Call[] = [];
  private handlers = new Map<string, Handler>();
  private callbacks = new Map<number, (payload: unknown) => void>();
  private listeners = new Map<number, { event: string; handler: number }>();
  private nextId = 1;

  constructor(label = "main") {
    const internals: TavuInternals = {
      label,
      invoke: (cmd, args) => this.invoke(cmd, args as Record<string, unknown> | undefined),
      transformCallback: (fn) => {
        const id = this.nextId++;
        this.callbacks.set(id, fn);
        return id;
      },
      runCallback: (id, data) => this.callbacks.get(id)?.(data),
    };
    window.__TAVU_INTERNALS__ = internals;
  }

  // Answers cmd with a value, or with what the function returns (a thrown value rejects).
  on(cmd: string, answer: unknown): this {
    this.handlers.set(cmd, typeof answer === "function" ? (answer as Handler) : () => answer);
    return this;
  }

  fail(cmd: string, error: unknown): this {
    return this.on(cmd, () => {
      throw error;
    });
  }

  emit(event: string, payload: unknown): void {
    for (const [eventId, listener] of this.listeners) {
      if (listener.event === event) this.callbacks.get(listener.handler)?.({ event, id: eventId, payload });
    }
  }

  listening(event: string): number {
    return [...this.listeners.values()].filter((listener) => listener.event === event).length;
  }

  commands(): string[] {
    return this.calls.map((call) => call.cmd).filter((cmd) => !cmd.startsWith("plugin:event|"));
  }

  callsOf(cmd: string): Call[] {
    return this.calls.filter((call) => call.cmd === cmd);
  }

  clearCalls(): void {
    this.calls.length = 0;
  }

  private async invoke(cmd: string, args: Record<string, unknown> | undefined): Promise<unknown> {
    this.calls.push({ cmd, args });
    if (cmd === "plugin:event|listen") {
      const eventId = this.nextId++;
      this.listeners.set(eventId, { event: String(args?.event), handler: Number(args?.handler) });
      return eventId;
    }
    if (cmd === "plugin:event|unlisten") {
      this.listeners.delete(Number(args?.eventId));
      return null;
    }
    const handler = this.handlers.get(cmd);
    if (!handler) throw `Command ${cmd} not found`;
    return handler(args ?? {});
  }
}

// A promise whose answer the test gives later.
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
