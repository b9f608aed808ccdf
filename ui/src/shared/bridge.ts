// The one way the front-end reaches the program: a command name and one
// argument object out, one JSON value back, or a rejection that is always
// turned into plain text before anyone sees it.
//
// Transport. The page calls the global function `__vestrelInvoke(name,
// argsJson)`, which answers with a promise of the value or rejects with the
// message text. A host that serves the page for browser tests defines that
// function itself before the page loads (over HTTP, say). Inside the desktop
// window nothing defines it, and the bridge talks to the window's script
// message handler "vestrel" instead, which answers with an envelope
// {ok, value} so that a refusal arrives as its exact text.

import type { CommandArguments, CommandResults } from "./records";

// The program's commands by name (shared/records.ts, generated from the
// command table); the window's built-in commands ("plugin:…") are asked only
// by the functions at the end of this file.
export type CommandName = keyof CommandResults & keyof CommandArguments;

// A command's argument object; a command that reads nothing from it may be
// invoked without one.
type ArgumentsOf<C extends CommandName> = {} extends CommandArguments[C]
  ? [args?: CommandArguments[C]]
  : [args: CommandArguments[C]];

type Envelope = { ok: boolean; value: unknown };

type GlobalInvoke = (name: string, argsJson: string) => Promise<unknown>;

interface WebkitHandler {
  postMessage(message: unknown): Promise<unknown>;
}

// A question the page asked before this script ran (public/start-question.js):
// the raw answer of whichever channel carried it.
type PageQuestion = { name: string; viaWindow: boolean; answer: Promise<unknown> };

declare global {
  // Defined by a host that serves the page for browser tests.
  var __vestrelInvoke: GlobalInvoke | undefined;
  // Defined by WebKitGTK inside the desktop window.
  var webkit: { messageHandlers?: { vestrel?: WebkitHandler } } | undefined;
  // Left by the page's own start question, until the bridge takes it up.
  var __vestrelStartQuestion: PageQuestion | undefined;
}

// Every rejection the user may see is text: a plain string stays as it is, an
// Error gives its message, anything else its string form.
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === "object" && "message" in reason) {
    const message = (reason as { message: unknown }).message;
    if (typeof message === "string") return message;
  }
  try {
    return String(reason);
  } catch {
    return "Unknown error";
  }
}

async function viaWindow(handler: WebkitHandler, name: string, argsJson: string): Promise<unknown> {
  return await unwrap(handler.postMessage({ cmd: name, args: argsJson }));
}

async function unwrap(posted: Promise<unknown>): Promise<unknown> {
  const reply = (await posted) as Envelope | null;
  if (!reply || typeof reply !== "object" || !("ok" in reply)) {
    throw "The window answered without a result.";
  }
  if (reply.ok) return reply.value;
  throw errorText(reply.value);
}

// Answers to the start screen's questions, asked before the first render so
// that they are on their way while the page draws. Each is served once, and
// only while no other command has run since it was asked: any other command
// may change what it would answer.
const earlyAnswers = new Map<string, Promise<unknown>>();
// False once another command has run: what was asked early is of no use then.
let earlyStillGood = false;

function askEarly(name: string): Promise<unknown> {
  const asked = globalThis.__vestrelStartQuestion;
  globalThis.__vestrelStartQuestion = undefined; // taken up once, never twice
  const answer = asked && asked.name === name ? takeUp(asked) : send(name, "{}");
  // Held unanswered until someone asks; a refusal nobody asked for is dropped.
  answer.catch(() => undefined);
  earlyAnswers.set(name, answer);
  return answer;
}

// Asks whether the legal terms are accepted and, when they are, whether the
// program is configured: the two questions the start screen depends on.
export function askStartQuestionsEarly(): void {
  earlyAnswers.clear();
  earlyStillGood = true;
  askEarly("has_accepted_legal_terms").then(
    (accepted) => {
      if (accepted === true && earlyStillGood) askEarly("is_configured");
    },
    () => undefined,
  );
}

