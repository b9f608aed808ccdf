import { isSpanish } from "../../shared/i18n/language";

// The Help page's guide in both languages. In a step, text between ** marks
// is a page or button name and is set in bold.

export type HelpCard = { eyebrow: string; title: string; steps: string[] };

export type HelpContent = {
  center: string;
  title: string;
  role: string;
  language: string;
  intro: string;
  cards: HelpCard[];
  doubt: string;
  doubtTitle: string;
  doubtText: string;
  legal: string;
  legalTitle: string;
};

const english: HelpContent = {
  center: "Help center",
  title: "How to use Vestrel without stress",
  role: "Your role",
  language: "Help language",
  intro:
    "This guide is written for church treasurers and the people who help them; you do not need to be a computer expert. Follow the steps in order. If something looks wrong, do not panic: corrections, voids, audit logs and backups are part of the normal work.",
  cards: [
    {
      eyebrow: "Weekly routine",
      title: "Record weekly donations",
      steps: [
        "Open **Weekly Batches** and create a batch for the week or the service.",
        "Open **Donors** and add any new donor first.",
        "Open **Donations** and enter each gift with its date, donor, fund, account, amount and reference.",
        "When the gift belongs to the weekly batch, select that batch before saving.",
        "Before closing the batch, compare the registered total with the counted total.",
        "If they differ, write a note that explains the difference.",
        "A closed batch protects its donations; to correct one, reopen the batch with a reason.",
        "Review the list before leaving the screen.",
      ],
    },
    {
      eyebrow: "Expenses / outflows",
      title: "Record money going out",
      steps: [
        "Open **Expenses**.",
        "Enter the date, payee, fund, account, amount, category, reference and notes.",
        "Use the reference for the check, receipt or transaction number.",
        "Save, then review the expense in the table.",
      ],
    },
    {
      eyebrow: "Corrections",
      title: "If you make a mistake",
      steps: [
        "For small errors in the data, use **Edit** on the donation or expense.",
        "For a transaction that should not count, use **Void** and write a clear reason.",
        "For a donation in a closed weekly batch, reopen the batch first in **Weekly Batches**.",
        "For a transaction in a closed month, reopen the month first in **Monthly Close**.",
        "After correcting, calculate and close the batch or the month again.",
        "The visible **Audit Log** and the **hidden journal** document and protect every correction.",
      ],
    },
    {
      eyebrow: "Month end",
      title: "Close the month",
      steps: [
        "Open **Monthly Close**.",
        "Choose the year and the month.",
        "Press **Calculate month** and review income, expenses, net activity, funds and accounts.",
        "Use **Export CSV** when the board wants a spreadsheet.",
        "Use **Print / Save PDF** for the official board report.",
        "When everything is correct, press **Close month**.",
        "A closed month protects its donations, expenses, internal transfers and remittances.",
        "To correct a closed month, use **Reopen** with a reason, correct, and close it again.",
      ],
    },
    {
      eyebrow: "Annual work",
      title: "Prepare donor statements",
      steps: [
        "Open **Annual Statements**.",
        "Select the year and the language, English or Spanish.",
        "Choose **All donors** or one donor.",
        "Press **Generate preview**.",
        "Use **Print / Save PDF** for the letters, or the CSV buttons for spreadsheet records.",
      ],
    },
    {
      eyebrow: "Annual close",
      title: "Close the year and prepare annual report",
      steps: [
        "Open **Annual Close**.",
        "Select the year and press **Calculate year**.",
        "Review total income, total expenses, net activity, net by month and the funds or departments.",
        "Before closing, generate the donors' statements in **Annual Statements**.",
        "Use **Export CSV** or **Print / Save PDF** to keep the annual report.",
        "Make an encrypted backup before you press **Close year**.",
        "The transactions of a closed year cannot change until the year is reopened.",
      ],
    },
    {
      eyebrow: "Backups",
      title: "Protect the church records",
      steps: [
        "Open **Backup** as an Admin.",
        "**Create Encrypted Backup** is the safest choice.",
        "Use a password of at least 12 characters and keep it somewhere safe.",
        "Make a backup every week and before monthly or annual reporting.",
        "A backup holds the database, the internal logos and the hidden audit journal.",
        "Restoring replaces the database, the logos and the hidden journal; everyone must sign in again.",
        "If the password of an encrypted backup is lost, that backup cannot be recovered.",
      ],
    },
  ],
  doubt: "When in doubt",
  doubtTitle: "Simple rule",
  doubtText:
    "Do not delete and do not guess. Make a backup, write a clear note, use Edit or Void when needed, reopen closed batches or months with a reason, check the Audit Log, and verify the hidden journal from the Audit Log page to confirm that the records are intact.",
  legal: "Legal notice and limitation of liability",
  legalTitle: "Use at your own responsibility",
};

