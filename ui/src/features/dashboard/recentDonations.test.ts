import { describe, expect, it } from "vitest";
import { recentDonationRows } from "./DashboardScreen";

describe("recent donations", () => {
  it("shows the first five held donations in held order", () => {
    const donations = [6, 5, 4, 3, 2, 1].map((id) => ({
      id,
      date: `2026-01-0${id}`,
      donor: `Donor ${id}`,
      fund: "Tithe",
      amountCents: id * 100,
    }));
    expect(recentDonationRows(donations, "Auto", "English")).toEqual([
      ["01/06/2026", "Donor 6", "Tithe", "$6.00"],
      ["01/05/2026", "Donor 5", "Tithe", "$5.00"],
      ["01/04/2026", "Donor 4", "Tithe", "$4.00"],
      ["01/03/2026", "Donor 3", "Tithe", "$3.00"],
      ["01/02/2026", "Donor 2", "Tithe", "$2.00"],
    ]);
  });
});
