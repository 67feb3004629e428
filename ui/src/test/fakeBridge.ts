import type { TavuInternals } from "../bridge/internals";

export type Handler = (args: Record<string, unknown>) => unknown;

export interface Call {
  cmd: string;
  args: Record<string, unknown> | undefined;
}

// An answer the program has worked out but not yet sent back to the page.
export interface HeldAnswer extends Call {
  deliver(): void;
}

type Outcome = { ok: true; value: unknown } | { ok: false; error: unknown };

// A stand-in for the program behind the page bridge: answers commands from handlers, records
// every call and delivers events to the page's listeners. Like the program, it works each call
// out when it arrives; the answers of held commands then wait until the test delivers them, late,
// in any order, or never.
export class FakeBridge {
  readonly calls: Call[] = [];
  private handlers = new Map<string, Handler>();
  private holding: Set<string> | "every" = new Set();
  private waiting: HeldAnswer[] = [];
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

  // Holds the answers of these commands (of every command when none is named) from now on.
  hold(...cmds: string[]): this {
    const holding = this.holding;
    if (cmds.length === 0) this.holding = "every";
    else if (holding !== "every") cmds.forEach((cmd) => holding.add(cmd));
    return this;
  }

  // Answers later calls at once again; answers already held keep waiting.
  answerAtOnce(): this {
    this.holding = new Set();
    return this;
  }

  // The held answers (of one command when named), oldest first.
  held(cmd?: string): HeldAnswer[] {
    return this.waiting.filter((answer) => cmd === undefined || answer.cmd === cmd);
  }

  // Delivers the oldest held answer of cmd (of any command when none is named).
  deliver(cmd?: string): void {
    const answer = this.held(cmd)[0];
    if (!answer) throw new Error(`No held answer${cmd ? ` of ${cmd}` : ""}`);
    answer.deliver();
  }

  // Delivers every held answer (of one command when named), newest first when reversed.
  deliverAll({ cmd, reversed = false }: { cmd?: string; reversed?: boolean } = {}): void {
    const answers = this.held(cmd);
    (reversed ? answers.reverse() : answers).forEach((answer) => answer.deliver());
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
    const outcome = this.work(cmd, args ?? {});
    if (this.holding !== "every" && !this.holding.has(cmd)) return answerWith(outcome);
    return new Promise((resolve, reject) => {
      const answer: HeldAnswer = {
        cmd,
        args,
        deliver: () => {
          this.waiting.splice(this.waiting.indexOf(answer), 1);
          if (outcome.ok) resolve(outcome.value);
          else reject(outcome.error);
        },
      };
      this.waiting.push(answer);
    });
  }

  private work(cmd: string, args: Record<string, unknown>): Outcome {
    const handler = this.handlers.get(cmd);
    if (!handler) return { ok: false, error: `Command ${cmd} not found` };
    try {
      const value = handler(args);
      return { ok: true, value: value instanceof Promise ? value.then(asSent) : asSent(value) };
    } catch (error) {
      return { ok: false, error };
    }
  }
}

// Answers cross the bridge as JSON: each one is a new value, as the program's are.
function asSent(value: unknown): unknown {
  return value === undefined ? null : JSON.parse(JSON.stringify(value));
}

function answerWith(outcome: Outcome): Promise<unknown> {
  return outcome.ok ? Promise.resolve(outcome.value) : Promise.reject(outcome.error);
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
