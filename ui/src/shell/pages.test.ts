import { describe, expect, it } from "vitest";
import { PAGE_KEYS } from "../shared/pageContext";
import { pageIsDrawn, visiblePages } from "./pages";

describe("sidebar by role", () => {
  it.each([
    ["Admin", 17],
    ["Treasurer", 15],
    ["Viewer", 7],
    ["Someone", 7],
  ])("%s sees %i pages", (role, count) => {
    expect(visiblePages(role)).toHaveLength(count);
  });
  it("keeps the sidebar order", () => {
    expect(visiblePages("Viewer")).toEqual([
      "Dashboard",
      "Monthly Close",
      "Annual Close",
      "Reports",
      "Audit Log",
      "Annual Statements",
      "Help",
    ]);
    expect(visiblePages("Treasurer")).toEqual(PAGE_KEYS.filter((key) => key !== "Backup" && key !== "Settings"));
  });
  it("draws Backup and Settings for the Admin only", () => {
    expect(pageIsDrawn("Backup", "Treasurer")).toBe(false);
    expect(pageIsDrawn("Settings", "Viewer")).toBe(false);
    expect(pageIsDrawn("Settings", "Admin")).toBe(true);
    expect(pageIsDrawn("Donations", "Viewer")).toBe(true);
  });
});
