import { invoke } from "../bridge";

// Printing marks the root element with a print mode, which the stylesheet
// reads to print only the block that the mode names, and asks the window to
// print. The mode is removed when the print dialog closes ("afterprint") or
// at the latest 30 seconds after the print started; a clean-up never removes
// a mode that a later print has set.

export type PrintMode = "report" | "monthly-checklist" | "annual-checklist" | "annual-statements";

export const PRINT_MODE_ATTRIBUTE = "data-print-mode";
export const PRINT_MODE_TIMEOUT_MS = 30_000;

export async function printInMode(mode: PrintMode, onDone?: () => void): Promise<void> {
  const root = document.documentElement;
  let cleaned = false;
  const cleanUp = () => {
    if (cleaned) return;
    cleaned = true;
    if (root.getAttribute(PRINT_MODE_ATTRIBUTE) === mode) root.removeAttribute(PRINT_MODE_ATTRIBUTE);
    window.removeEventListener("afterprint", cleanUp);
    onDone?.();
  };
  root.setAttribute(PRINT_MODE_ATTRIBUTE, mode);
  window.addEventListener("afterprint", cleanUp, { once: true });
  try {
    await invoke("print_current_window");
  } catch {
    // The window could not start its own print; the page's print still can.
    window.print();
  } finally {
    setTimeout(cleanUp, PRINT_MODE_TIMEOUT_MS);
  }
}

export function printReport(): Promise<void> {
  return printInMode("report");
}

export function printAnnualStatements(): Promise<void> {
  return printInMode("annual-statements");
}

export function printMonthlyChecklist(): Promise<void> {
  return printInMode("monthly-checklist");
}

export function printAnnualChecklist(): Promise<void> {
  return printInMode("annual-checklist");
}
