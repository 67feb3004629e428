import { useSyncExternalStore } from "react";

const isVisible = (): boolean => document.visibilityState === "visible";

function onVisibilityChange(listener: () => void): () => void {
  document.addEventListener("visibilitychange", listener);
  return () => document.removeEventListener("visibilitychange", listener);
}

// Runs work only while the page's window is shown: `start` runs now when the page is visible and
// again each time it is shown; the function it returns runs each time the page is hidden. The
// result stops following the window and ends the work.
export function whileVisible(start: () => () => void): () => void {
  let stop: (() => void) | null = null;
  const follow = () => {
    if (isVisible()) {
      stop ??= start();
    } else if (stop) {
      stop();
      stop = null;
    }
  };
  follow();
  const unsubscribe = onVisibilityChange(follow);
  return () => {
    unsubscribe();
    stop?.();
    stop = null;
  };
}

// Whether the page's window is shown, for a component that draws only then.
export function usePageVisible(): boolean {
  return useSyncExternalStore(onVisibilityChange, isVisible);
}
