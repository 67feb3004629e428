import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { CrashScreen } from "./CrashScreen";

function Broken(): never {
  throw new Error("cannot draw this view");
}

describe("CrashScreen", () => {
  it("replaces a view that fails to draw, logs it and offers a reload", () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const reload = vi.fn();
    vi.stubGlobal("location", { ...window.location, reload });
    render(
      <CrashScreen>
        <Broken />
      </CrashScreen>,
    );
    expect(screen.getByRole("heading", { name: "Something went wrong." })).toBeTruthy();
    expect(screen.getByText("Error Details")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toContain("Error: cannot draw this view");
    expect(screen.getByRole("alert").textContent).toContain("Broken");
    expect(log).toHaveBeenCalledWith("Uncaught error:", expect.any(Error), expect.objectContaining({ componentStack: expect.any(String) }));

    fireEvent.click(screen.getByRole("button", { name: "Reload App" }));
    expect(reload).toHaveBeenCalled();
    vi.unstubAllGlobals();
  });
});
