// Getting reports out of the program: CSV files (saved through the dialog
// and audited, or downloaded, with a notice when a download fails) and
// printing in a mode.
export { amountText, csvField, csvText, type CsvValue } from "./csv";
export { CSV_CONTENT_TYPE, downloadTextFile, saveCsvWithDialog, type ExportAudit } from "./save";
export * from "./reports";
export * from "./print";
export * from "./types";
export { letterheadTexts, type LetterheadForm, type LetterheadTexts } from "./letterhead";
export { ReportLetterhead, type ReportLetterheadProps } from "./ReportLetterhead";
export { DownloadFailureNotice } from "./DownloadFailureNotice";
