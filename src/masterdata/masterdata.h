// Master data: the church profile and logo, funds, accounts, donors and the
// seeded departments; and the way in: first-run setup, sign-in and the
// sign-in snapshot that both answer with.
//
// Every operation reports an ordinary refusal by throwing Failure with the
// text the user sees (DbError for the database engine's errors). Functions
// that take a Connection expect the caller to hold the `db` lock and take no
// lock of their own; the commands take it themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/access.h"
#include "audit/audit.h"
#include "records/records.h"
#include "records/requests.h"
#include "records/results.h"
#include "storage/storage.h"

namespace vestrel {

// ---------------------------------------------------------------------------
// Look-ups used by receipts and disbursements

// An active fund as its row holds it.
struct ActiveFund {
  std::int64_t id = 0;
  std::string name;
  std::string fund_scope;
};

// An active account as its row holds it.
struct ActiveAccount {
  std::int64_t id = 0;
  std::string name;
};

inline constexpr std::string_view kFundNotFoundOrInactiveText = "Fund was not found or is inactive.";
inline constexpr std::string_view kAccountNotFoundOrInactiveText = "Account was not found or is inactive.";

// The active fund whose stored name equals the trimmed `name` exactly (case
// included). Throws "Fund was not found or is inactive." for no row and for
// any database failure.
ActiveFund find_active_fund(Connection& connection, std::string_view name);

// The same for accounts: "Account was not found or is inactive.".
ActiveAccount find_active_account(Connection& connection, std::string_view name);

// ---------------------------------------------------------------------------
// Rules shared with other commands

// "custom" and "conference" (exact, after trimming) stay; anything else is "local".
std::string normalize_fund_scope(std::string_view scope);
// "Cash", "Savings", "Other", "External" (exact, after trimming) stay; anything else is "Checking".
std::string normalize_account_type(std::string_view account_type);
// "MM/DD/YYYY", "DD/MM/YYYY", "YYYY-MM-DD" (exact, after trimming) stay; anything else is "Auto".
std::string normalize_date_format(std::string_view date_format);

// Names are unique among all rows, archived ones included, with ASCII letter
// case ignored. `excluded_id` leaves one row (the one being edited) out.
// Throw "Another fund already uses this name." / "Another account already
// uses this name.".
void ensure_unique_fund_name(Connection& connection, std::string_view name, std::optional<std::int64_t> excluded_id);
void ensure_unique_account_name(Connection& connection, std::string_view name,
                                std::optional<std::int64_t> excluded_id);

// ---------------------------------------------------------------------------
// Loaders (every row, in name order with ASCII case ignored)

std::vector<Fund> load_funds(Connection& connection);
std::vector<Account> load_accounts(Connection& connection);
// Each donor with the sum of its posted donations of all years.
std::vector<Donor> load_donors(Connection& connection);
std::vector<Department> load_departments(Connection& connection);
// Row 1 of `church_profile`; "Query returned no rows" before first-run setup.
ChurchProfile load_church_profile(Connection& connection);

// ---------------------------------------------------------------------------
// Commands. Each changing command runs as one audited change, exports the
// journal (a failed export only logs a warning) and answers the refreshed list.

std::vector<Fund> list_funds(const std::string& session_token, DatabaseHandle& db, SessionStore& sessions);
std::vector<Fund> create_fund(const NewFundInput& input, const std::string& session_token, DatabaseHandle& db,
                              SessionStore& sessions, AuditJournalLock& journal);
std::vector<Fund> update_fund(const UpdateFundInput& input, const std::string& session_token, DatabaseHandle& db,
                              SessionStore& sessions, AuditJournalLock& journal);
std::vector<Fund> update_fund_scope(const UpdateFundScopeInput& input, const std::string& session_token,
                                    DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal);
// `fund_id` is the `id` of FundStatusInput.
std::vector<Fund> archive_fund(std::int64_t fund_id, const std::string& session_token, DatabaseHandle& db,
                               SessionStore& sessions, AuditJournalLock& journal);
std::vector<Fund> reactivate_fund(std::int64_t fund_id, const std::string& session_token, DatabaseHandle& db,
                                  SessionStore& sessions, AuditJournalLock& journal);

std::vector<Account> list_accounts(const std::string& session_token, DatabaseHandle& db, SessionStore& sessions);
std::vector<Account> create_account(const NewAccountInput& input, const std::string& session_token,
                                    DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal);
std::vector<Account> update_account(const UpdateAccountInput& input, const std::string& session_token,
                                    DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal);
// `account_id` is the `id` of AccountStatusInput.
std::vector<Account> archive_account(std::int64_t account_id, const std::string& session_token, DatabaseHandle& db,
                                     SessionStore& sessions, AuditJournalLock& journal);
std::vector<Account> reactivate_account(std::int64_t account_id, const std::string& session_token,
                                        DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal);

std::vector<Donor> list_donors(const std::string& session_token, DatabaseHandle& db, SessionStore& sessions);
std::vector<Donor> create_donor(const NewDonorInput& input, const std::string& session_token, DatabaseHandle& db,
                                SessionStore& sessions, AuditJournalLock& journal);

// Admin only; answers the profile as stored after the change.
ChurchProfile update_church_profile(const UpdateChurchProfileInput& input, const std::string& session_token,
                                    DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal);

// Admin only. Copies the chosen image into the `logos` folder of the
// application data folder as "church-logo-{unix seconds}.{ext}" and answers the
// copy's full path. `app_data_dir` is asked only once the path has passed its
// checks (it may throw Failure, e.g. "unknown path"). Writes no database row.
std::string save_church_logo(const std::string& source_path, const std::string& session_token,
                             const std::function<std::filesystem::path()>& app_data_dir, DatabaseHandle& db,
                             SessionStore& sessions);
std::string save_church_logo(const std::string& source_path, const std::string& session_token,
                             const std::filesystem::path& app_data_dir, DatabaseHandle& db, SessionStore& sessions);

// Refuses (a Failure with one sentence in the books' language) a `logos`
// folder that is a link to a folder lacking the logo the church profile
// names: the drive that holds the logos is away (its mount point stays,
// empty, or another drive is there), and a logo saved or a backup made now
// would split them from the books. Any other logos folder passes.
void require_logos_in_reach(Connection& connection, const std::filesystem::path& app_data_dir);

// ---------------------------------------------------------------------------
// First-run setup and sign-in

// The sign-in snapshot for the active user of exactly that (trimmed) name and
// the session just opened; `recovery_key` is left empty.
BootstrapPayload load_bootstrap_payload(Connection& connection, const std::string& username,
                                        const std::string& session_token);

// Command `is_configured`: whether the church profile row exists.
bool is_configured(DatabaseHandle& db);

// Command `create_initial_setup`: writes the profile, the first Admin and the
// first recovery key in one transaction, signs the Admin in and answers the
// snapshot carrying the recovery key. No audit row.
BootstrapPayload create_initial_setup(const InitialSetupInput& input, DatabaseHandle& db, SessionStore& sessions);

// Command `login`, with the lock-out after five failures per name; answers the
// snapshot. No audit row; exports journal events left pending, and logs
// kLoginSyncPendingWarning with the failure's text when that export fails.
inline constexpr std::string_view kLoginSyncPendingWarning =
    "Audit journal synchronization remains pending during login: ";
BootstrapPayload login(const LoginInput& input, DatabaseHandle& db, SessionStore& sessions,
                       LoginAttemptStore& attempts, AuditJournalLock& journal);

// The two commands as the command table answers them: the same snapshot,
// written under the database lock, its donor, donation and batch lists from
// the texts the donation-list cache has just written of them, so that
// those rows are written once for both.
records::Written<BootstrapPayload> create_initial_setup_written(const InitialSetupInput& input, DatabaseHandle& db,
                                                                SessionStore& sessions);
records::Written<BootstrapPayload> login_written(const LoginInput& input, DatabaseHandle& db, SessionStore& sessions,
                                                 LoginAttemptStore& attempts, AuditJournalLock& journal);

}  // namespace vestrel
