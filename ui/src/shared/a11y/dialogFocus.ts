import { useEffect, useRef, useState, type RefObject } from "react";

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

// Whether an element can hold the focus now: on the page, drawn, enabled and
// not behind an inert part.
function canTakeFocus(element: Element | null | undefined): element is HTMLElement {
  return (
    element instanceof HTMLElement &&
    element.isConnected &&
    !element.matches(":disabled") &&
    element.closest("[inert]") === null &&
    element.getClientRects().length > 0
  );
}

// Focuses an element; one that Tab does not stop at (a heading) takes the
// focus until it loses it again, and stays out of the Tab order.
function focusOn(element: HTMLElement) {
  if (!element.matches(FOCUSABLE) && !element.hasAttribute("tabindex")) {
    element.setAttribute("tabindex", "-1");
    element.addEventListener("blur", () => element.removeAttribute("tabindex"), { once: true });
  }
  element.focus();
}

// Whether the focus has fallen to the body, or sits on something that can no
// longer hold it.
function focusLost(): boolean {
  const held = document.activeElement;
  return held === null || held === document.body || !canTakeFocus(held);
}

// Where the focus goes when a dialog closes, as the page stands then: the
// first of these that can take it.
type FocusReturn = () => (Element | null | undefined)[];

// What a dialog notes of its opener when it opens, while the opener is still
// there: the table row it sits in and the heading of its panel. When the
// dialog closes, the focus goes back to the opener; when that is gone or
// disabled (by what the dialog did), to what the dialog's owner names
// (`focusAfter`: a period page's status line), then to the first action of
// the opener's row if that row is still listed (rows are keyed by what they
// show), then to the panel's heading, then to the page's own.
function returnsTo(opener: Element | null, focusAfter: () => Element | null): FocusReturn {
  const row = opener?.closest("tr");
  const panelHeading = opener?.closest("section")?.querySelector("h1, h2, h3");
  return () => [
    opener,
    focusAfter(),
    row?.isConnected ? focusableIn(row)[0] : null,
    panelHeading,
    document.querySelector("main h1"),
  ];
}

// Ends the watch of the last dialog that closed.
let stopKeeping: () => void = () => {};

// Puts the focus on the first target that can take it. The page may change
// once more after the dialog has gone (the answer's lists and the dialog's
// own state are not always drawn together), so until the user next presses
// a key or the pointer, or another dialog opens, a focus that falls to the
// body is put back the same way.
function keepFocusOnPage(targets: FocusReturn) {
  stopKeeping();
  const place = () => {
    const target = targets().find(canTakeFocus);
    if (target) focusOn(target);
  };
  place();
  const observer = new MutationObserver(() => {
    if (openDialogs.length === 0 && focusLost()) place();
  });
  observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["disabled"] });
  const stop = () => {
    observer.disconnect();
    document.removeEventListener("keydown", stop, true);
    document.removeEventListener("pointerdown", stop, true);
    stopKeeping = () => {};
  };
  document.addEventListener("keydown", stop, true);
  document.addEventListener("pointerdown", stop, true);
  stopKeeping = stop;
}

// Keeps Tab and Shift+Tab inside the open dialog, lets Escape do what the
// dialog's Cancel does (where it has one), and when the dialog closes puts
// the focus back on the page (see `returnsTo`), never on the body.
export function useDialogFocus(
  dialogRef: RefObject<HTMLElement>,
  cancelRef: RefObject<(() => void) | null>,
  focusAfter?: () => Element | null,
) {
  // Read while the dialog is first drawn, before its first field takes the
  // focus.
  const [opener] = useState(() => document.activeElement);
  const focusAfterRef = useRef(focusAfter);
  focusAfterRef.current = focusAfter;
  const [targets] = useState(() => returnsTo(opener, () => focusAfterRef.current?.() ?? null));

  useEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    stopKeeping();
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
      if (!dialog.isConnected && focusLost()) keepFocusOnPage(targets);
    };
  }, [dialogRef, cancelRef, targets]);
}
