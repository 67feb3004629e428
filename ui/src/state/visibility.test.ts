import { describe, expect, it, vi } from "vitest";
import { setPageVisible } from "../test/visibility";
import { whileVisible } from "./visibility";

function work() {
  const stop = vi.fn();
  const start = vi.fn(() => stop);
  return { start, stop };
}

describe("whileVisible", () => {
  it("runs the work while the window is shown and stops it each time it is hidden", () => {
    const { start, stop } = work();
    const end = whileVisible(start);
    expect(start).toHaveBeenCalledTimes(1);
    setPageVisible(false);
    setPageVisible(false);
    expect(stop).toHaveBeenCalledTimes(1);
    setPageVisible(true);
    setPageVisible(true);
    expect(start).toHaveBeenCalledTimes(2);
    end();
    expect(stop).toHaveBeenCalledTimes(2);
    setPageVisible(false);
    setPageVisible(true);
    expect(start).toHaveBeenCalledTimes(2);
  });

  it("waits for a window that starts hidden to be shown", () => {
    setPageVisible(false);
    const { start, stop } = work();
    const end = whileVisible(start);
    expect(start).not.toHaveBeenCalled();
    end();
    expect(stop).not.toHaveBeenCalled();
    setPageVisible(true);
    expect(start).not.toHaveBeenCalled();
  });
});
