// Shows or hides the page's window as WebKit reports it: document.visibilityState and the
// visibilitychange event.
export function setPageVisible(visible: boolean): void {
  Object.defineProperty(document, "visibilityState", {
    configurable: true,
    get: () => (visible ? "visible" : "hidden"),
  });
  document.dispatchEvent(new Event("visibilitychange"));
}
