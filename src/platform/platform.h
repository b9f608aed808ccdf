// The desktop program around the backend: one GTK window holding one WebKit
// web view, the front-end served from files compiled into the program, and
// the command channel between the page and `vestrel::app::dispatch_command`.
// Nothing outside this folder touches GTK or WebKit.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel::platform {

// The identifier that names the per-user application data folder.
inline constexpr std::string_view kAppIdentifier = "org.vestrel.desktop";

// Runs the program: builds the compiled-in context on a thread with an 8 MiB
// stack, opens the window, runs the set-up step and serves commands until the
// window closes or the page asks to quit. Returns the process exit status
// (app::kStartUpFailedExitStatus, 101, on a fatal start-up failure).
int run();

// ---------------------------------------------------------------------------
// Test harness access. The program itself never sets hooks; a separate test
// executable links this library and drives the real window through them.

class Window;

// How one download ended.
struct DownloadEnd {
  std::string suggested_name;          // the name the page gave the file
  std::filesystem::path destination;   // the file claimed for it; empty when none could be
  bool ok = false;
  std::string error;                   // why it failed, as the page was told
};

struct TestHooks {
  // Called once on the main thread when the start page has finished loading.
  std::function<void(Window&)> on_page_loaded;
  // Called on the main thread when a download has finished or failed (after
  // the page was told of a failure).
  std::function<void(Window&, const DownloadEnd&)> on_download_ended;
};

int run_with_hooks(const TestHooks& hooks);

// Runs `body` as the body of an async function in the page and hands its
// result back as JSON text (ok) or the script error's text (not ok).
void call_page_function(Window& window, const std::string& body,
                        std::function<void(bool ok, const std::string& result)> done);
// Saves what the window shows as a PNG file; `done` receives an error text,
// empty on success.
void save_snapshot(Window& window, const std::filesystem::path& png,
                   std::function<void(const std::string& error)> done);
// Prints the page, without a dialog, into a PDF file on the reports' sheet
// (US Letter, landscape, half-inch margins); `done` receives an error text,
// empty on success, once the file is written.
void print_to_pdf(Window& window, const std::filesystem::path& pdf,
                  std::function<void(const std::string& error)> done);
// Ends the event loop; `run_with_hooks` then returns `code`.
void quit(Window& window, int code);

// ---------------------------------------------------------------------------
// Helpers with no GUI of their own (unit-tested without a display).

// The application data folder below the user's data folder, or nullopt when
// that folder is unknown.
std::optional<std::filesystem::path> app_data_dir_under(const char* user_data_dir);

// The content security policy sent with every page, with the page's script
// hash sources added to its script directive.
std::string content_security_policy(std::string_view script_hashes);

// A compiled-in front-end file, decompressed.
struct ServedFile {
  std::string mime;
  std::string bytes;
};
// Looks up the file for a request path ("/" means the start page); null for
// a path the front-end does not have. Every file is decompressed once, on
// the first call, and kept for the life of the process, so that serving a
// request costs no work of its own.
const ServedFile* frontend_file(std::string_view request_path);
// Decompresses the front-end now; a call from any other thread meanwhile
// waits for it.
void prepare_frontend_files();

// The logo file that an `asset:` request may serve: the decoded path must
// name a regular file inside the `logos` folder of the application data
// folder once every link is followed; anything else gives nullopt.
std::optional<std::filesystem::path> resolve_logo_request(const std::filesystem::path& app_data_dir,
                                                          std::string_view decoded_path);

// The MIME type for an image file name, by extension.
std::string image_mime_type(const std::filesystem::path& file);

// A name claimed for one download in `folder`: the file is created there,
// empty, with exclusive creation, so no other download (nor anything else)
// can pick the same name; the download then writes into exactly that file.
// The suggested name itself, else "name (1).ext", "name (2).ext", ...; names
// in `held` (claimed by downloads still running, whose file the web view may
// briefly remove before it writes) are passed over too. `error` is empty on
// success, else the system's text for why no file could be created.
struct DownloadReservation {
  std::filesystem::path path;
  std::string error;
};
DownloadReservation reserve_download_path(const std::filesystem::path& folder, std::string_view suggested_name,
                                          const std::set<std::filesystem::path>& held);

// Joins path parts the way the front-end's path join expects (a later
// absolute part replaces what came before).
std::string join_paths(const std::vector<std::string>& parts);

}  // namespace vestrel::platform
