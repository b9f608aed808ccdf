import { describe, expect, it } from "vitest";
import { initialSetupData, setupCheck, type SetupData } from "./SetupScreen";

const complete: SetupData = {
  ...initialSetupData(),
  churchName: "Grace",
  address: "1 Main",
  city: "Town",
  state: "ST",
  zipCode: "12345",
  fullName: "Ada",
  username: "ada",
  password: "12345678",
  confirmPassword: "12345678",
};

describe("setup checks", () => {
  it.each<[Partial<SetupData>, string]>([
    [{ address: "  " }, "Church name and address are required."],
    [{ zipCode: "" }, "City, state, and ZIP code are required."],
    [{ username: " " }, "Full name and username are required."],
    [{ password: "1234567", confirmPassword: "1234567" }, "Password must be at least 8 characters."],
    [{ confirmPassword: "12345679" }, "Passwords do not match."],
    [{ password: "        ", confirmPassword: "        " }, ""],
    [{}, ""],
  ])("%j gives %s", (change, message) => {
    expect(setupCheck({ ...complete, ...change })).toBe(message);
  });
});
