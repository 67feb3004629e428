import { describe, expect, it, vi } from "vitest";
import { deferred, FakeBridge } from "../test/fakeBridge";
import { UpdateCheck } from "./UpdateCheck";

const offer = { version: "0.2.0", currentVersion: "0.1.0", body: "Faster toggles", date: null };

function bridgeOffering(update: unknown, accept = true) {
  return new FakeBridge()
    .on("plugin:updater|check", update)
    .on("plugin:dialog|ask", accept)
    .on("plugin:dialog|message", null)
    .on("plugin:updater|download_and_install", null)
    .on("plugin:process|restart", null);
}

describe("UpdateCheck", () => {
  it.each([true, false])("asks about an offered update (silent %s) and installs and restarts on Update", async (silent) => {
    const bridge = bridgeOffering(offer, true);
    await new UpdateCheck().checkForUpdates(silent);
    expect(bridge.callsOf("plugin:dialog|ask")[0].args).toEqual({
      message: "Update to 0.2.0 is available!\n\nRelease notes: Faster toggles",
      title: "Update Available",
      kind: "info",
      okLabel: "Update",
      cancelLabel: "Cancel",
    });
    expect(bridge.commands()).toEqual([
      "plugin:updater|check",
      "plugin:dialog|ask",
      "plugin:updater|download_and_install",
      "plugin:process|restart",
    ]);
  });

  it("Cancel ends the check with no further message", async () => {
    const bridge = bridgeOffering(offer, false);
    const check = new UpdateCheck();
    await check.checkForUpdates(true);
    expect(bridge.commands()).toEqual(["plugin:updater|check", "plugin:dialog|ask"]);
    expect(check.state.checking).toBe(false);
  });

  it.each([
    [true, []],
    [false, [{ message: "You are on the latest version.", title: "No Update Available", kind: "info" }]],
  ])("with no update, silent %s shows %j", async (silent, messages) => {
    const bridge = bridgeOffering(null);
    await new UpdateCheck().checkForUpdates(silent);
    expect(bridge.callsOf("plugin:dialog|message").map((c) => c.args)).toEqual(messages);
  });

  it.each([
    ["the check", "plugin:updater|check"],
    ["the download", "plugin:updater|download_and_install"],
    ["the restart", "plugin:process|restart"],
  ])("a failure of %s is logged, and shown only when not silent", async (_step, failing) => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    for (const silent of [true, false]) {
      const bridge = bridgeOffering(offer, true).fail(failing, "network down");
      await new UpdateCheck().checkForUpdates(silent);
      expect(log).toHaveBeenCalledWith("Failed to check for updates:", "network down");
      expect(bridge.callsOf("plugin:dialog|message").map((c) => c.args)).toEqual(
        silent ? [] : [{ message: "Failed to check for updates: network down", title: "Error", kind: "error" }],
      );
    }
  });

  it("a second check while one runs does nothing", async () => {
    const answer = deferred();
    const bridge = bridgeOffering(null).on("plugin:updater|check", () => answer.promise);
    const check = new UpdateCheck();
    const first = check.checkForUpdates(false);
    expect(check.state.checking).toBe(true);
    await check.checkForUpdates(false);
    expect(bridge.callsOf("plugin:updater|check")).toHaveLength(1);

    answer.resolve(null);
    await first;
    expect(check.state.checking).toBe(false);
    await check.checkForUpdates(true);
    expect(bridge.callsOf("plugin:updater|check")).toHaveLength(2);
  });
});
