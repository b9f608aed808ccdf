// vestrel-window-smoke: opens the real window (under Xvfb in the test run),
// waits for the start page, then checks from inside the page that the
// stylesheet applied, that the policy refuses an inline script and a file:
// image, that logos come only from the logos folder, that commands travel
// through the real channel, that CSV downloads of one name started together
// each claim a free name in the Download folder, that a download that cannot
// be saved is reported to the page and that the page cannot navigate away;
// then prints the real board report and a long statement to PDF (sheet
// counts, the statement's total once), answers the page's confirm questions
// in the program's own dialog titled Vestrel, prints
// (checking the dialog's page setup) and quits through the page's commands.
// While the window is open, starts a second copy on the same data folder,
// which shows that the program is already open, ends with status 1 once its
// dialog is dismissed, and leaves the folder as it was; and starts that fail
// (no data folder to be had, a damaged restore note beside books kept in
// Spanish, a refused restore under a long folder name beside books kept in
// English), each of which shows its sentence whole and selectable in a
// dialog in the books' language (in both where it is not known), ends with
// status 101 and the sentence on standard error once the dialog is
// dismissed, and leaves the folder as it was.
// Saves screenshots as test artifacts.
//
//   vestrel-window-smoke ARTIFACT_DIR        (XDG_DATA_HOME names the data)
//   vestrel-window-smoke --second-copy ARTIFACT_DIR   (the second copy)
//   vestrel-window-smoke --failed-start PICTURE       (a start that fails)
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iostream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "platform/platform.h"
#include "platform/page_helpers.h"
#include "platform/toplevels.h"
#include "support/program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using vestrel::testing::find_toplevel;

void write_png(const fs::path& path, double red) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, red, 0.3, 0.5);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
}

std::string page_script(const std::string& file_url, const std::string& logo, const std::string& outside,
                        const std::string& escaping_link) {
  json values = {{"fileUrl", file_url}, {"logo", logo}, {"outside", outside}, {"link", escaping_link}};
  return "const v = " + values.dump() + R"JS(;
const result = {};
window.__download = (name, text) => {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([text], { type: 'text/csv' }));
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
for (let i = 0; i < 1200 && !document.querySelector('.auth-card'); i++) await sleep(50);
result.rendered = !!document.querySelector('.auth-card');
result.background = getComputedStyle(document.body).backgroundColor;
result.width = window.innerWidth;
result.height = window.innerHeight;
result.secure = window.isSecureContext;
const violations = [];
document.addEventListener('securitypolicyviolation', (e) =>
  violations.push({ directive: e.violatedDirective, blocked: e.blockedURI }));
window.__inlineRan = false;
const s = document.createElement('script');
s.textContent = 'window.__inlineRan = true;';
document.body.appendChild(s);
const loadImage = (src) => new Promise((resolve) => {
  const img = new Image();
  img.onload = () => resolve('loaded');
  img.onerror = () => resolve('refused');
  img.src = src;
});
const asset = (p) => 'asset://localhost/' + encodeURIComponent(p);
result.fileImage = await loadImage(v.fileUrl);
result.otherOrigin = await loadImage('http://127.0.0.1:9/logo.png');
result.logo = await loadImage(asset(v.logo));
result.outside = await loadImage(asset(v.outside));
result.link = await loadImage(asset(v.link));
result.dotdot = await loadImage(asset(v.logo.replace(/[^/]+$/, '../../outside.png')));
await sleep(200);
result.inlineRan = window.__inlineRan;
result.violations = violations;
const post = (cmd, args) => window.webkit.messageHandlers.vestrel.postMessage({ cmd, args: JSON.stringify(args) });
result.isConfigured = await post('is_configured', {});
result.unknown = await post('no_such_command', {});
result.builtinRefused = await post('plugin:window|close', {});
result.join = await post('plugin:path|join', { paths: ['/data', 'report.csv'] });
result.downloadDir = await post('plugin:path|resolve_directory', { directory: 7 });
result.clipboard = await navigator.clipboard.writeText('vestrel-clip').then(() => 'ok', (e) => String(e));
result.execCopy = (() => { const t = document.createElement('textarea'); t.value = 'exec-clip'; document.body.appendChild(t); t.select(); const ok = document.execCommand('copy'); t.remove(); return ok; })();
// Two CSV downloads of the same name, as two quick clicks on an export make
// them; the window reports how each ended. (A second click in the same turn
// would replace the first one's navigation before it became a download.)
window.__downloadFailures = [];
window.addEventListener('vestrel-download-failed', (e) => window.__downloadFailures.push(e.detail));
for (const text of ['first\n', 'second\n']) {
  window.__download('report.csv', text);
  await sleep(300);
}
// A dropped file or a link elsewhere must not replace the page.
location.href = v.fileUrl;
await sleep(300);
result.stillHome = location.href;
return result;
)JS";
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Checks {
  std::vector<std::string> failures;
  void expect(bool ok, const std::string& what) {
    if (!ok) failures.push_back(what);
  }
};

// Dialogs are looked for until two minutes have passed: a busy machine can
// take long to draw one, and only a dialog that never comes fails.
int polls = 0;
constexpr int kPollsAt200Ms = 600;
constexpr int kPollsAt100Ms = 1200;
fs::path dialog_folder;
guint start_page_watch = 0;

gboolean give_up(gpointer what) {
  std::cerr << "FAILED: " << static_cast<const char*>(what) << std::endl;
  std::exit(1);
}
// What the steps up to the screenshot found wrong.
Checks checks;

// Downloads as the window reported their ends, in order, and the step that
// waits for a number of them.
std::vector<vestrel::platform::DownloadEnd> ended_downloads;
size_t awaited_downloads = 0;
std::function<void()> after_downloads;

void call_when_downloads_ended() {
  if (!after_downloads || ended_downloads.size() < awaited_downloads) return;
  // Run outside the download's signal handler.
  auto* next = new std::function<void()>(std::move(after_downloads));
  after_downloads = nullptr;
  g_idle_add(
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::function<void()>> step(static_cast<std::function<void()>*>(data));
        (*step)();
        return G_SOURCE_REMOVE;
      },
      next);
}

void await_downloads(size_t count, std::function<void()> next) {
  awaited_downloads = count;
  after_downloads = std::move(next);
  call_when_downloads_ended();
}

