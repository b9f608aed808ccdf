// The frame's own commands: saving a text file, printing the window, quitting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"

namespace vestrel::app {

// Writes `contents` to `path` (never inside the data folder that `app`
// names) and, when all three audit texts are given and not blank, records one
// audit row for it: only one of the screens' exports. Answers null.
void save_text_file(const std::string& path, const std::string& contents, const std::string& session_token,
                    const std::optional<std::string>& audit_action,
                    const std::optional<std::string>& audit_entity_type, std::optional<std::int64_t> audit_entity_id,
                    const std::optional<std::string>& audit_summary, Host& app, DatabaseHandle& db,
                    SessionStore& sessions, AuditJournalLock& journal);

// Asks the calling window to print itself.
void print_current_window(Host& window);

// Asks the program to end with status 0 once this command has answered.
void quit_app(Host& host);

// Replaces the file at `path` with exactly `contents`. The bytes go to a
// temporary file in the same folder first, which then takes the target's
// place in one step, so a write that fails (disk full, say) leaves the old
// file as it was. Throws Failure with the file-system error text.
void replace_file_contents(const std::filesystem::path& path, std::string_view contents);

// `text` without the white space (as Unicode defines it) at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace vestrel::app
