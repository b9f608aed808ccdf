// Which pages of the signed-in shell each role's sidebar lists.
import { PAGE_KEYS, type PageKey } from "../shared/pageContext";

const VIEWER_PAGES: readonly PageKey[] = [
  "Dashboard",
  "Monthly Close",
  "Annual Close",
  "Reports",
  "Audit Log",
  "Annual Statements",
  "Help",
];

const ADMIN_ONLY_PAGES: readonly PageKey[] = ["Backup", "Settings"];

// The sidebar's pages for a role, in sidebar order. An unknown role gets the
// Viewer's list: it never sees more than the least privileged role.
export function visiblePages(role: string | undefined): PageKey[] {
  if (role === "Admin") return [...PAGE_KEYS];
  if (role === "Treasurer") return PAGE_KEYS.filter((key) => !ADMIN_ONLY_PAGES.includes(key));
  return PAGE_KEYS.filter((key) => VIEWER_PAGES.includes(key));
}

// Backup and Settings are drawn for the Admin only; every other page for
// everyone, whether or not the sidebar lists it.
export function pageIsDrawn(page: PageKey, role: string | undefined): boolean {
  return role === "Admin" || !ADMIN_ONLY_PAGES.includes(page);
}