// Two downloads of one name, started together, next to a file of that name:
// each claims its own free name and writes its own text; the file is kept.
void check_same_name_downloads(const fs::path& downloads) {
  for (size_t i = 0; i < 2; ++i) {
    const auto& end = ended_downloads[i];
    checks.expect(end.ok && end.error.empty() && end.suggested_name == "report.csv",
                  "download " + std::to_string(i + 1) + " finished: " + end.error);
  }
  const std::set<fs::path> claimed{ended_downloads[0].destination, ended_downloads[1].destination};
  checks.expect(claimed == std::set<fs::path>{downloads / "report (1).csv", downloads / "report (2).csv"},
                "each download claimed its own free name");
  checks.expect(read_text(downloads / "report.csv") == "kept\n", "an existing download is not overwritten");
  const std::string first = read_text(downloads / "report (1).csv");
  const std::string second = read_text(downloads / "report (2).csv");
  checks.expect((first == "first\n" && second == "second\n") || (first == "second\n" && second == "first\n"),
                "each download got a free name: '" + first + "' '" + second + "'");
}

// The number of sheets in a PDF file that the window printed.
size_t sheets_in(const fs::path& pdf) {
  const std::string bytes = read_text(pdf);
  size_t sheets = 0;
  for (size_t at = bytes.find("/Type /Page"); at != std::string::npos; at = bytes.find("/Type /Page", at + 1)) {
    const char after = at + 11 < bytes.size() ? bytes[at + 11] : ' ';
    if (!std::isalpha(static_cast<unsigned char>(after))) ++sheets;  // not /Pages
  }
  return sheets;
}

// The text of each sheet of a PDF file, as pdftotext reads it.
std::vector<std::string> sheet_texts(const fs::path& pdf) {
  const std::string command = "pdftotext -layout '" + pdf.string() + "' -";
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, got);
    pclose(pipe);
  }
  std::vector<std::string> sheets;
  for (size_t start = 0, end; (end = text.find('\f', start)) != std::string::npos; start = end + 1) {
    sheets.push_back(text.substr(start, end - start));
  }
  return sheets;
}

size_t occurrences(const std::string& text, const std::string& word) {
  size_t count = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

// Three statements laid out as the Annual Statements page lays them out, the
// middle one long enough for two sheets, printed in the statements' mode by
// the web view itself: each starts a sheet of its own and no blank sheet
// follows, so four sheets in all.
void check_statements_print(vestrel::platform::Window& window, const fs::path& folder, std::function<void()> next) {
  static const char* const show_statements = R"JS(
const letter = (name, rows) => `<article class="annual-statement">
  <div class="statement-letterhead"><div><p class="eyebrow">Annual giving statement</p><h1>Grace Church</h1>
  <p>12 Oak Street</p><p>Springfield, IL 62701</p></div></div>
  <div class="statement-recipient"><strong>${name}</strong></div>
  <p>Thank you for your giving during 2026.</p>
  <table class="report-table"><thead><tr><th>Date</th><th>Fund / Department</th><th>Reference</th><th>Amount</th></tr></thead>
  <tbody>${'<tr><td>01/04/2026</td><td>Mission Fund</td><td>—</td><td>$10.00</td></tr>'.repeat(rows)}</tbody>
  <tfoot><tr><td colspan="3">Annual total</td><td>$10.00</td></tr></tfoot></table>
  <div class="statement-footer"><p>No goods or services were provided.</p><p>Thank you.</p></div></article>`;
const shell = document.createElement('main');
shell.className = 'app-shell';
shell.id = 'statements-print-check';
shell.innerHTML = `<section class="workspace"><section class="panel page-panel annual-statements-page">
  <div class="panel-header no-print"><h2>Generate yearly giving letters</h2></div>
  <div class="annual-statements-print-area">${letter('Ana', 1)}${letter('Ben', 30)}${letter('Cora', 1)}</div>
  </section></section>`;
document.getElementById('root').style.display = 'none';
document.body.appendChild(shell);
document.documentElement.setAttribute('data-print-mode', 'annual-statements');
return true;
)JS";
  static const char* const restore_page = R"JS(
document.getElementById('statements-print-check').remove();
document.getElementById('root').style.display = '';
document.documentElement.removeAttribute('data-print-mode');
return true;
)JS";
  const fs::path pdf = folder / "annual-statements-window.pdf";
  vestrel::platform::call_page_function(window, show_statements, [&window, pdf, next](bool ok,
                                                                                     const std::string& text) {
    if (!ok) {
      checks.expect(false, "the statements were laid out: " + text);
      return next();
    }
    vestrel::platform::print_to_pdf(window, pdf, [&window, pdf, next](const std::string& error) {
      checks.expect(error.empty(), "the statements printed: " + error);
      const size_t sheets = sheets_in(pdf);
      checks.expect(sheets == 4, "three statements, one of two sheets, print on four sheets, not " +
                                     std::to_string(sheets));
      vestrel::platform::call_page_function(window, restore_page, [next](bool, const std::string&) { next(); });
    });
  });
}

// The real screens printed by the web view itself: the church is set up
// through the commands, the page is signed in as a user would, and each
// report is marked for printing as its print button marks it.
const char* const page_helpers = vestrel::testing::kPageHelpers;

