import { useEffect, useState, type RefObject } from "react";

// What the keyboard can reach inside a container, in tab order (no positive
// tab indexes are used anywhere, so document order is tab order).
const FOCUSABLE = [
  "a[href]",
  "button:not([disabled])",
  'input:not([disabled]):not([type="hidden"])',
  "select:not([disabled])",
  "textarea:not([disabled])",
  '[tabindex]:not([tabindex="-1"])',
].join(", ");

export function focusableIn(container: Element): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) => element.getClientRects().length > 0,
  );
}

// Where Tab (Shift+Tab with `backwards`) sends the focus among a dialog's
// `count` focusable elements so that it never leaves the dialog. `position`
// is the focused element's index among them; half-way between two indexes
// for something inside the dialog that is not itself focusable by Tab (just
// after index 1 is 1.5); null when the focus is outside the dialog.
export function trapTarget(count: number, position: number | null, backwards: boolean): number {
  if (position === null) return backwards ? count - 1 : 0;
  const next = backwards ? Math.ceil(position) - 1 : Math.floor(position) + 1;
  return (next + count) % count;
}

function positionIn(items: HTMLElement[], dialog: HTMLElement, active: Element | null): number | null {
  if (!active || !dialog.contains(active)) return null;
  const index = items.indexOf(active as HTMLElement);
  if (index !== -1) return index;
  const before = items.filter((item) => item.compareDocumentPosition(active) & Node.DOCUMENT_POSITION_FOLLOWING);
  return before.length - 0.5;
}

// Open dialogs, innermost last: only that one answers the keyboard.
const openDialogs: HTMLElement[] = [];

// Keeps Tab and Shift+Tab inside the open dialog, lets Escape do what the
// dialog's Cancel does (where it has one), and gives the focus back to what
// held it before the dialog opened, usually the button that opened it.
export function useDialogFocus(dialogRef: RefObject<HTMLElement>, cancelRef: RefObject<(() => void) | null>) {
  // Read while the dialog is first drawn, before its first field takes the
  // focus.
  const [opener] = useState(() => document.activeElement);

  useEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    openDialogs.push(dialog);

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.isComposing || openDialogs[openDialogs.length - 1] !== dialog) return;
      if (event.key === "Escape") {
        const cancel = cancelRef.current;
        if (!cancel) return;
        event.preventDefault();
        cancel();
        return;
      }
      if (event.key !== "Tab") return;
      const items = focusableIn(dialog);
      event.preventDefault();
      if (items.length === 0) return;
      const target = trapTarget(items.length, positionIn(items, dialog, document.activeElement), event.shiftKey);
      items[target].focus();
    };
    document.addEventListener("keydown", onKeyDown);

    return () => {
      document.removeEventListener("keydown", onKeyDown);
      openDialogs.splice(openDialogs.indexOf(dialog), 1);
      // Only a dialog that has really left the page gives the focus back, and
      // only when the focus went with it; an effect run again while the
      // dialog stays drawn changes nothing.
      const focusLost = document.activeElement === null || document.activeElement === document.body;
      if (!dialog.isConnected && focusLost && opener instanceof HTMLElement && opener.isConnected) opener.focus();
    };
  }, [dialogRef, cancelRef, opener]);
}
