// The pages of the signed-in shell and which of them each role's sidebar lists.

export const PAGE_KEYS = [
  "Dashboard",
  "Donations",
  "Weekly Batches",
  "Monthly Close",
  "Annual Close",
  "Transactions",
  "Internal Transfers",
  "Expenses",
  "Donors",
  "Funds",
  "Accounts",
  "Reports",
  "Audit Log",
  "Annual Statements",
  "Backup",
  "Help",
  "Settings",
] as const;

export type PageKey = (typeof PAGE_KEYS)[number];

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