void check_page_prints(vestrel::platform::Window& window, const fs::path& folder, std::function<void()> next) {
  // Sixty gifts of one donor: a statement longer than a sheet.
  static const std::string board_report = std::string(page_helpers) + R"JS(
const year = new Date().getFullYear();
await post('accept_legal_terms', { input: { termsVersion: '2026-05-22.1', language: 'English', accepted: true } });
const admin = await post('create_initial_setup', { input: {
  churchName: 'Grace Church', address: '12 Oak Street', city: 'Springfield', state: 'IL', zipCode: '62701',
  phone: '', email: '', dateFormat: 'Auto', logoPath: '', defaultLanguage: 'English',
  fullName: 'Ada Admin', username: 'admin', password: 'admin password' } });
const run = (cmd, input) => post(cmd, { input, sessionToken: admin.sessionToken });
window.__adminToken = admin.sessionToken;
await run('create_fund', { name: 'General Fund', description: '', fundScope: 'local' });
await run('create_account', { name: 'Checking', accountType: 'Checking', openingBalanceCents: 100000, description: '' });
const donors = await run('create_donor', { name: 'Ben Long', email: '', phone: '', preferredLanguage: 'English' });
const donorId = donors.find((d) => d.name === 'Ben Long').id;
for (let i = 1; i <= 60; i++) {
  await run('create_donation', { date: `${year}-01-01`, donorId, weeklyBatchId: null, fund: 'General Fund',
    account: 'Checking', amountCents: 1000, reference: 'Gift ' + String(i).padStart(2, '0') });
}
await acceptTermsAndSignIn('admin', 'admin password');
await openPage('Reports');
button('Board report').click();
await until('the board report tab', () => button('Calculate board report'));
button('Calculate board report').click();
await until('the board report', () => document.querySelector('.report-summary-text'));
const report = document.querySelector('.printable-report');
report.classList.replace('inactive-print-report', 'active-print-report');
document.documentElement.setAttribute('data-print-mode', 'report');
return true;
)JS";
  static const std::string statement = std::string(page_helpers) + R"JS(
const report = document.querySelector('.printable-report');
report.classList.replace('active-print-report', 'inactive-print-report');
document.documentElement.removeAttribute('data-print-mode');
await openPage('Annual Statements');
button('Generate preview').click();
await until('the statement', () => document.querySelector('.annual-statement'));
document.documentElement.setAttribute('data-print-mode', 'annual-statements');
return document.querySelectorAll('.annual-statement tbody tr').length;
)JS";
  const fs::path board_pdf = folder / "board-report-window.pdf";
  const fs::path statement_pdf = folder / "long-statement-window.pdf";
  auto print_statement = [&window, statement_pdf, next]() {
    vestrel::platform::call_page_function(window, statement, [&window, statement_pdf, next](bool ok, const std::string& text) {
      checks.expect(ok && text == "60", "the statement was generated: " + text);
      if (!ok) return next();
      vestrel::platform::print_to_pdf(window, statement_pdf, [&window, statement_pdf, next](const std::string& error) {
        checks.expect(error.empty(), "the statement printed: " + error);
        const std::vector<std::string> sheets = sheet_texts(statement_pdf);
        checks.expect(sheets.size() >= 2 && sheets.size() == sheets_in(statement_pdf),
                      "sixty gifts print on more than one sheet, each with text: " + std::to_string(sheets.size()) +
                          " of " + std::to_string(sheets_in(statement_pdf)));
        size_t totals = 0;
        for (const auto& sheet : sheets) totals += occurrences(sheet, "Annual total");
        const std::string last = sheets.empty() ? std::string() : sheets.back();
        const size_t total_at = last.find("Annual total");
        checks.expect(totals == 1 && total_at != std::string::npos && last.rfind("Gift ") < total_at &&
                          occurrences(last, "Gift 60") == 1,
                      "the annual total prints once, after the last gift: " + std::to_string(totals) + " times");
        for (size_t i = 0; i < sheets.size(); ++i) {
          checks.expect(occurrences(sheets[i], "Gift ") > 0, "sheet " + std::to_string(i + 1) + " lists gifts");
        }
        vestrel::platform::call_page_function(
            window, "document.documentElement.removeAttribute('data-print-mode'); return true;",
            [next](bool, const std::string&) { next(); });
      });
    });
  };
  vestrel::platform::call_page_function(window, board_report, [&window, board_pdf, print_statement, next](
                                                                   bool ok, const std::string& text) {
    checks.expect(ok, "the board report was calculated: " + text);
    if (!ok) return next();
    vestrel::platform::print_to_pdf(window, board_pdf, [board_pdf, print_statement](const std::string& error) {
      checks.expect(error.empty(), "the board report printed: " + error);
      const size_t sheets = sheets_in(board_pdf);
      checks.expect(sheets == 1, "the board report prints on one sheet, not " + std::to_string(sheets));
      print_statement();
    });
  });
}

// A download whose name cannot be claimed (the Download folder is a file
// for a moment) fails, leaves nothing behind and the page is told why.
void start_failed_download(vestrel::platform::Window& window, const fs::path& downloads, std::function<void()> next) {
  const fs::path parked = downloads.string() + "-parked";
  fs::rename(downloads, parked);
  std::ofstream(downloads) << "not a folder\n";
  vestrel::platform::call_page_function(window, "window.__download('broken.csv', 'lost\\n'); return true;",
                                        [](bool, const std::string&) {});
  await_downloads(3, [&window, downloads, parked, next]() {
    const auto& end = ended_downloads[2];
    const std::string reason = (downloads / "broken.csv").string() + ": Not a directory";
    checks.expect(!end.ok && end.suggested_name == "broken.csv" && end.destination.empty() && end.error == reason,
                  "the failed download was reported: " + end.error);
    fs::remove(downloads);
    fs::rename(parked, downloads);
    checks.expect(!fs::exists(downloads / "broken.csv"), "the failed download left no file");
    vestrel::platform::call_page_function(
        window,
        "for (let i = 0; i < 100 && window.__downloadFailures.length === 0; i++)"
        "  await new Promise((r) => setTimeout(r, 50));"
        "return window.__downloadFailures;",
        [reason, next](bool ok, const std::string& text) {
          const json expected = json::array({{{"fileName", "broken.csv"}, {"reason", reason}}});
          checks.expect(ok && json::parse(text) == expected, "the page heard of the failed download: " + text);
          next();
        });
  });
}

// The topmost open file chooser, if any.
GtkWidget* open_file_chooser() {
  return find_toplevel(
      [](GtkWidget* widget) { return GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_visible(widget); });
}

gboolean check_print_dialog(gpointer data);

void start_printing(vestrel::platform::Window& window) {
  // The command makes the page print, which opens the print dialog with the
  // page setup of the reports.
  vestrel::platform::call_page_function(
      window, "window.webkit.messageHandlers.vestrel.postMessage({ cmd: 'print_current_window', args: '{}' }); return true;",
      [](bool, const std::string&) {});
  polls = 0;
  g_timeout_add(200, check_print_dialog, &window);
}

void fail_and_quit(vestrel::platform::Window& window, const std::string& what) {
  std::cerr << "FAILED: " << what << std::endl;
  vestrel::platform::quit(window, 1);
}

