import { describe, expect, it } from "vitest";
import {
  auditExportAction,
  auditExportEntityId,
  auditExportEntityType,
  auditExportSummary,
  auditScreenText,
} from "./auditNames";
import { type MessageFamily, recoveryKeyMessage, renderBackendMessage } from "./backendMessages";
import { closeStatusWord, pageKeys, pageName, roleName, sharedText } from "./dictionary";
import { englishMonthName, languageInForce, monthName } from "./language";

describe("language choice", () => {
  it.each([
    [{ defaultLanguage: "Spanish" }, "Spanish"],
    [{ defaultLanguage: "English" }, "English"],
    [{ defaultLanguage: "spanish" }, "English"],
    [{ defaultLanguage: "" }, "English"],
    [null, "English"],
  ])("%j -> %s", (profile, language) => {
    expect(languageInForce(profile)).toBe(language);
  });
});

describe("shared texts, page, role and status names", () => {
  it.each([
    ["English", "signOut", "Sign out"],
    ["Spanish", "signOut", "Cerrar sesión"],
    ["Spanish", "viewer", "Solo lectura"],
    ["Spanish", "dearDonorTemplate", "Estimado/a {{donorName}},"],
    ["", "year", "Year"],
  ] as const)("%s %s", (language, key, text) => {
    expect(sharedText(language, key)).toBe(text);
  });

  it.each([
    ["Weekly Batches", "Spanish", "Cierre semanal"],
    ["Weekly Batches", "English", "Weekly Batches"],
    ["Settings", "Spanish", "Configuración"],
    ["Audit Log", "Spanish", "Auditoría"],
    ["Elsewhere", "Spanish", "Elsewhere"],
    ["constructor", "Spanish", "constructor"],
  ])("page %s in %s -> %s", (page, language, name) => {
    expect(pageName(page, language)).toBe(name);
  });

  it("has seventeen pages", () => {
    expect(pageKeys).toHaveLength(17);
  });

  it.each([
    ["Treasurer", "Spanish", "Tesorero"],
    ["Treasurer", "English", "Treasurer"],
    ["Admin", "Spanish", "Administrador"],
    ["Viewer", "Spanish", "Solo lectura"],
    ["Auditor", "Spanish", "Auditor"],
  ])("role %s in %s -> %s", (role, language, name) => {
    expect(roleName(role, language)).toBe(name);
  });

  it.each([
    ["closed", "Spanish", "cerrado"],
    ["CLOSED", "English", "closed"],
    ["Reopened", "Spanish", "reabierto"],
    ["open", "Spanish", "abierto"],
    ["pending", "Spanish", "pending"],
    ["constructor", "Spanish", "constructor"],
  ])("status %s in %s -> %s", (status, language, word) => {
    expect(closeStatusWord(status, language)).toBe(word);
  });

  it.each([
    [1, "English", "January"],
    [12, "English", "December"],
    [9, "Spanish", "septiembre"],
  ])("month %i in %s -> %s", (month, language, name) => {
    expect(monthName(month, language)).toBe(name);
  });
  it("takes English month names from the en-US locale", () => {
    expect(englishMonthName(3)).toBe("March");
  });
});

