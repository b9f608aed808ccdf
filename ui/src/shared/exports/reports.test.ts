import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  annualBoardReportCsv,
  auditLogCsv,
  conferenceReportCsv,
  donorStatementsDetailCsv,
  donorStatementsSummaryCsv,
  exportAuditLogCsv,
  exportConferenceReportCsv,
  exportMonthlyBoardReportCsv,
  monthlyBoardReportCsvText,
  monthlyBoardReportFileName,
} from "./reports";
import type { AnnualSummary, MonthlySummary } from "./types";

const profile = { churchName: "Grace, Church" };

const may: MonthlySummary = {
  year: 2026,
  month: 5,
  totalIncomeCents: 123456,
  totalExpenseCents: 50,
  netCents: 123406,
  closeStatus: "closed",
  closeNotes: "",
  closedAt: "",
  byFund: [{ id: 1, name: "General", totalCents: 123456 }],
  byAccount: [{ id: 2, name: "Checking", totalCents: 123456 }],
  boardSummary: "",
};

describe("monthly board report", () => {
  it("writes every row in English, accounts from the summary when no table is given", () => {
    expect(monthlyBoardReportCsvText(may, profile, [], null, "English", "Auto")).toBe(
      [
        "Section,Name,Amount,Notes",
        'Report,"Grace, Church",,5/2026',
        "Summary,Total income,1234.56,Posted donations",
        "Summary,Total expenses,0.50,Posted expenses",
        "Summary,Net activity,1234.06,Income minus expenses",
        "Summary,Close status,,closed",
        "Summary,Closed at,,Not closed",
        "Fund balance,,,Beginning balance + income - outflows = ending balance",
        "Income by fund / department,,,",
        "Income by fund / department,General,1234.56,",
        "Balance by account,,,Beginning balance + income - outflows = ending balance",
        "Balance by account,Checking,1234.56,Beginning: 0.00 | Income: 1234.56 | Expenses / outflows: 0.00 | Ending: 1234.56",
        "",
      ].join("\n"),
    );
  });

  it("writes Spanish labels, fund rows, the church placeholder and a Notes row for notes", () => {
    const row = { name: "General", beginningBalanceCents: 100, incomeCents: 200, expenseCents: 50, endingBalanceCents: 250 };
    const text = monthlyBoardReportCsvText({ ...may, closeNotes: " ok " }, null, [row], [row], "Spanish", "Auto");
    const lines = text.split("\n");
    expect(lines[1]).toBe("Reporte,Vestrel,,5/2026");
    expect(lines[5]).toBe("Resumen,Estado de cierre,,cerrado");
    expect(lines[6]).toBe("Resumen,Cerrado el,,No cerrado");
    expect(lines[8]).toBe(
      "Balance por fondo,General,2.50,Saldo inicial: 1.00 | Ingresos: 2.00 | Gastos / salidas: 0.50 | Saldo final: 2.50",
    );
    expect(lines.at(-2)).toBe("Notas,Notas del cierre,, ok ");
    expect(text.endsWith("\n")).toBe(true);
  });

  it.each([
    ["English", true, "monthly-board-report-2026-05-en.csv"],
    ["Spanish", true, "reporte-junta-2026-05-es.csv"],
    ["English", false, "monthly-board-report-2026-05.csv"],
    ["Spanish", false, "monthly-board-report-2026-05.csv"],
  ])("%s, dialog %s: %s", (language, dialog, name) => {
    expect(monthlyBoardReportFileName(2026, 5, language, dialog)).toBe(name);
  });
});

describe("annual board report", () => {
  const year: AnnualSummary = {
    year: 2026,
    totalIncomeCents: 1000,
    totalExpenseCents: 0,
    netCents: 1000,
    closeStatus: "open",
    closeNotes: "",
    closedAt: "",
    byFund: [{ id: null, name: "General", totalCents: 1000 }],
    byAccount: [{ id: null, name: "Checking", totalCents: 1000 }],
    byMonth: [{ id: null, name: "2026-01", totalCents: 1000 }],
    boardSummary: "",
    unclosedMonths: [],
    negativeFunds: [],
    negativeAccounts: [],
  };

  it("always ends with its Notes row and no final line feed, English even in Spanish", () => {
    const { fileName, text } = annualBoardReportCsv(year, null, "Auto", "Spanish");
    expect(fileName).toBe("annual-board-report-2026.csv");
    expect(text.split("\n")).toEqual([
      "Section,Name,Amount,Notes",
      "Report,Vestrel,,2026",
      "Summary,Total income,10.00,Posted donations",
      "Summary,Total expenses,0.00,Posted expenses",
      "Summary,Net activity,10.00,Income minus expenses",
      "Summary,Close status,,open",
      "Summary,Closed at,,Not closed",
      "Net by month,,,",
      "Net by month,2026-01,10.00,",
      "Income by fund / department,,,",
      "Income by fund / department,General,10.00,",
      "Deposits by account,,,",
      "Deposits by account,Checking,10.00,",
      "Notes,Annual close notes,,",
    ]);
  });
});

