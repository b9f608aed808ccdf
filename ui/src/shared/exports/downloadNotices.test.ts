import { describe, expect, it } from "vitest";
import { DOWNLOAD_FAILED_EVENT, onDownloadFailed, type DownloadFailure } from "../bridge";
import { createDownloadNotices, downloadFailedText } from "./downloadNotices";

const failure = (fileName: string, reason: string) =>
  new CustomEvent(DOWNLOAD_FAILED_EVENT, { detail: { fileName, reason } });

describe("failed downloads", () => {
  it("are heard from the window's event until the listener stops", () => {
    const page = new EventTarget();
    const heard: DownloadFailure[] = [];
    const stop = onDownloadFailed((f) => heard.push(f), page);
    page.dispatchEvent(failure("report.csv", "Permission denied"));
    page.dispatchEvent(new CustomEvent(DOWNLOAD_FAILED_EVENT, { detail: null }));
    stop();
    page.dispatchEvent(failure("late.csv", "x"));
    expect(heard).toEqual([
      { fileName: "report.csv", reason: "Permission denied" },
      { fileName: "", reason: "" },
    ]);
  });

  it("wait in the notices, in order, until dismissed", () => {
    const notices = createDownloadNotices();
    let changes = 0;
    const unsubscribe = notices.subscribe(() => changes++);
    notices.add({ fileName: "a.csv", reason: "one" });
    const afterOne = notices.held();
    notices.add({ fileName: "b.csv", reason: "two" });
    expect(notices.held().map((f) => f.fileName)).toEqual(["a.csv", "b.csv"]);
    expect(afterOne).toHaveLength(1); // each change is a new list, as React expects
    notices.dismissAll();
    expect(notices.held()).toEqual([]);
    unsubscribe();
    notices.add({ fileName: "c.csv", reason: "three" });
    expect(changes).toBe(3);
  });

  it.each([
    ["English", "Download failed: annual-board-report-2026.csv was not saved (Permission denied)."],
    ["Spanish", "La descarga falló: annual-board-report-2026.csv no se guardó (Permission denied)."],
  ])("are told in %s", (language, text) => {
    expect(downloadFailedText({ fileName: "annual-board-report-2026.csv", reason: "Permission denied" }, language)).toBe(
      text,
    );
  });

  it("keep the file name and reason as they are, even with template-like text", () => {
    expect(downloadFailedText({ fileName: "$&{{reason}}.csv", reason: "$'" }, "English")).toBe(
      "Download failed: $&{{reason}}.csv was not saved ($').",
    );
  });
});