// Invokes a program command and answers its JSON value; rejects with the
// refusal's text. Both the arguments and the answer are typed by the command
// table, so a missing, misspelt or mistyped argument fails the type check.
export async function invoke<C extends CommandName>(name: C, ...args: ArgumentsOf<C>): Promise<CommandResults[C]> {
  try {
    return (await call(name, args[0] ?? {})) as CommandResults[C];
  } finally {
    for (const listener of [...settledListeners]) listener(name);
  }
}

const settledListeners = new Set<(name: CommandName) => void>();

// Calls `listener` with the name of each program command once it has
// answered, either way: what a command did beyond its answer (a journal line
// that could not be written, say) is asked of the program afterwards.
// Answers the function that stops listening.
export function onCommandSettled(listener: (name: CommandName) => void): () => void {
  settledListeners.add(listener);
  return () => settledListeners.delete(listener);
}

// A command of the program or of the window, by any name.
async function call(name: string, args: object): Promise<unknown> {
  const early = earlyAnswers.get(name);
  if (early && Object.keys(args).length === 0) {
    earlyAnswers.delete(name);
    return await early;
  }
  earlyAnswers.clear();
  earlyStillGood = false;
  return await send(name, JSON.stringify(args));
}

// The answer to the question the page asked itself, read as `send` reads one.
async function takeUp(asked: PageQuestion): Promise<unknown> {
  try {
    return asked.viaWindow ? await unwrap(asked.answer) : await asked.answer;
  } catch (reason) {
    throw errorText(reason);
  }
}

async function send(name: string, argsJson: string): Promise<unknown> {
  try {
    if (typeof globalThis.__vestrelInvoke === "function") {
      return await globalThis.__vestrelInvoke(name, argsJson);
    }
    const handler = globalThis.webkit?.messageHandlers?.vestrel;
    if (handler) return await viaWindow(handler, name, argsJson);
  } catch (reason) {
    throw errorText(reason);
  }
  throw `Command ${name} not found`;
}

export type DialogFilter = { name: string; extensions: string[] };

// The open dialog: a path, or null when the user cancels.
export async function openDialog(options: {
  directory: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
}): Promise<string | null> {
  const answer = await call("plugin:dialog|open", { options: { multiple: false, ...options } });
  return typeof answer === "string" ? answer : null;
}

// The save dialog: a path, or null when the user cancels.
export async function saveDialog(options: { defaultPath?: string; filters?: DialogFilter[] }): Promise<string | null> {
  const answer = await call("plugin:dialog|save", { options });
  return typeof answer === "string" ? answer : null;
}

// The user's Download folder.
export async function downloadDir(): Promise<string> {
  return String(await call("plugin:path|resolve_directory", { directory: 7 }));
}

export async function joinPath(...paths: string[]): Promise<string> {
  return String(await call("plugin:path|join", { paths }));
}

// The window's word that a download failed. A download runs after the click
// that started it has returned, so the exports cannot see its end; the
// window dispatches this event on the page instead, with the file name the
// page gave and the reason.
export const DOWNLOAD_FAILED_EVENT = "vestrel-download-failed";

export type DownloadFailure = { fileName: string; reason: string };

// Calls `listener` for every failed download the window reports; answers the
// function that stops listening.
export function onDownloadFailed(
  listener: (failure: DownloadFailure) => void,
  target: Pick<EventTarget, "addEventListener" | "removeEventListener"> | undefined = globalThis.window,
): () => void {
  if (!target) return () => {};
  const handle = (event: Event) => {
    const detail = (event as CustomEvent<Partial<DownloadFailure> | null>).detail;
    listener({ fileName: String(detail?.fileName ?? ""), reason: String(detail?.reason ?? "") });
  };
  target.addEventListener(DOWNLOAD_FAILED_EVENT, handle);
  return () => target.removeEventListener(DOWNLOAD_FAILED_EVENT, handle);
}