// The page's confirm questions (a restore's among them) come in a dialog of
// the program's own over the window, titled Vestrel as its other dialogs are
// (the web view's own, drawn inside the page, is titled with the page's
// address), with buttons in the books' language: the first is answered OK,
// the second Cancel, and the page hears yes and no; then the church keeps
// its books in Spanish, and the third says Aceptar and Cancelar.
GtkWindow* main_window();

struct ConfirmQuestion {
  const char* question;
  const char* cancel;
  const char* ok;
  bool answer;
};
const ConfirmQuestion kConfirmQuestions[] = {{"Restore the books from this backup?", "_Cancel", "_OK", true},
                                             {"Restore them again?", "_Cancel", "_OK", false},
                                             {"¿Restaurar los libros?", "_Cancelar", "_Aceptar", true}};
std::size_t confirms_answered = 0;

std::string button_label(GtkWidget* dialog, int response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
  return button != nullptr ? gtk_button_get_label(GTK_BUTTON(button)) : "";
}

gboolean answer_confirms(gpointer data) {
  auto& window = *static_cast<vestrel::platform::Window*>(data);
  GtkWidget* dialog =
      find_toplevel([](GtkWidget* widget) { return GTK_IS_MESSAGE_DIALOG(widget) && gtk_widget_get_mapped(widget); });
  if (dialog == nullptr) {
    if (++polls < kPollsAt200Ms) return G_SOURCE_CONTINUE;
    fail_and_quit(window, "the page's confirm question came in no dialog of the program's own");
    return G_SOURCE_REMOVE;
  }
  gchar* text = nullptr;
  g_object_get(dialog, "text", &text, nullptr);
  const std::string question = text != nullptr ? text : "";
  g_free(text);
  const gchar* title = gtk_window_get_title(GTK_WINDOW(dialog));
  const ConfirmQuestion& asked = kConfirmQuestions[confirms_answered];
  const json seen = {{"title", title != nullptr ? title : ""},
                     {"question", question},
                     {"overTheWindow", gtk_window_get_transient_for(GTK_WINDOW(dialog)) == main_window()},
                     {"modal", gtk_window_get_modal(GTK_WINDOW(dialog)) == TRUE},
                     {"buttons", {button_label(dialog, GTK_RESPONSE_CANCEL), button_label(dialog, GTK_RESPONSE_OK)}}};
  const json expected = {{"title", "Vestrel"},
                         {"question", asked.question},
                         {"overTheWindow", true},
                         {"modal", true},
                         {"buttons", {asked.cancel, asked.ok}}};
  if (seen != expected) {
    fail_and_quit(window, "the confirm dialog is " + seen.dump());
    return G_SOURCE_REMOVE;
  }
  gtk_dialog_response(GTK_DIALOG(dialog), asked.answer ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
  polls = 0;
  return ++confirms_answered < std::size(kConfirmQuestions) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void start_confirm_checks(vestrel::platform::Window& window) {
  const std::string script =
      std::string(page_helpers) + "const heard = [window.confirm(" + json(kConfirmQuestions[0].question).dump() +
      "), window.confirm(" + json(kConfirmQuestions[1].question).dump() + ")];" + R"JS(
await post('update_church_profile', { sessionToken: window.__adminToken, input: {
  churchName: 'Grace Church', address: '12 Oak Street', city: 'Springfield', state: 'IL', zipCode: '62701',
  phone: '', email: '', defaultLanguage: 'Spanish', dateFormat: 'Auto', logoPath: '' } });
)JS" + "heard.push(window.confirm(" + json(kConfirmQuestions[2].question).dump() + "));return heard;";
  vestrel::platform::call_page_function(window, script, [&window](bool ok, const std::string& text) {
    if (!ok || json::parse(text) != json{true, false, true}) {
      return fail_and_quit(window, "the page's confirms heard " + text);
    }
    start_printing(window);
  });
  polls = 0;
  g_timeout_add(200, answer_confirms, &window);
}

// The save dialog is answered with the chosen path, the open dialog with
// null when cancelled; each answers only once the user has responded.
gboolean answer_dialogs(gpointer data) {
  auto& window = *static_cast<vestrel::platform::Window*>(data);
  GtkWidget* chooser = open_file_chooser();
  if (chooser == nullptr) {
    if (++polls < kPollsAt200Ms) return G_SOURCE_CONTINUE;
    fail_and_quit(window, "the file dialog did not open");
    return G_SOURCE_REMOVE;
  }
  const bool saving = gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)) == GTK_FILE_CHOOSER_ACTION_SAVE;
  gtk_dialog_response(GTK_DIALOG(chooser), saving ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
  if (saving) {
    polls = 0;
    return G_SOURCE_CONTINUE;  // the open dialog comes next
  }
  vestrel::platform::call_page_function(
      window, "return [await window.__saveAnswer, await window.__openAnswer];", [&window](bool ok, const std::string& text) {
        const json expected = {{{"ok", true}, {"value", (dialog_folder / "board.csv").string()}},
                               {{"ok", true}, {"value", nullptr}}};
        if (!ok || json::parse(text) != expected) {
          fail_and_quit(window, "the dialogs answered " + text);
          return;
        }
        start_confirm_checks(window);
      });
  return G_SOURCE_REMOVE;
}

void start_dialog_checks(vestrel::platform::Window& window, const fs::path& folder);

GtkWindow* main_window() {
  GtkWidget* found = find_toplevel([](GtkWidget* widget) {
    const gchar* title = gtk_window_get_title(GTK_WINDOW(widget));
    return title != nullptr && std::string(title) == "Vestrel" && !GTK_IS_DIALOG(widget);
  });
  return found != nullptr ? GTK_WINDOW(found) : nullptr;
}