const spanish: HelpContent = {
  center: "Centro de ayuda",
  title: "Cómo usar Vestrel sin estrés",
  role: "Tu rol",
  language: "Idioma de ayuda",
  intro:
    "Esta guía está escrita para tesoreros de iglesia y las personas que les ayudan; no hace falta ser experto en computadoras. Sigue los pasos en orden. Si algo parece incorrecto, no te asustes: las correcciones, las anulaciones, la auditoría y las copias de seguridad son parte del trabajo normal.",
  cards: [
    {
      eyebrow: "Rutina semanal",
      title: "Registrar donaciones semanales",
      steps: [
        "Abre **Cierre semanal** y crea un lote para la semana o el servicio.",
        "Abre **Donantes** y agrega primero a cualquier donante nuevo.",
        "Abre **Donaciones** y registra cada ofrenda con fecha, donante, fondo, cuenta, cantidad y referencia.",
        "Cuando la ofrenda pertenece al lote semanal, selecciona ese lote antes de guardar.",
        "Antes de cerrar el lote, compara el total registrado con el total contado.",
        "Si no coinciden, escribe una nota que explique la diferencia.",
        "Un lote cerrado protege sus donaciones; para corregir una, reabre el lote con un motivo.",
        "Revisa la lista antes de salir de la pantalla.",
      ],
    },
    {
      eyebrow: "Gastos / salidas",
      title: "Registrar dinero que sale",
      steps: [
        "Abre **Gastos**.",
        "Escribe la fecha, el beneficiario, el fondo, la cuenta, la cantidad, la categoría, la referencia y las notas.",
        "Usa la referencia para el número de cheque, recibo o transacción.",
        "Guarda y revisa el gasto en la tabla.",
      ],
    },
    {
      eyebrow: "Correcciones",
      title: "Si cometes un error",
      steps: [
        "Para errores pequeños en los datos, usa **Editar** en la donación o el gasto.",
        "Para una transacción que no debe contar, usa **Anular** y escribe un motivo claro.",
        "Para una donación de un lote semanal cerrado, reabre primero el lote en **Cierre semanal**.",
        "Para una transacción de un mes cerrado, reabre primero el mes en **Cierre mensual**.",
        "Después de corregir, calcula y cierra de nuevo el lote o el mes.",
        "La **Auditoría** visible y el **journal oculto** documentan y protegen cada corrección.",
      ],
    },
    {
      eyebrow: "Fin de mes",
      title: "Cerrar el mes",
      steps: [
        "Abre **Cierre mensual**.",
        "Elige el año y el mes.",
        "Pulsa **Calcular mes** y revisa ingresos, gastos, actividad neta, fondos y cuentas.",
        "Usa **Exportar CSV** cuando la junta quiera una hoja de cálculo.",
        "Usa **Imprimir / Guardar PDF** para el reporte oficial de la junta.",
        "Cuando todo esté correcto, pulsa **Cerrar mes**.",
        "Un mes cerrado protege sus donaciones, gastos, movimientos internos y remesas.",
        "Para corregir un mes cerrado, usa **Reabrir** con un motivo, corrige y ciérralo otra vez.",
      ],
    },
    {
      eyebrow: "Trabajo anual",
      title: "Preparar estados de donantes",
      steps: [
        "Abre **Estados anuales**.",
        "Selecciona el año y el idioma, inglés o español.",
        "Elige **Todos los donantes** o un solo donante.",
        "Pulsa **Generar vista previa**.",
        "Usa **Imprimir / Guardar PDF** para las cartas, o los botones CSV para registros en hoja de cálculo.",
      ],
    },
    {
      eyebrow: "Cierre anual",
      title: "Cerrar el año y preparar reporte anual",
      steps: [
        "Abre **Cierre anual**.",
        "Selecciona el año y pulsa **Calcular año**.",
        "Revisa el total de ingresos, el total de gastos, la actividad neta, el neto por mes y los fondos o departamentos.",
        "Antes de cerrar, genera los estados de los donantes en **Estados anuales**.",
        "Usa **Exportar CSV** o **Imprimir / Guardar PDF** para guardar el reporte anual.",
        "Haz una copia de seguridad cifrada antes de pulsar **Cerrar año**.",
        "Las transacciones de un año cerrado no pueden cambiar hasta que el año se reabra.",
      ],
    },
    {
      eyebrow: "Copias de seguridad",
      title: "Proteger los registros de la iglesia",
      steps: [
        "Abre **Copia de seguridad** como Administrador.",
        "**Crear copia de seguridad cifrada** es la opción más segura.",
        "Usa una contraseña de al menos 12 caracteres y guárdala en un lugar seguro.",
        "Haz una copia cada semana y antes de los reportes mensuales o anuales.",
        "Una copia guarda la base de datos, los logos internos y el journal oculto de auditoría.",
        "Restaurar reemplaza la base de datos, los logos y el journal oculto; todos deben iniciar sesión otra vez.",
        "Si se pierde la contraseña de una copia cifrada, esa copia no se puede recuperar.",
      ],
    },
  ],
  doubt: "Cuando haya duda",
  doubtTitle: "Regla simple",
  doubtText:
    "No borres ni adivines. Haz una copia de seguridad, escribe una nota clara, usa Editar o Anular cuando haga falta, reabre los lotes o meses cerrados con un motivo, revisa la Auditoría y verifica el journal oculto desde la página de Auditoría para confirmar que los registros están íntegros.",
  legal: "Aviso legal y limitación de responsabilidad",
  legalTitle: "Uso bajo su propia responsabilidad",
};

export function helpContent(language: string | null | undefined): HelpContent {
  return isSpanish(language) ? spanish : english;
}

// "Treasurer" reads "Tesorero" in Spanish; any other value stays as it is.
export function helpRoleName(role: string, language: string | null | undefined): string {
  if (!isSpanish(language)) return role;
  const names: Record<string, string> = { Admin: "Administrador", Treasurer: "Tesorero", Viewer: "Lector" };
  return names[role] ?? role;
}

// A step split into plain and bold parts.
export function stepParts(step: string): { text: string; bold: boolean }[] {
  return step
    .split("**")
    .map((text, index) => ({ text, bold: index % 2 === 1 }))
    .filter((part) => part.text !== "");
}
