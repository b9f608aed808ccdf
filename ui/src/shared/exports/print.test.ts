import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PRINT_MODE_ATTRIBUTE, printInMode } from "./print";

// A root element and a window that record what printing does to them.
describe("printInMode", () => {
  const g = globalThis as Record<string, unknown>;
  let attributes: Map<string, string>;
  let listeners: Set<() => void>;
  let pagePrints: number;
  let printCommandFails: boolean;

  beforeEach(() => {
    vi.useFakeTimers();
    attributes = new Map();
    listeners = new Set();
    pagePrints = 0;
    printCommandFails = false;
    g.document = {
      documentElement: {
        getAttribute: (name: string) => attributes.get(name) ?? null,
        setAttribute: (name: string, value: string) => attributes.set(name, value),
        removeAttribute: (name: string) => attributes.delete(name),
      },
    };
    g.window = {
      addEventListener: (_: string, handler: () => void) => listeners.add(handler),
      removeEventListener: (_: string, handler: () => void) => listeners.delete(handler),
      print: () => pagePrints++,
    };
    g.__vestrelInvoke = async (name: string) => {
      if (name !== "print_current_window") throw "unexpected";
      if (printCommandFails) throw "Printing is not available.";
      return null;
    };
  });

  afterEach(() => {
    vi.useRealTimers();
    delete g.document;
    delete g.window;
    delete g.__vestrelInvoke;
  });

  const mode = () => attributes.get(PRINT_MODE_ATTRIBUTE) ?? null;
  const afterprint = () => [...listeners].forEach((handler) => handler());

  it("keeps the mode until the dialog closes, then runs the completion step once", async () => {
    const done = vi.fn();
    await printInMode("monthly-checklist", done);
    expect(mode()).toBe("monthly-checklist");
    expect(pagePrints).toBe(0);
    afterprint();
    expect(mode()).toBeNull();
    vi.advanceTimersByTime(30_000);
    expect(done).toHaveBeenCalledTimes(1);
    expect(listeners.size).toBe(0);
  });

  it("drops the mode after 30 seconds when the dialog stays open", async () => {
    await printInMode("report");
    vi.advanceTimersByTime(29_999);
    expect(mode()).toBe("report");
    vi.advanceTimersByTime(1);
    expect(mode()).toBeNull();
  });

  it("falls back to the page's print when the command fails", async () => {
    printCommandFails = true;
    await printInMode("annual-statements");
    expect(pagePrints).toBe(1);
    expect(mode()).toBe("annual-statements");
  });

  it("leaves a later print's mode in place", async () => {
    const first = vi.fn();
    await printInMode("report", first);
    vi.advanceTimersByTime(10_000);
    await printInMode("annual-checklist");
    vi.advanceTimersByTime(20_000);
    expect(first).toHaveBeenCalledTimes(1);
    expect(mode()).toBe("annual-checklist");
  });
});
