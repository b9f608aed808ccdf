import { onDownloadFailed, type DownloadFailure } from "../bridge";
import { sharedText } from "../i18n/dictionary";

// Failed downloads wait here until the user dismisses them or signs out. The
// window reports a failure after the click that started the download has
// returned, so the list listens from the moment the front-end loads rather
// than from any one screen.

export type DownloadNotices = {
  held(): readonly DownloadFailure[];
  subscribe(onChange: () => void): () => void;
  add(failure: DownloadFailure): void;
  dismissAll(): void;
};

export function createDownloadNotices(): DownloadNotices {
  let held: readonly DownloadFailure[] = [];
  const watchers = new Set<() => void>();
  const replace = (next: readonly DownloadFailure[]) => {
    held = next;
    for (const watcher of watchers) watcher();
  };
  return {
    held: () => held,
    subscribe(onChange) {
      watchers.add(onChange);
      return () => watchers.delete(onChange);
    },
    add: (failure) => replace([...held, failure]),
    dismissAll: () => replace([]),
  };
}

export const downloadNotices = createDownloadNotices();
onDownloadFailed(downloadNotices.add);

export function downloadFailedText(failure: DownloadFailure, language: string | null | undefined): string {
  // One pass, so a file name that reads like a placeholder stays as it is.
  return sharedText(language, "downloadFailed").replace(/\{\{(fileName|reason)\}\}/g, (_, key: keyof DownloadFailure) =>
    failure[key],
  );
}
