// The desktop program around the backend: one GTK window holding one WebKit
// web view, the front-end served from files compiled into the program, and
// the command channel between the page and `vestrel::app::dispatch_command`.
// Nothing outside this folder touches GTK or WebKit.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel::platform {

// The identifier that names the per-user application data folder.
inline constexpr std::string_view kAppIdentifier = "org.vestrel.desktop";

// Runs the program: builds the compiled-in context on a thread with an 8 MiB
// stack, opens the window, runs the set-up step and serves commands until the
// window closes or the page asks to quit. Returns the process exit status
// (101 on a fatal start-up failure).
int run();

// ---------------------------------------------------------------------------
// Test harness access. The program itself never sets hooks; a separate test
// executable links this library and drives the real window through them.

class Window;

struct TestHooks {
  // Called once on the main thread when the start page has finished loading.
  std::function<void(Window&)> on_page_loaded;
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
// Looks up the file for a request path ("/" means the start page); nullopt
// for a path the front-end does not have.
std::optional<ServedFile> frontend_file(std::string_view request_path);

// The logo file that an `asset:` request may serve: the decoded path must
// name a regular file inside the `logos` folder of the application data
// folder once every link is followed; anything else gives nullopt.
std::optional<std::filesystem::path> resolve_logo_request(const std::filesystem::path& app_data_dir,
                                                          std::string_view decoded_path);

// The MIME type for an image file name, by extension.
std::string image_mime_type(const std::filesystem::path& file);

// A path in `folder` for a downloaded file named `suggested_name` that does
// not exist yet: the name itself, else "name (1).ext", "name (2).ext", ...
std::filesystem::path free_download_path(const std::filesystem::path& folder, std::string_view suggested_name);

// Joins path parts the way the front-end's path join expects (a later
// absolute part replaces what came before).
std::string join_paths(const std::vector<std::string>& parts);

}  // namespace vestrel::platform