describe("conference report", () => {
  const report = { year: 2026, month: 5, totalCents: 700, byFund: [{ name: "Tithe", totalCents: 700 }], summary: "" };

  it.each([
    [
      "English",
      "conference-report-2026-05-en.csv",
      "Section,Name,Amount,Notes\nReport,\"Grace, Church\",,5/2026\nSummary,Total to conference,7.00,Posted donations in conference-designated funds\nFunds,,,\nConference fund,Tithe,7.00,\n",
    ],
    [
      "Spanish",
      "reporte-conferencia-2026-05-es.csv",
      "Sección,Nombre,Cantidad,Notas\nReporte,\"Grace, Church\",,5/2026\nResumen,Total a la conferencia,7.00,Donaciones registradas en fondos destinados a la conferencia\nFondos,,,\nFondo de conferencia,Tithe,7.00,\n",
    ],
  ])("%s", (language, fileName, text) => {
    expect(conferenceReportCsv(report, profile, language)).toEqual({ fileName, text });
  });
});

describe("audit log", () => {
  const log = {
    id: 9,
    action: "export",
    entityType: "audit_log",
    entityId: 0,
    summary: "Audit log CSV exported",
    beforeJson: "",
    afterJson: '{"a":1}',
    createdAt: "2026-05-02 15:04:00",
  };
  const now = new Date("2026-05-03T01:00:00Z");

  it.each([
    [
      "English",
      "audit-log-report-2026-05-03-en.csv",
      'Date,Action,Entity,ID,Summary,Before,After\n05/02/2026 10:04 AM,Export,Audit log,—,Audit log CSV exported,{},"{""a"":1}"\n',
    ],
    [
      "Spanish",
      "reporte-auditoria-2026-05-03-es.csv",
      'Fecha,Acción,Entidad,ID,Resumen,Antes,Después\n02/05/2026 10:04 a.m.,Exportar,Auditoría,—,Reporte de auditoría exportado en CSV,{},"{""a"":1}"\n',
    ],
  ])("%s", (language, fileName, text) => {
    const file = auditLogCsv([log, { ...log, entityId: 12 }].slice(0, 1), language, "Auto", now);
    expect(file.fileName).toBe(fileName);
    expect(file.text.replace(/\u202f|\u00a0/g, " ")).toBe(text);
  });
});

describe("donor statements", () => {
  const statements = [
    {
      donorId: 1,
      donorName: "Ana, B",
      donorEmail: "a@x",
      donorPhone: "",
      language: "English",
      year: 2026,
      totalCents: 1500,
      donations: [
        { date: "2026-01-04", fund: "General", amountCents: 1000, reference: "" },
        { date: "2026-02-01", fund: "Mission", amountCents: 500, reference: "chk 7" },
      ],
    },
  ];

  it("writes one detail row per gift without a final line feed", () => {
    expect(donorStatementsDetailCsv(statements, 2026, "DD/MM/YYYY", "English")).toEqual({
      fileName: "annual-donor-statements-2026.csv",
      text:
        "Year,Donor,Donor Email,Donor Phone,Donation Date,Fund / Department,Reference,Amount\n" +
        '2026,"Ana, B",a@x,,04/01/2026,General,,10.00\n' +
        '2026,"Ana, B",a@x,,01/02/2026,Mission,chk 7,5.00',
    });
  });

  it("writes one summary row per donor", () => {
    expect(donorStatementsSummaryCsv(statements, 2026)).toEqual({
      fileName: "annual-donor-statements-summary-2026.csv",
      text: 'Year,Donor,Donor Email,Donor Phone,Donation Count,Annual Total\n2026,"Ana, B",a@x,,2,15.00',
    });
  });
});

