// The window after a restore whose folder chooser stayed open: this library
// is preloaded into the real program (LD_PRELOAD, as installed_driver.cpp
// is) and goes through what a treasurer does, from a fresh home:
//
//   sets the church up, signs in on the page and makes a folder backup;
//   opens Backup and clicks "Restore From Backup", answers the confirmation
//   with Enter, and leaves the folder chooser open for
//   VESTREL_DRIVER_HOLD_SECONDS with nothing asked of the page meanwhile,
//   longer than WebKit keeps an idle JavaScript context of its own;
//   then picks the backup folder and presses Open; signs in again once the
//   restore has signed everyone out, and waits VESTREL_DRIVER_WAIT_SECONDS
//   with nothing asked of the page, long enough for WebKit to let go of the
//   context it read the last answers in; then quits through the page.
//
// Besides the program's exit status, it checks the one thing that must hold
// for the chooser's answer: WebKit reads a reply's value in the JavaScript
// context that it hands out at that moment (the one in which it gives the
// page's messages and scripts' results), so the value must have been made
// there, not in a context kept from when the page asked. The driver takes
// webkit_script_message_reply_return_value for that check and hands every
// reply on unchanged. It prints one line per failure ("FAILED: ...") and
// "driver passed" when there are none.
#include <dlfcn.h>

#include <iostream>
#include <string>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "platform/driver_support.h"
#include "platform/page_helpers.h"
#include "platform/toplevels.h"

namespace {

using nlohmann::json;
using namespace vestrel::testing::driver;
using vestrel::testing::find_toplevel;

WebKitWebView* view = nullptr;
std::string backup_folder;
int polls = 0;
// Whether Open has been pressed and the chooser's answer not yet seen; then
// the context the answer was made in, held (so that its address names no
// other) until the driver has asked WebKit for the context it hands out.
bool answer_awaited = false;
JSCContext* answer_context = nullptr;
bool answer_checked = false;

unsigned seconds_from(const char* name, unsigned fallback) {
  const std::string value = env(name);
  return value.empty() ? fallback : static_cast<unsigned>(std::stoul(value));
}

// The first start: the church, the page's sign-in and a folder backup made
// by command, then the restore begun on the Backup page. The click is
// left to the page's own turn: the confirmation it opens holds the page
// until it is answered.
const char* const kFirstPart = R"JS(
for (let i = 0; i < 2400 && !document.querySelector('.auth-card'); i++) await sleep(50);
await post('accept_legal_terms', { input: { termsVersion: '2026-05-22.1', language: 'English', accepted: true } });
const admin = await post('create_initial_setup', { input: {
  churchName: 'Grace Church', address: '12 Oak Street', city: 'Springfield', state: 'IL', zipCode: '62701',
  phone: '', email: '', dateFormat: 'Auto', logoPath: '', defaultLanguage: 'English',
  fullName: 'Ada Admin', username: 'admin', password: 'admin password' } });
await acceptTermsAndSignIn('admin', 'admin password');
const backup = await post('create_local_backup', { destinationDir: folder, sessionToken: admin.sessionToken });
await openPage('Backup');
const restore = button('Restore From Backup');
setTimeout(() => restore.click(), 0);
return backup;
)JS";

// After the restore: the sign-in screen, signed in again.
const char* const kSignInAgain = R"JS(
const login = await until('the sign-in form', () => document.querySelector('form.login-form'));
type(field('Username', login), 'admin');
type(field('Password', login), 'admin password');
button('Sign in', login).click();
await until('the Dashboard', () => document.querySelector('.topbar h1')?.textContent === 'Dashboard');
return document.querySelector('.topbar .eyebrow')?.textContent ?? '';
)JS";

// Presses and lets go of Return in `window`, as the keyboard would.
void press_return(GtkWidget* window) {
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gtk_widget_get_display(window)), GDK_KEY_Return,
                                    &keys, &count);
  for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = GDK_KEY_Return;
    event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gtk_widget_get_display(window))));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  g_free(keys);
}

void finish() {
  for (const auto& failure : failures) std::cout << "FAILED: " << failure << std::endl;
  if (failures.empty()) std::cout << "driver passed" << std::endl;
  run_in_page(view, std::string(vestrel::testing::kPageHelpers) +
                        (failures.empty() ? "await post('quit_app', {}); return true;" : "return false;"),
              [](const PageResult&) {
                if (!failures.empty()) std::_Exit(1);
              });
}

