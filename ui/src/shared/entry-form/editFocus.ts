import { useEffect, useRef, useSyncExternalStore } from "react";

// Pressing Edit on a listed entry must take the user to the correction form,
// which may sit far below the list: the form is scrolled into view and its
// first field takes the focus. The Edit button asks; the one correction form
// drawn on the page answers.
let requests = 0;
const listeners = new Set<() => void>();

export function requestEditFocus(): void {
  requests += 1;
  for (const listener of listeners) listener();
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
};
const requestCount = () => requests;

const FIELDS = 'input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled])';

// Brings `container` into view (its top to the top of the window, unless its
// first field is already in sight) and focuses that field.
function bringToForm(container: HTMLElement) {
  const field = container.querySelector<HTMLElement>(FIELDS);
  if (!field) return;
  const box = field.getBoundingClientRect();
  if (box.top < 0 || box.bottom > window.innerHeight) container.scrollIntoView({ block: "start" });
  field.focus({ preventScroll: true });
}

// The ref for the correction form (or its panel). Only requests made while the
// form is drawn count, so returning to a page in the middle of an edit moves
// nothing.
export function useEditFocus<T extends HTMLElement>() {
  const ref = useRef<T>(null);
  const request = useSyncExternalStore(subscribe, requestCount, requestCount);
  const answered = useRef(request);
  useEffect(() => {
    if (request === answered.current) return;
    answered.current = request;
    if (ref.current) bringToForm(ref.current);
  }, [request]);
  return ref;
}