// The saving actions against a scripted window: each command call is
// recorded; the dialog answers from a queue.
describe("saving through the dialog", () => {
  let calls: { name: string; args: Record<string, unknown> }[];
  let dialogAnswers: unknown[];
  let failSave: string | null;
  let downloads: { name: string; text: string }[];
  const g = globalThis as Record<string, unknown>;

  beforeEach(() => {
    calls = [];
    dialogAnswers = [];
    failSave = null;
    downloads = [];
    g.__vestrelInvoke = async (name: string, argsJson: string) => {
      const args = JSON.parse(argsJson) as Record<string, unknown>;
      calls.push({ name, args });
      if (name === "plugin:path|resolve_directory") return "/home/t/Downloads";
      if (name === "plugin:path|join") return (args.paths as string[]).join("/");
      if (name === "plugin:dialog|save") return dialogAnswers.shift() ?? null;
      if (name === "save_text_file") {
        if (failSave !== null) throw failSave;
        return null;
      }
      throw `Command ${name} not found`;
    };
    const blobs = new Map<string, string>();
    g.document = {
      body: { appendChild: () => undefined },
      createElement: () => {
        const link = {
          href: "",
          download: "",
          style: {},
          click: () => downloads.push({ name: link.download, text: blobs.get(link.href) ?? "" }),
          remove: () => undefined,
        };
        return link;
      },
    };
    let next = 0;
    URL.createObjectURL = ((blob: Blob & { text?: string }) => {
      const url = `blob:${next++}`;
      blobs.set(url, "");
      void blob.text().then((text) => blobs.set(url, text));
      return url;
    }) as typeof URL.createObjectURL;
    URL.revokeObjectURL = () => undefined;
  });

  afterEach(() => {
    delete g.__vestrelInvoke;
    delete g.document;
  });

  const commandNames = () => calls.map((call) => call.name);

  it("saves the Spanish monthly board report with its audit keys", async () => {
    dialogAnswers.push("/tmp/out.csv");
    await expect(exportMonthlyBoardReportCsv(may, profile, null, null, "Spanish", "Auto", "tok")).resolves.toBe(true);
    const dialog = calls.find((call) => call.name === "plugin:dialog|save")!;
    expect(dialog.args).toEqual({
      options: { defaultPath: "/home/t/Downloads/reporte-junta-2026-05-es.csv", filters: [{ name: "CSV", extensions: ["csv"] }] },
    });
    const save = calls.find((call) => call.name === "save_text_file")!;
    expect(save.args).toEqual({
      path: "/tmp/out.csv",
      contents: monthlyBoardReportCsvText(may, profile, null, null, "Spanish", "Auto"),
      sessionToken: "tok",
      auditAction: "export",
      auditEntityType: "monthly_board_report",
      auditEntityId: 202605,
      auditSummary: "Monthly board report CSV exported",
    });
  });

  it("downloads the monthly board report without a token and calls nothing", async () => {
    await exportMonthlyBoardReportCsv(may, profile);
    expect(calls).toEqual([]);
    expect(downloads.map((d) => d.name)).toEqual(["monthly-board-report-2026-05.csv"]);
  });

  it("writes nothing when the dialog is cancelled", async () => {
    await expect(exportAuditLogCsv([], "English", "Auto", "tok")).resolves.toBe(false);
    expect(commandNames()).toEqual(["plugin:path|resolve_directory", "plugin:path|join", "plugin:dialog|save"]);
  });

  it("passes the conference report's audit keys and rejects with the command's text", async () => {
    dialogAnswers.push("/tmp/c.csv");
    failSave = "Your session has expired. Please sign in again.";
    const report = { year: 2026, month: 12, totalCents: 0, byFund: [], summary: "" };
    await expect(exportConferenceReportCsv(report, null, "English", "tok")).rejects.toBe(failSave);
    const save = calls.find((call) => call.name === "save_text_file")!;
    expect([save.args.auditEntityType, save.args.auditEntityId, save.args.auditSummary]).toEqual([
      "conference_report",
      202612,
      "Conference report CSV exported",
    ]);
  });

  it("audits the audit log export with entity id 0", async () => {
    dialogAnswers.push("/tmp/a.csv");
    await exportAuditLogCsv([], "English", "Auto", "tok");
    const save = calls.find((call) => call.name === "save_text_file")!;
    expect([save.args.auditEntityType, save.args.auditEntityId, save.args.auditSummary]).toEqual([
      "audit_log",
      0,
      "Audit log CSV exported",
    ]);
    expect(save.args.contents).toBe("Date,Action,Entity,ID,Summary,Before,After\n");
  });
});
