import { isSpanish } from "./language";

// The backend answers in English; these families of its refusals have a
// Spanish rendering. A row is a whole message, or a pattern in which each
// {part} stands for one or more characters that are carried over unchanged.
export type MessageFamily =
  | "closeYear"
  | "closeMonth"
  | "internalTransfer"
  | "remittanceBatch"
  | "closeWeeklyBatch"
  | "reopenWeeklyBatch"
  | "unreachableLink";

type Row = [english: string, spanish: string];

const families: Record<MessageFamily, Row[]> = {
  closeYear: [
    [
      "Cannot close year because these months are not closed: {list}.",
      "No se puede cerrar el año porque estos meses todavía no están cerrados: {list}.",
    ],
    [
      "Cannot close year because some funds have negative balances: {list}.",
      "No se puede cerrar el año porque hay fondos con saldo negativo: {list}.",
    ],
    [
      "Cannot close year because some accounts have negative balances: {list}.",
      "No se puede cerrar el año porque hay cuentas con saldo negativo: {list}.",
    ],
  ],
  closeMonth: [
    [
      "This month has open weekly batches. Close all weekly batches before closing the month.",
      "No se puede cerrar el mes porque todavía hay lotes semanales abiertos. Cierra todos los lotes semanales de ese mes antes de cerrar el mes.",
    ],
    [
      "Cannot close month because some funds have negative balances: {list}.",
      "No se puede cerrar el mes porque hay fondos con saldo negativo: {list}.",
    ],
    [
      "Cannot close month because some accounts have negative balances: {list}.",
      "No se puede cerrar el mes porque hay cuentas con saldo negativo: {list}.",
    ],
  ],
  internalTransfer: [
    [
      "Insufficient source fund balance for {fund}. Available: {available}. Requested: {requested}.",
      "Saldo insuficiente en el fondo de origen {fund}. Disponible: {available}. Solicitado: {requested}.",
    ],
    [
      "Insufficient source account balance for {account}. Available: {available}. Requested: {requested}.",
      "Saldo insuficiente en la cuenta de origen {account}. Disponible: {available}. Solicitado: {requested}.",
    ],
    ["Source fund was not found or is inactive.", "El fondo de origen no fue encontrado o está inactivo."],
    ["Destination fund was not found or is inactive.", "El fondo de destino no fue encontrado o está inactivo."],
    ["Source account was not found or is inactive.", "La cuenta de origen no fue encontrada o está inactiva."],
    ["Destination account was not found or is inactive.", "La cuenta de destino no fue encontrada o está inactiva."],
  ],
  remittanceBatch: [
    [
      "Insufficient fund balance for {fund}. Available: {available}. Requested: {requested}.",
      "Saldo insuficiente en el fondo {fund}. Disponible: {available}. Solicitado: {requested}.",
    ],
    [
      "Insufficient account balance for {account}. Available: {available}. Requested: {requested}.",
      "Saldo insuficiente en la cuenta {account}. Disponible: {available}. Solicitado: {requested}.",
    ],
    ["Account was not found or is inactive.", "La cuenta no fue encontrada o está inactiva."],
    ["Each remittance line must choose a conference fund.", "Cada línea de la remesa debe seleccionar un fondo de conferencia."],
    [
      "Each remittance line amount must be greater than zero.",
      "Cada línea de la remesa debe tener una cantidad mayor que cero.",
    ],
  ],
  closeWeeklyBatch: [
    [
      "A closing note is required when counted total does not match registered total.",
      "Cuando el total contado no coincide con el total registrado, escribe una nota explicando la diferencia.",
    ],
  ],
  reopenWeeklyBatch: [
    ["A reason is required to reopen a weekly batch.", "Escribe una razón para reabrir este lote semanal."],
    ["Only closed weekly batches can be reopened.", "Solo se pueden reabrir lotes semanales que estén cerrados."],
    ["Weekly batch was not found.", "No se encontró el lote semanal."],
  ],
  // A link at one of the books' names that leads nowhere, as any command
  // writing or reading them answers. Some answers put an English text of
  // their own before the sentence (a restore that kept the previous books,
  // say); {link} takes that text in too, so it stays as it came and only
  // the sentence is in Spanish.
  unreachableLink: [
    [
      "{link} is a link to {target}, which cannot be reached. Connect the drive it is on, or mend the link.",
      "{link} es un enlace a {target}, al que no se puede llegar. Conecte la unidad en la que está, o repare el enlace.",
    ],
    [
      "{link} is a link to {target}, which leads round in a loop and so to nothing. Mend the link.",
      "{link} es un enlace a {target}, que da vueltas en un bucle y no lleva a nada. Repare el enlace.",
    ],
  ],
};

const placeholder = /\{(\w+)\}/g;

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

// Compiles a row's English side into a regular expression matching the whole
// message, one capture per {part}, plus the part names in order.
function compile(english: string): { pattern: RegExp; names: string[] } {
  const names: string[] = [];
  let source = "";
  let last = 0;
  for (const match of english.matchAll(placeholder)) {
    source += escapeRegExp(english.slice(last, match.index));
    source += "([\\s\\S]+)";
    names.push(match[1]);
    last = (match.index ?? 0) + match[0].length;
  }
  source += escapeRegExp(english.slice(last));
  return { pattern: new RegExp(`^${source}$`), names };
}

const compiled = Object.fromEntries(
  Object.entries(families).map(([family, rows]) => [
    family,
    rows.map(([english, spanish]) => ({ ...compile(english), spanish })),
  ]),
) as Record<MessageFamily, { pattern: RegExp; names: string[]; spanish: string }[]>;

// The text to show for a refusal of a command of `family`.
export function renderBackendMessage(
  message: string,
  family: MessageFamily | null | undefined,
  language: string | null | undefined,
): string {
  if (!isSpanish(language) || !family) return message;
  for (const row of compiled[family] ?? []) {
    const match = row.pattern.exec(message);
    if (!match) continue;
    const values = new Map(row.names.map((name, i) => [name, match[i + 1]]));
    return row.spanish.replace(placeholder, (_, name: string) => values.get(name) ?? "");
  }
  return message;
}

// The recovery-key success messages are replaced whole in Spanish.
export function recoveryKeyMessage(
  command: "reset_password_with_recovery" | "rotate_password_recovery_key",
  message: string,
  language: string | null | undefined,
): string {
  if (!isSpanish(language)) return message;
  return command === "reset_password_with_recovery"
    ? "Contraseña restablecida. Guarda la nueva clave de recuperación."
    : "Nueva clave de recuperación creada. Guárdala ahora.";
}
