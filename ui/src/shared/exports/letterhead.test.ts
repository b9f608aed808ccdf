import { describe, expect, it } from "vitest";
import { letterheadTexts } from "./letterhead";

const profile = {
  churchName: "Grace",
  address: "12 Oak",
  city: "Springfield",
  state: "IL",
  zipCode: "62701",
  phone: "555",
  email: "",
};

describe("letterheadTexts", () => {
  it.each([
    ["monthly-close", "English", "Monthly Board Report", "May 2026", "555"],
    ["monthly-close", "Spanish", "Reporte mensual para la junta", "mayo 2026", "555"],
    ["annual-close", "English", "Annual Board Report", "2026", null],
    ["conference", "Spanish", "Reporte a la Conferencia", "5/2026", null],
    ["board", "English", "Monthly Board Report", "5/2026", null],
  ] as const)("%s in %s", (form, language, title, period, contact) => {
    const texts = letterheadTexts(profile, form, language, 2026, 5);
    expect([texts.title, texts.period, texts.contactLine]).toEqual([title, period, contact]);
    expect(texts.addressLine).toBe("12 Oak, Springfield, IL 62701");
  });

  it("has placeholders without a profile", () => {
    const texts = letterheadTexts(null, "monthly-close", "Spanish", 2026, 5);
    expect([texts.churchName, texts.addressLine, texts.contactLine, texts.logoAlt]).toEqual([
      "Nombre de la iglesia",
      "Dirección de la iglesia",
      null,
      "Logo de la iglesia",
    ]);
  });
});
