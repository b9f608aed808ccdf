// What the conference and board tabs draw alike: the head with the calculate
// button, the month toolbar and the message line above the printable report,
// and the export and print buttons under it.
import type { ReactNode } from "react";

export function ReportTabHead(props: {
  eyebrow: string;
  heading: string;
  calculateLabel: string;
  onCalculate: () => void;
  toolbar: ReactNode;
  error: string;
}) {
  return (
    <>
      <div className="panel-header no-print">
        <div>
          <p className="eyebrow">{props.eyebrow}</p>
          <h2>{props.heading}</h2>
        </div>
        <button type="button" className="primary" onClick={props.onCalculate}>
          {props.calculateLabel}
        </button>
      </div>
      {props.toolbar}
      {props.error && (
        <p className="error-message no-print" role="alert">
          {props.error}
        </p>
      )}
    </>
  );
}

// Both stay disabled until the report is calculated.
export function ExportAndPrint(props: {
  ready: boolean;
  exportLabel: string;
  onExport: () => void;
  printLabel: string;
  onPrint: () => void;
}) {
  return (
    <div className="button-row no-print">
      <button type="button" className="full-width" disabled={!props.ready} onClick={props.onExport}>
        {props.exportLabel}
      </button>
      <button type="button" className="primary full-width" disabled={!props.ready} onClick={props.onPrint}>
        {props.printLabel}
      </button>
    </div>
  );
}