// The window's title and icon, and its size limits: it shrinks to 1100 x 720
// and no further, and grows without a limit.
void start_size_checks(vestrel::platform::Window& window, const fs::path& folder) {
  GtkWindow* main = main_window();
  if (main == nullptr) return fail_and_quit(window, "no window titled Vestrel");
  GdkPixbuf* icon = gtk_window_get_icon(main);
  if (icon == nullptr || gdk_pixbuf_get_width(icon) != 32 || gdk_pixbuf_get_height(icon) != 32) {
    return fail_and_quit(window, "the window icon is not 32 x 32");
  }
  static const char* const wait_for_size =
      "for (let i = 0; i < 100 && (innerWidth !== width || innerHeight !== height); i++)"
      "  await new Promise((r) => setTimeout(r, 50));"
      "return [innerWidth, innerHeight];";
  gtk_window_resize(main, 800, 600);
  vestrel::platform::call_page_function(
      window, std::string("const width = 1100, height = 720;") + wait_for_size,
      [&window, main, folder](bool ok, const std::string& small) {
        if (!ok || json::parse(small) != json{1100, 720}) return fail_and_quit(window, "shrunk to " + small);
        gtk_window_resize(main, 1700, 1000);
        vestrel::platform::call_page_function(
            window, std::string("const width = 1700, height = 1000;") + wait_for_size,
            [&window, folder](bool grown_ok, const std::string& large) {
              if (!grown_ok || json::parse(large) != json{1700, 1000}) return fail_and_quit(window, "grew to " + large);
              start_dialog_checks(window, folder);
            });
      });
}

void start_dialog_checks(vestrel::platform::Window& window, const fs::path& folder) {
  dialog_folder = folder;
  const json save_args = {{"options", {{"defaultPath", (folder / "board.csv").string()},
                                       {"filters", {{{"name", "CSV"}, {"extensions", {"csv"}}}}}}}};
  const json open_args = {{"options", {{"directory", false}, {"multiple", false},
                                       {"filters", {{{"name", "Images"}, {"extensions", {"png", "jpg"}}}}}}}};
  const std::string script =
      "const post = (cmd, args) => window.webkit.messageHandlers.vestrel.postMessage({ cmd, args: JSON.stringify(args) });"
      "window.__saveAnswer = post('plugin:dialog|save', " + save_args.dump() + ");"
      "window.__openAnswer = window.__saveAnswer.then(() => post('plugin:dialog|open', " + open_args.dump() + "));"
      "return true;";
  vestrel::platform::call_page_function(window, script, [](bool, const std::string&) {});
  polls = 0;
  g_timeout_add(200, answer_dialogs, &window);
}

// Finds the print dialog, checks its page setup, cancels it and lets the page
// end the program through quit_app, as the Quit action does.
gboolean check_print_dialog(gpointer data) {
  auto& window = *static_cast<vestrel::platform::Window*>(data);
  GtkWidget* dialog = find_toplevel([](GtkWidget* widget) { return GTK_IS_PRINT_UNIX_DIALOG(widget); });
  if (dialog == nullptr) {
    if (++polls < kPollsAt200Ms) return G_SOURCE_CONTINUE;
    std::cerr << "FAILED: the print dialog did not open" << std::endl;
    vestrel::platform::quit(window, 1);
    return G_SOURCE_REMOVE;
  }
  GtkPageSetup* setup = gtk_print_unix_dialog_get_page_setup(GTK_PRINT_UNIX_DIALOG(dialog));
  const std::string paper = gtk_paper_size_get_name(gtk_page_setup_get_paper_size(setup));
  const bool landscape = gtk_page_setup_get_orientation(setup) == GTK_PAGE_ORIENTATION_LANDSCAPE;
  bool margins = true;
  for (double margin : {gtk_page_setup_get_top_margin(setup, GTK_UNIT_INCH),
                        gtk_page_setup_get_bottom_margin(setup, GTK_UNIT_INCH),
                        gtk_page_setup_get_left_margin(setup, GTK_UNIT_INCH),
                        gtk_page_setup_get_right_margin(setup, GTK_UNIT_INCH)}) {
    margins = margins && margin > 0.499 && margin < 0.501;
  }
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  if (paper != GTK_PAPER_NAME_LETTER || !landscape || !margins) {
    std::cerr << "FAILED: the print dialog offers " << paper << (landscape ? " landscape" : " portrait")
              << (margins ? "" : " with other margins") << std::endl;
    vestrel::platform::quit(window, 1);
    return G_SOURCE_REMOVE;
  }
  vestrel::platform::call_page_function(
      window, "window.webkit.messageHandlers.vestrel.postMessage({ cmd: 'quit_app', args: '{}' }); return true;",
      [](bool, const std::string&) {});
  return G_SOURCE_REMOVE;
}

// The mapped message dialog, once it has drawn itself (its layout is done):
// null until then.
GtkWidget* drawn_message_dialog() {
  GtkWidget* dialog =
      find_toplevel([](GtkWidget* widget) { return GTK_IS_MESSAGE_DIALOG(widget) && gtk_widget_get_mapped(widget); });
  if (dialog == nullptr) return nullptr;
  static const char* const kDrawn = "vestrel-smoke-drawn";
  if (g_object_get_data(G_OBJECT(dialog), kDrawn) != nullptr) return dialog;
  if (g_object_get_data(G_OBJECT(dialog), "vestrel-smoke-watched") == nullptr) {
    g_object_set_data(G_OBJECT(dialog), "vestrel-smoke-watched", dialog);
    g_signal_connect_after(dialog, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t*, gpointer) -> gboolean {
                             g_object_set_data(G_OBJECT(widget), kDrawn, widget);
                             return FALSE;
                           }),
                           nullptr);
    // It may have drawn itself before it was watched.
    gtk_widget_queue_draw(dialog);
  }
  return nullptr;
}

// Everything a copy of this program wrote to `descriptor` (a pipe), which is
// closed.
std::string read_all(int descriptor) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  ::close(descriptor);
  return text;
}

// The JSON object on the first line a copy of this program printed; an empty
// object when there is none.
json first_line_object(const std::string& said) {
  try {
    json parsed = json::parse(said.substr(0, said.find('\n')));
    if (parsed.is_object()) return parsed;
  } catch (const json::exception&) {
  }
  return json::object();
}

// A picture of a dialog as it draws itself: the screen at its place may
// show the main window, which no window manager keeps below it.
void save_picture(GtkWidget* dialog, const fs::path& png) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, gtk_widget_get_allocated_width(dialog),
                                                        gtk_widget_get_allocated_height(dialog));
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(dialog, cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(surface, png.c_str());
  cairo_surface_destroy(surface);
}