void signed_in_again(const PageResult& answered) {
  std::cout << "signed in again: " << answered.text << std::endl;
  if (!answered.ok) give_up("the sign-in after the restore failed: " + answered.text);
  expect(answered.text == "\"Grace Church\"", "the restored books opened");
  expect(answer_checked, "the chooser's answer reached the page");
  // Nothing is asked of the page now: WebKit lets go of the context of the
  // last answers once it has been idle for a while.
  g_timeout_add_seconds(
      seconds_from("VESTREL_DRIVER_WAIT_SECONDS", 20),
      [](gpointer) -> gboolean {
        finish();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

// Picks the backup folder in the chooser; once the chooser names it, Open.
gboolean pick_backup_folder(gpointer data) {
  GtkWidget* chooser = GTK_WIDGET(data);
  gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
  const bool named = chosen != nullptr && backup_folder == chosen;
  g_free(chosen);
  if (!named) {
    if (polls++ == 0) gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), backup_folder.c_str());
    if (polls < 600) return G_SOURCE_CONTINUE;
    give_up("the chooser never named the backup folder");
  }
  GtkWidget* open = gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  if (open == nullptr) give_up("the chooser has no Open button");
  std::cout << "pressing " << gtk_button_get_label(GTK_BUTTON(open)) << std::endl;
  answer_awaited = true;
  gtk_button_clicked(GTK_BUTTON(open));
  run_in_page(view, std::string(vestrel::testing::kPageHelpers) + kSignInAgain, signed_in_again);
  return G_SOURCE_REMOVE;
}

gboolean wait_for_chooser(gpointer) {
  GtkWidget* chooser = find_toplevel(
      [](GtkWidget* widget) { return GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_mapped(widget); });
  if (chooser == nullptr) {
    if (++polls < 1200) return G_SOURCE_CONTINUE;
    give_up("the folder chooser did not open");
  }
  std::cout << "the folder chooser is open" << std::endl;
  // Nothing is asked of the page while the chooser is open.
  g_timeout_add_seconds(
      seconds_from("VESTREL_DRIVER_HOLD_SECONDS", 12),
      [](gpointer held) -> gboolean {
        polls = 0;
        g_timeout_add(100, pick_backup_folder, held);
        return G_SOURCE_REMOVE;
      },
      chooser);
  return G_SOURCE_REMOVE;
}

gboolean wait_for_confirmation(gpointer) {
  GtkWidget* dialog =
      find_toplevel([](GtkWidget* widget) { return GTK_IS_MESSAGE_DIALOG(widget) && gtk_widget_get_mapped(widget); });
  if (dialog == nullptr) {
    if (++polls < 1200) return G_SOURCE_CONTINUE;
    give_up("the restore's confirmation did not open");
  }
  std::cout << "answering the confirmation with Return" << std::endl;
  press_return(dialog);
  polls = 0;
  g_timeout_add(100, wait_for_chooser, nullptr);
  return G_SOURCE_REMOVE;
}

void first_part_done(const PageResult& answered) {
  std::cout << "backup: " << answered.text << std::endl;
  if (!answered.ok) give_up("the first start failed: " + answered.text);
  backup_folder = json::parse(answered.text).get<std::string>();
  polls = 0;
  g_timeout_add(100, wait_for_confirmation, nullptr);
}

gboolean look_for_view(gpointer) {
  view = find_program_window().view;
  if (view == nullptr || webkit_web_view_is_loading(view)) return G_SOURCE_CONTINUE;
  const std::string folder = env("VESTREL_DRIVER_BACKUPS");
  run_in_page(view,
              std::string(vestrel::testing::kPageHelpers) + "const folder = " + json(folder).dump() + ";" + kFirstPart,
              first_part_done);
  return G_SOURCE_REMOVE;
}

}  // namespace

extern "C" void gtk_main() {
  run_program_loop([] { g_timeout_add(100, look_for_view, nullptr); }, 300, "the restore window did not finish in time");
}

// The chooser's answer, the one reply that names the backup folder, is
// handed on as it is; then the driver asks the page for a value, which
// WebKit gives in the context it hands out now (it keeps one while it is
// used): the answer must have been made in that one.
extern "C" void webkit_script_message_reply_return_value(WebKitScriptMessageReply* reply, JSCValue* value) {
  static auto* const real = reinterpret_cast<void (*)(WebKitScriptMessageReply*, JSCValue*)>(
      dlsym(RTLD_NEXT, "webkit_script_message_reply_return_value"));
  bool chooser_answer = false;
  if (answer_awaited) {
    gchar* text = jsc_value_to_json(value, 0);
    const json answer = json::parse(text != nullptr ? text : "null", nullptr, false);
    g_free(text);
    chooser_answer = answer.is_object() && answer.value("value", json()) == json(backup_folder);
  }
  if (chooser_answer) {
    answer_awaited = false;
    answer_context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  }
  real(reply, value);
  if (!chooser_answer) return;
  run_in_page(view, "return 0;", [](const PageResult& answered) {
    if (!answered.ok) give_up("the page did not answer after the chooser: " + answered.text);
    const bool current = jsc_value_get_context(answered.value) == answer_context;
    std::cout << "the chooser's answer was made in " << (current ? "the context WebKit reads it in" : "another context")
              << std::endl;
    expect(current, "the chooser's answer was made in the context WebKit reads replies in");
    g_clear_object(&answer_context);
    answer_checked = true;
  });
}