describe("backend messages", () => {
  it.each<[MessageFamily, string, string]>([
    [
      "internalTransfer",
      "Insufficient source fund balance for Missions. Available: $10.00. Requested: $25.00.",
      "Saldo insuficiente en el fondo de origen Missions. Disponible: $10.00. Solicitado: $25.00.",
    ],
    [
      "internalTransfer",
      "Insufficient source account balance for Main Checking. Available: $1234.50. Requested: $2000.00.",
      "Saldo insuficiente en la cuenta de origen Main Checking. Disponible: $1234.50. Solicitado: $2000.00.",
    ],
    [
      "internalTransfer",
      "Destination account was not found or is inactive.",
      "La cuenta de destino no fue encontrada o está inactiva.",
    ],
    [
      "closeYear",
      "Cannot close year because these months are not closed: 11, 12.",
      "No se puede cerrar el año porque estos meses todavía no están cerrados: 11, 12.",
    ],
    [
      "closeYear",
      "Cannot close year because some accounts have negative balances: Cash (-$5.00).",
      "No se puede cerrar el año porque hay cuentas con saldo negativo: Cash (-$5.00).",
    ],
    [
      "closeMonth",
      "This month has open weekly batches. Close all weekly batches before closing the month.",
      "No se puede cerrar el mes porque todavía hay lotes semanales abiertos. Cierra todos los lotes semanales de ese mes antes de cerrar el mes.",
    ],
    [
      "closeMonth",
      "Cannot close month because some funds have negative balances: General, Missions.",
      "No se puede cerrar el mes porque hay fondos con saldo negativo: General, Missions.",
    ],
    [
      "remittanceBatch",
      "Insufficient fund balance for General. Available: $0.00. Requested: $5.00.",
      "Saldo insuficiente en el fondo General. Disponible: $0.00. Solicitado: $5.00.",
    ],
    [
      "remittanceBatch",
      "Each remittance line amount must be greater than zero.",
      "Cada línea de la remesa debe tener una cantidad mayor que cero.",
    ],
    [
      "closeWeeklyBatch",
      "A closing note is required when counted total does not match registered total.",
      "Cuando el total contado no coincide con el total registrado, escribe una nota explicando la diferencia.",
    ],
    ["reopenWeeklyBatch", "Weekly batch was not found.", "No se encontró el lote semanal."],
    // Not matched whole: stays English.
    [
      "closeYear",
      "Cannot close year because these months are not closed: 11, 12",
      "Cannot close year because these months are not closed: 11, 12",
    ],
    [
      "internalTransfer",
      "Insufficient expense fund balance for General. Available: $1.00. Requested: $2.00.",
      "Insufficient expense fund balance for General. Available: $1.00. Requested: $2.00.",
    ],
    ["reopenWeeklyBatch", "weekly batch was not found.", "weekly batch was not found."],
    ["closeYear", "Cannot close year because these months are not closed: .", "Cannot close year because these months are not closed: ."],
    // A message of another family is not rendered.
    [
      "closeMonth",
      "Insufficient fund balance for General. Available: $0.00. Requested: $5.00.",
      "Insufficient fund balance for General. Available: $0.00. Requested: $5.00.",
    ],
  ])("%s: %s", (family, english, spanish) => {
    expect(renderBackendMessage(english, family, "Spanish")).toBe(spanish);
    expect(renderBackendMessage(english, family, "English")).toBe(english);
  });

  // The link's sentence as the backend words it, with names of folders the
  // user made (spaces, accents) on both sides.
  const drive = "/home/ana/Libros de la iglesia/audit journal";
  const away = "/media/ana/Disco USB/Diario de auditoría";
  it.each([
    [
      `${drive} is a link to ${away}, which cannot be reached. Connect the drive it is on, or mend the link.`,
      `${drive} es un enlace a ${away}, al que no se puede llegar. Conecte la unidad en la que está, o repare el enlace.`,
    ],
    [
      `${drive} is a link to ${away}, which leads round in a loop and so to nothing. Mend the link.`,
      `${drive} es un enlace a ${away}, que da vueltas en un bucle y no lleva a nada. Repare el enlace.`,
    ],
    // An answer's own English text before the sentence stays as it came.
    [
      `Restore failed before the new data was installed. The previous database was kept: ${drive} is a link to ${away}, which cannot be reached. Connect the drive it is on, or mend the link.`,
      `Restore failed before the new data was installed. The previous database was kept: ${drive} es un enlace a ${away}, al que no se puede llegar. Conecte la unidad en la que está, o repare el enlace.`,
    ],
    // Not the sentence to its end: stays English.
    [
      `The restore failed (${drive} is a link to ${away}, which cannot be reached. Connect the drive it is on, or mend the link.) and could not be taken back.`,
      `The restore failed (${drive} is a link to ${away}, which cannot be reached. Connect the drive it is on, or mend the link.) and could not be taken back.`,
    ],
    ["Selected logo file was not found.", "Selected logo file was not found."],
  ])("unreachable link: %s", (english, spanish) => {
    expect(renderBackendMessage(english, "unreachableLink", "Spanish")).toBe(spanish);
    expect(renderBackendMessage(english, "unreachableLink", "English")).toBe(english);
  });

  it("leaves messages without a family in English", () => {
    expect(renderBackendMessage("Weekly batch was not found.", null, "Spanish")).toBe("Weekly batch was not found.");
  });

  it.each([
    ["reset_password_with_recovery", "Spanish", "Contraseña restablecida. Guarda la nueva clave de recuperación."],
    ["rotate_password_recovery_key", "Spanish", "Nueva clave de recuperación creada. Guárdala ahora."],
    ["rotate_password_recovery_key", "English", "New recovery key created. Save it now."],
  ] as const)("recovery message of %s in %s", (command, language, shown) => {
    expect(recoveryKeyMessage(command, "New recovery key created. Save it now.", language)).toBe(shown);
  });
});

describe("audit names on screen", () => {
  it.each([
    ["deactivate", "Spanish", "deactivate"],
    ["church_profile", "Spanish", "church profile"],
    ["weekly_batch", "Spanish", "lote semanal"],
    ["create", "Spanish", "crear"],
    ["Create", "Spanish", "Create"],
    ["Internal transfer created: General to Missions", "Spanish", "Movimiento interno creado: General a Missions"],
    ["Fund destination updated: Missions", "Spanish", "Destino del fondo actualizado: Missions"],
    ["monthly_board_report", "English", "monthly board report"],
    ["Internal transfer created: General to Missions", "English", "Internal transfer created: General to Missions"],
    ["", "Spanish", ""],
    ["User created: ana", "Spanish", "User created: ana"],
  ])("%j in %s -> %j", (text, language, shown) => {
    expect(auditScreenText(text, language)).toBe(shown);
  });
});

describe("audit names in the export", () => {
  it.each([
    ["deactivate", "Spanish", "Desactivar"],
    [" EXPORT ", "English", "Export"],
    ["archive", "Spanish", "archive"],
  ])("action %j in %s -> %j", (action, language, shown) => {
    expect(auditExportAction(action, language)).toBe(shown);
  });

  it.each([
    ["church_profile", "Spanish", "Perfil de la iglesia"],
    ["monthly_board_report", "English", "Monthly board report"],
    ["internal_transfer", "Spanish", "internal_transfer"],
  ])("entity %j in %s -> %j", (entity, language, shown) => {
    expect(auditExportEntityType(entity, language)).toBe(shown);
  });

  it.each([
    [0, "—"],
    [42, "42"],
  ])("id %i -> %s", (id, shown) => {
    expect(auditExportEntityId(id)).toBe(shown);
  });

  it.each([
    ["Internal transfer created: General to Missions", "Spanish", "Movimiento interno creado: General to Missions"],
    ["Audit log CSV exported", "Spanish", "Reporte de auditoría exportado en CSV"],
    ["Fund created: Fund created", "Spanish", "Fondo creado: Fondo creado"],
    ["Fund created: Missions", "English", "Fund created: Missions"],
  ])("summary %j in %s -> %j", (summary, language, shown) => {
    expect(auditExportSummary(summary, language)).toBe(shown);
  });
});