// The second copy: answers its own refusal dialog as a user would, after
// reporting what it says (and saving a picture of it).
gboolean answer_refusal(gpointer data) {
  const fs::path& artifacts = *static_cast<const fs::path*>(data);
  GtkWidget* dialog = drawn_message_dialog();
  if (dialog == nullptr) {
    if (++polls < kPollsAt100Ms) return G_SOURCE_CONTINUE;
    std::cout << "no dialog" << std::endl;
    std::_Exit(3);
  }
  gchar* text = nullptr;
  gchar* secondary = nullptr;
  g_object_get(dialog, "text", &text, "secondary-text", &secondary, nullptr);
  std::cout << json{{"title", gtk_window_get_title(GTK_WINDOW(dialog))},
                    {"text", text ? text : ""},
                    {"secondary", secondary ? secondary : ""}}
                   .dump()
            << std::endl;
  g_free(text);
  g_free(secondary);
  save_picture(dialog, artifacts / "already-open.png");
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  return G_SOURCE_REMOVE;
}

// A copy of this program that looks for its own dialog with `answer`, which
// is handed `path`, and ends as the program does.
int run_answering_copy(GSourceFunc answer, const fs::path& path) {
  // A dialog that never shows must end the run with a word.
  g_timeout_add_seconds(
      180, [](gpointer) -> gboolean { std::_Exit(4); }, nullptr);
  static fs::path where;
  where = path;
  g_timeout_add(100, answer, &where);
  return vestrel::platform::run_with_hooks(vestrel::platform::TestHooks{});
}

// Starts the second copy while this one holds the data folder, and waits for
// it without stopping this window's loop.
void check_second_copy(vestrel::platform::Window& window, const fs::path& artifacts, const fs::path& data_dir,
                       std::function<void()> next) {
  struct Run {
    std::function<void()> next;
    std::map<std::string, std::string> before;
    fs::path data_dir;
    int out = -1;
  };
  auto* run = new Run{std::move(next), vestrel::testing::folder_state(data_dir), data_dir};
  const std::string artifact_dir = artifacts.string();
  gchar* argv[] = {const_cast<gchar*>("/proc/self/exe"), const_cast<gchar*>("--second-copy"),
                   const_cast<gchar*>(artifact_dir.c_str()), nullptr};
  GPid pid = 0;
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr,
                                &run->out, nullptr, &error)) {
    checks.failures.push_back(std::string("the second copy did not start: ") + (error ? error->message : ""));
    g_clear_error(&error);
    auto go_on = std::move(run->next);
    delete run;
    go_on();
    return;
  }
  static_cast<void>(window);
  g_child_watch_add(
      pid,
      [](GPid child, gint wait_status, gpointer data) {
        std::unique_ptr<Run> ended(static_cast<Run*>(data));
        g_spawn_close_pid(child);
        const std::string said = read_all(ended->out);
        std::cout << "second copy said: " << said << std::flush;
        const int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
        checks.expect(status == 1, "the second copy ended with status 1, not " + std::to_string(status));
        const json dialog = first_line_object(said);
        checks.expect(dialog.value("title", "") == "Vestrel" &&
                          dialog.value("text", "") ==
                              "Vestrel is already open. Close the open window first, or use it." &&
                          dialog.value("secondary", "") ==
                              "Vestrel ya está abierto. Cierre primero la ventana abierta, o úsela.",
                      "the second copy said in both languages that Vestrel is open");
        checks.expect(vestrel::testing::folder_state(ended->data_dir) == ended->before, "the second copy left the data folder as it was");
        ended->next();
      },
      run);
}

// The visible labels inside `widget`, in the order they are laid out.
void collect_labels(GtkWidget* widget, std::vector<GtkLabel*>& labels) {
  if (!gtk_widget_get_visible(widget)) return;
  if (GTK_IS_LABEL(widget)) labels.push_back(GTK_LABEL(widget));
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer found) { collect_labels(child, *static_cast<std::vector<GtkLabel*>*>(found)); },
        &labels);
  }
}

// A start that fails: reports what its dialog shows and how (the heading and
// the sentence, whether the sentence can be selected, wraps within a long
// path and is given all the room its lines need, and which button has the
// focus), saves a picture of it and answers it as a user would.
gboolean answer_start_failure(gpointer data) {
  const fs::path& picture = *static_cast<const fs::path*>(data);
  GtkWidget* dialog = drawn_message_dialog();
  if (dialog == nullptr) return G_SOURCE_CONTINUE;
  std::vector<GtkLabel*> labels;
  collect_labels(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog)), labels);
  GtkLabel* heading = nullptr;
  GtkLabel* sentence = nullptr;
  for (GtkLabel* label : labels) (gtk_label_get_selectable(label) ? sentence : heading) = label;
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  json report = {{"title", gtk_window_get_title(GTK_WINDOW(dialog))},
                 {"labels", labels.size()},
                 {"heading", heading != nullptr ? gtk_label_get_text(heading) : ""},
                 {"button", button != nullptr ? gtk_button_get_label(GTK_BUTTON(button)) : ""},
                 {"buttonHasFocus", button != nullptr && gtk_window_get_focus(GTK_WINDOW(dialog)) == button}};
  if (sentence != nullptr) {
    GtkWidget* shown = GTK_WIDGET(sentence);
    int needed = 0;
    int natural = 0;
    gtk_widget_get_preferred_height_for_width(shown, gtk_widget_get_allocated_width(shown), &needed, &natural);
    report["sentence"] = gtk_label_get_text(sentence);
    report["wraps"] = gtk_label_get_line_wrap(sentence) && gtk_label_get_line_wrap_mode(sentence) == PANGO_WRAP_WORD_CHAR;
    report["lines"] = pango_layout_get_line_count(gtk_label_get_layout(sentence));
    report["whole"] = gtk_widget_get_allocated_height(shown) >= needed;
  }
  save_picture(dialog, picture);
  std::cout << report.dump() << std::endl;
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  return G_SOURCE_REMOVE;
}

// One start that must fail: where its data lives, and what its dialog says.
struct FailedStart {
  std::string name;
  fs::path data_home;          // XDG_DATA_HOME
  std::string heading;         // the words above the sentence
  std::string button;
  std::string sentence_holds;  // a part of the sentence
};

