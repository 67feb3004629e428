import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";
import { setPageVisible } from "./visibility";

afterEach(() => {
  cleanup();
  localStorage.clear();
  delete window.__TAVU_INTERNALS__;
  setPageVisible(true);
});
