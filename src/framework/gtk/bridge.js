// The page side of the bridge, injected at document start into the top frame of every page of the
// application origin. Calls go to the program over the "tavu" message handler and come back as
// [ok, value]; the program delivers events by calling runCallback.
// Every frame can post to the handler, so each call carries the window's caller key: it lives only
// in this closure, which no other frame and no later script of another origin can reach.
(() => {
  const label = __TAVU_WINDOW_LABEL__;
  const key = __TAVU_CALLER_KEY__;
  const channel = window.webkit.messageHandlers.tavu;
  const post = channel.postMessage.bind(channel);
  const callbacks = new Map();
  let nextCallbackId = 1;

  function toBase64(bytes) {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  // Each message is one literal: a literal defines its keys without running setters a page may
  // have put on Object.prototype, and an assignment to it afterwards would run them.
  function messageOf(cmd, args) {
    if (args instanceof ArrayBuffer) return { cmd, key, raw: toBase64(new Uint8Array(args)) };
    if (ArrayBuffer.isView(args)) {
      return { cmd, key, raw: toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength)) };
    }
    return { cmd, key, args: args === undefined ? {} : args };
  }

  function invoke(cmd, args) {
    return post(messageOf(cmd, args)).then((reply) => {
      const [ok, value] = JSON.parse(reply);
      if (!ok) throw value;
      return value;
    });
  }

  function transformCallback(fn, once = false) {
    const id = nextCallbackId++;
    callbacks.set(id, { fn, once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(data);
  }

  Object.defineProperty(window, "__TAVU_INTERNALS__", {
    value: Object.freeze({ label, invoke, transformCallback, unregisterCallback, runCallback }),
    writable: false,
    configurable: false,
  });
})();