// Books whose church keeps them in `language`, made as a first start makes
// them, with a note of a restore beside them whose text `note` is.
void make_books_with_note(const fs::path& data_dir, const std::string& language, const std::string& note) {
  {
    vestrel::testing::InProcessApp program(data_dir);
    json setup = vestrel::testing::initial_setup_input();
    setup["defaultLanguage"] = language;
    vestrel::testing::set_up_church(program, setup);
  }
  std::ofstream(data_dir / ".restore-in-progress.json") << note;
}

// Runs each start that must fail in turn, each a copy of this program on its
// own data folder, and waits for each without stopping this window's loop.
void check_failed_starts(const fs::path& artifacts, const fs::path& scratch, std::function<void()> next) {
  fs::create_directories(scratch);
  auto* starts = new std::vector<FailedStart>;
  // The data folder cannot be made: nothing tells the language.
  std::ofstream(scratch / "not-a-folder") << "a file\n";
  starts->push_back({"start-failed-unknown", scratch / "not-a-folder", "Vestrel could not start.\nVestrel no pudo iniciarse.",
                     "OK", "Not a directory (os error 20)"});
  // A damaged note beside books kept in Spanish.
  make_books_with_note(scratch / "spanish" / "org.vestrel.desktop", "Spanish", "not a note");
  starts->push_back({"start-failed-spanish", scratch / "spanish", "Vestrel no pudo iniciarse.", "Aceptar",
                     "The note of an unfinished restore is damaged, so nothing was moved."});
  // A note whose folders hold nothing it describes, beside books kept in
  // English in a folder of a long name: a refusal that names it several
  // times.
  fs::path long_home = scratch;
  for (int i = 0; i < 6; ++i) long_home /= "the-books-of-the-church-kept-in-a-folder-whose-name-runs-on-" + std::to_string(i);
  const std::string note =
      R"({"staging":".restore-staging-1","safety":"restore-safety-1","items":[)"
      R"({"name":".audit-journal","previous":null,"installed":null},{"name":"logos","previous":null,"installed":null},)"
      R"({"name":"quenlow.sqlite3","previous":{"device":1,"inode":1},"installed":null},)"
      R"({"name":"quenlow.sqlite3-wal","previous":null,"installed":null},)"
      R"({"name":"quenlow.sqlite3-shm","previous":null,"installed":null},)"
      R"({"name":"quenlow.sqlite3-journal","previous":null,"installed":null}]})";
  make_books_with_note(long_home / "org.vestrel.desktop", "English", note);
  starts->push_back({"start-failed-english", long_home, "Vestrel could not start.", "OK",
                     (long_home / "org.vestrel.desktop" / ".restore-in-progress.json").string()});

  struct Run {
    std::vector<FailedStart>* starts;
    size_t at;
    fs::path artifacts;
    std::function<void()> next;
    std::map<std::string, std::string> before;
    int out = -1;
    int err = -1;
  };
  static std::function<void(Run*)> start_one;
  start_one = [](Run* run) {
    if (run->at == run->starts->size()) {
      auto go_on = std::move(run->next);
      delete run->starts;
      delete run;
      return go_on();
    }
    const FailedStart& start = (*run->starts)[run->at];
    const fs::path data_dir = start.data_home / "org.vestrel.desktop";
    run->before = fs::is_directory(data_dir) ? vestrel::testing::folder_state(data_dir) : decltype(run->before){};
    const std::string picture = (run->artifacts / (start.name + ".png")).string();
    gchar* argv[] = {const_cast<gchar*>("/proc/self/exe"), const_cast<gchar*>("--failed-start"),
                     const_cast<gchar*>(picture.c_str()), nullptr};
    gchar** environment = g_environ_setenv(g_get_environ(), "XDG_DATA_HOME", start.data_home.c_str(), TRUE);
    GPid pid = 0;
    GError* error = nullptr;
    const bool started = g_spawn_async_with_pipes(nullptr, argv, environment, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                                  nullptr, &pid, nullptr, &run->out, &run->err, &error);
    g_strfreev(environment);
    if (!started) {
      checks.failures.push_back(start.name + " did not start: " + (error ? error->message : ""));
      g_clear_error(&error);
      ++run->at;
      return start_one(run);
    }
    g_child_watch_add(
        pid,
        [](GPid child, gint wait_status, gpointer data) {
          auto* ended = static_cast<Run*>(data);
          g_spawn_close_pid(child);
          const std::string said = read_all(ended->out);
          const std::string standard_error = read_all(ended->err);
          const FailedStart& start_ended = (*ended->starts)[ended->at];
          std::cout << start_ended.name << " said: " << said << std::flush;
          const int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
          const json dialog = first_line_object(said);
          const std::string sentence = dialog.value("sentence", "");
          const std::string name = start_ended.name + ": ";
          checks.expect(status == 101, name + "ended with status 101, not " + std::to_string(status));
          checks.expect(dialog.value("title", "") == "Vestrel" && dialog.value("labels", 0) == 2 &&
                            dialog.value("heading", "") == start_ended.heading && dialog.value("button", "") == start_ended.button,
                        name + "the dialog says " + dialog.dump());
          checks.expect(sentence.find(start_ended.sentence_holds) != std::string::npos,
                        name + "the sentence holds " + start_ended.sentence_holds);
          checks.expect(standard_error == std::string(vestrel::app::kSetupFailurePrefix) + sentence + "\n",
                        name + "standard error holds the dialog's sentence: " + standard_error);
          checks.expect(dialog.value("wraps", false) && dialog.value("whole", false),
                        name + "the sentence wraps, and shows whole");
          checks.expect(dialog.value("buttonHasFocus", false), name + "the button has the focus");
          const fs::path ended_dir = start_ended.data_home / "org.vestrel.desktop";
          if (!ended->before.empty()) {
            checks.expect(vestrel::testing::folder_state(ended_dir) == ended->before,
                          name + "the data folder is as it was");
          }
          if (start_ended.name == "start-failed-english") {
            checks.expect(dialog.value("lines", 0) > 20, name + "the long refusal wraps on many lines");
          }
          ++ended->at;
          start_one(ended);
        },
        run);
  };
  start_one(new Run{starts, 0, artifacts, std::move(next), {}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--second-copy") return run_answering_copy(answer_refusal, argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--failed-start") return run_answering_copy(answer_start_failure, argv[2]);
  if (argc != 2) {
    std::cerr << "usage: vestrel-window-smoke ARTIFACT_DIR\n";
    return 2;
  }
  const fs::path artifacts = argv[1];
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home == nullptr || *data_home == '\0') {
    std::cerr << "XDG_DATA_HOME must name a temporary folder for this test\n";
    return 2;
  }
  fs::create_directories(artifacts);
  const fs::path data_dir = fs::path(data_home) / "org.vestrel.desktop";
  fs::create_directories(data_dir / "logos");
  const fs::path logo = data_dir / "logos" / "church-logo-1.png";
  const fs::path outside = fs::path(data_home) / "outside.png";
  const fs::path link = data_dir / "logos" / "escape.png";
  // The Download folder comes from the user-dirs file under XDG_CONFIG_HOME.
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  const fs::path downloads = fs::path(data_home) / "downloads";
  if (config_home != nullptr) {
    fs::create_directories(config_home);
    std::ofstream(fs::path(config_home) / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads.string() << "\"\n";
  }
  fs::create_directories(downloads);
  std::ofstream(downloads / "report.csv") << "kept\n";
  write_png(logo, 0.9);
  write_png(outside, 0.1);
  fs::remove(link);
  fs::create_symlink(outside, link);

  int status = 1;
  vestrel::platform::TestHooks hooks;
  hooks.on_page_loaded = [&](vestrel::platform::Window& window) {
    // From here each step waits for its own event; on a busy machine the
    // steps together may take minutes, but a lost event must still end the
    // run with a word before the test runner's own time-out does.
    g_source_remove(start_page_watch);
    g_timeout_add_seconds(240, give_up, const_cast<char*>("the window test did not finish in time"));
    const std::string script = page_script("file://" + outside.string(), logo.string(), outside.string(), link.string());
    vestrel::platform::call_page_function(window, script, [&](bool ok, const std::string& text) {
      json r;
      if (!ok) {
        checks.failures.push_back("page script failed: " + text);
      } else {
        r = json::parse(text);
        std::cout << "page report: " << r.dump() << std::endl;
        checks.expect(r["rendered"] == true, "the start page rendered");
        checks.expect(r["background"] == "rgb(244, 247, 251)", "the stylesheet set the application background");
        checks.expect(r["width"] == 1280 && r["height"] == 820, "the window opened at 1280 x 820");
        checks.expect(r["secure"] == true, "the page is a secure context");
        checks.expect(r["inlineRan"] == false, "the inline script was refused");
        checks.expect(r["fileImage"] == "refused", "the file: image was refused");
        checks.expect(r["otherOrigin"] == "refused", "an image from another origin was refused");
        bool script_violation = false, other_violation = false;
        for (const auto& v : r["violations"]) {
          const std::string directive = v.value("directive", "");
          const std::string blocked = v.value("blocked", "");
          if (directive.rfind("script-src", 0) == 0) script_violation = true;
          if (directive.rfind("img-src", 0) == 0 && blocked.rfind("http://127.0.0.1", 0) == 0) other_violation = true;
        }
        checks.expect(script_violation, "the policy reported the inline script");
        // WebKit refuses a file: image from this scheme before the policy is
        // asked; the policy's image rule shows itself on another origin.
        checks.expect(other_violation, "the policy reported the image from another origin");
        checks.expect(r["logo"] == "loaded", "a logo inside the logos folder loads");
        checks.expect(r["outside"] == "refused", "a file outside the logos folder is not served");
        checks.expect(r["link"] == "refused", "a link out of the logos folder is not served");
        checks.expect(r["dotdot"] == "refused", "a path with .. is not served");
        const json& configured = r["isConfigured"];
        // A fresh data folder holds no church yet.
        checks.expect(configured == json{{"ok", true}, {"value", false}}, "is_configured answered through the channel");
        checks.expect(r["unknown"] == json{{"ok", false}, {"value", "Command no_such_command not found"}},
                      "an unknown command is refused by name");
        checks.expect(r["builtinRefused"].value("ok", true) == false, "a built-in outside the four is refused");
        checks.expect(r["join"] == json{{"ok", true}, {"value", "/data/report.csv"}}, "paths join");
        checks.expect(r["downloadDir"] == json{{"ok", true}, {"value", downloads.string()}},
                      "the Download folder resolves");
        checks.expect(r["stillHome"] == "vestrel://app/index.html", "the page did not navigate away");
        checks.expect(r["clipboard"] == "ok" && r["execCopy"] == true, "the page may write to the clipboard");
        gchar* clip = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        checks.expect(clip != nullptr && std::string(clip) == "exec-clip", "the clipboard holds the copied text");
        g_free(clip);
      }
      // Each download's own end, not the files' contents, says when to look.
      await_downloads(2, [&] {
        check_same_name_downloads(downloads);
        start_failed_download(window, downloads, [&] {
          check_statements_print(window, artifacts, [&] {
            vestrel::platform::save_snapshot(window, artifacts / "window-smoke.png", [&](const std::string& error) {
              checks.expect(error.empty(), "screenshot saved: " + error);
              check_page_prints(window, artifacts, [&] {
                check_second_copy(window, artifacts, data_dir, [&] {
                  check_failed_starts(artifacts, fs::path(data_home) / "failed-starts", [&] {
                    for (const auto& failure : checks.failures) std::cerr << "FAILED: " << failure << std::endl;
                    status = checks.failures.empty() ? 0 : 1;
                    if (status != 0) {
                      vestrel::platform::quit(window, status);
                      return;
                    }
                    start_size_checks(window, downloads);
                  });
                });
              });
            });
          });
        });
      });
    });
  };
  hooks.on_download_ended = [](vestrel::platform::Window&, const vestrel::platform::DownloadEnd& end) {
    std::cout << "download of " << end.suggested_name << (end.ok ? " finished as " : " failed as ")
              << end.destination << (end.error.empty() ? "" : ": " + end.error) << std::endl;
    ended_downloads.push_back(end);
    call_when_downloads_ended();
  };

  // A page that never finishes loading must not hang the test run.
  start_page_watch = g_timeout_add_seconds(120, give_up, const_cast<char*>("the start page did not finish in time"));

  const int code = vestrel::platform::run_with_hooks(hooks);
  if (code != 0) return code;
  std::cout << (status == 0 ? "window smoke test passed" : "window smoke test failed") << std::endl;
  return status;
}
