import { useCallback, useRef } from "react";

// Guards a form's submit: while its command is still running, a second press
// (a double click, Enter held down) is ignored instead of sending the command
// again. Nothing is disabled or drawn differently; the guard lives in a ref so
// that two presses within one render are caught too.
export function useSingleFlight(): (action: () => Promise<void>) => Promise<void> {
  const pending = useRef(false);
  return useCallback(async (action: () => Promise<void>) => {
    if (pending.current) return;
    pending.current = true;
    try {
      await action();
    } finally {
      pending.current = false;
    }
  }, []);
}
