import { act, render, type RenderResult } from "@testing-library/react";
import type { ReactElement } from "react";
import { vi } from "vitest";
import { flushPromises } from "./flush";

export async function renderSettled(element: ReactElement): Promise<RenderResult> {
  let result!: RenderResult;
  await act(async () => {
    result = render(element);
    await flushPromises();
  });
  return result;
}

// Moves fake time on and lets the answers that become due arrive.
export async function advance(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
    await flushPromises();
  });
}

export async function settle(): Promise<void> {
  await act(async () => {
    await flushPromises();
  });
}
