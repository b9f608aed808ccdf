// The 69 commands of the program, one row each: the exact name, the body, and
// the arguments in the order the wrapper reads them (which is also the order
// the body takes them). A static_assert in `command` checks each body against
// its row.
#include <string>
#include <vector>

#include "app/command_kit.h"
#include "access/access.h"
#include "app/frame.h"
#include "audit/audit.h"
#include "backup/backup.h"
#include "disbursements/disbursements.h"
#include "masterdata/masterdata.h"
#include "periods/periods.h"
#include "receipts/receipts.h"

namespace vestrel::app::commands {

namespace {

// Binds the command names to the backend functions that answer them and hands the rows out as one
// read-only list. A call that reaches a row's `run` has its payload parsed, its arguments read
// left to right, the body called with them and the result written as JSON; a Failure on the way
// becomes the answer's text instead. The rows hold no books or sessions: `db`, `sessions`,
// `auth_attempts`, `journal`, `app` and `window` are picked out of the `Call` each time, so the
// table can be built before there is any `State`.
constexpr TextArgument token = text("sessionToken");

using std::string;
using std::vector;

// The logo command asks the host for the data folder only once the chosen
// path has passed its checks.
string save_church_logo_from_host(const string& source_path, const string& session_token, Host& host,
                                  DatabaseHandle& db, SessionStore& sessions) {
  // `save_church_logo` takes a callable where the row can only supply a `Host&`, so this adapter
  // bridges the two and keeps the parameters in the row's order: path, token, `app`, `db`,
  // `sessions`. Calling `host.app_data_dir()` here and passing its result would let its "unknown
  // path" failure hide the error of a badly chosen file. The lambda holds `host` by reference,
  // which is sound while the call runs because the host belongs to the program around it and
  // outlives the command.
  return save_church_logo(source_path, session_token, [&host] { return host.app_data_dir(); }, db, sessions);
}

}  // namespace

// clang-format off
std::span<const Command> command_table() {
  // Built once, on the first call, and constant afterwards; the language makes that first
  // initialisation safe between threads. When changing a row, note what the compiler cannot catch:
  // the check compares types, not meanings. In `save_text_file`, swapping `text("path")` and
  // `text("contents")` still compiles, since both are strings, and would write the path into a
  // file named by the contents; the three optional audit texts can be mixed up the same way. The
  // `id_input` rows all hand over a plain integer, so a wrong record name there compiles too. The
  // result type must match the body's exactly, not merely convert. Names and keys are string
  // views, so they need text that lives as long as the table, as these literals do.
  static const vector<Command> table = {
      command<bool>("is_configured", is_configured, db),
      command<bool>("has_accepted_legal_terms", has_accepted_legal_terms, db),
      command<bool>("accept_legal_terms", accept_legal_terms, input<AcceptLegalTermsInput>("input"), db),
      command<void>("quit_app", quit_app, app),
      command<void>("print_current_window", print_current_window, window),
      command<records::Written<BootstrapPayload>>("create_initial_setup", create_initial_setup_written, input<InitialSetupInput>("input"), db, sessions),
      command<records::Written<BootstrapPayload>>("login", login_written, input<LoginInput>("input"), db, sessions, auth_attempts, journal),
      command<void>("logout", logout, token, sessions),
      command<ChurchProfile>("update_church_profile", update_church_profile, input<UpdateChurchProfileInput>("input"), token, db, sessions, journal),
      command<string>("change_password", change_password, input<ChangePasswordInput>("input"), token, db, sessions, journal),
      command<RecoveryKeyResult>("reset_password_with_recovery", reset_password_with_recovery, input<ResetPasswordWithRecoveryInput>("input"), db, auth_attempts, journal),
      command<RecoveryKeyResult>("rotate_password_recovery_key", rotate_password_recovery_key, token, db, sessions, journal),
      command<vector<User>>("list_users", list_users, token, db, sessions),
      command<vector<User>>("create_user", create_user, input<NewUserInput>("input"), token, db, sessions, journal),
      command<vector<User>>("deactivate_user", deactivate_user, id_input<DeactivateUserInput>("input"), token, db, sessions, journal),
      command<vector<User>>("reactivate_user", reactivate_user, id_input<ReactivateUserInput>("input"), token, db, sessions, journal),
      command<vector<User>>("update_user", update_user, input<UpdateUserInput>("input"), token, db, sessions, journal),
      command<vector<Donor>>("list_donors", list_donors, token, db, sessions),
      command<vector<Donor>>("create_donor", create_donor, input<NewDonorInput>("input"), token, db, sessions, journal),
      command<vector<Donation>>("list_donations", list_donations, token, db, sessions),
      command<vector<Expense>>("list_expenses", list_expenses, token, db, sessions),
      command<vector<InternalTransfer>>("list_internal_transfers", list_internal_transfers, token, db, sessions),
      command<vector<InternalTransfer>>("create_internal_transfer", create_internal_transfer, input<NewInternalTransferInput>("input"), token, db, sessions, journal),
      command<vector<InternalTransfer>>("update_internal_transfer", update_internal_transfer, input<UpdateInternalTransferInput>("input"), token, db, sessions, journal),
      command<vector<Expense>>("create_expense", create_expense, input<NewExpenseInput>("input"), token, db, sessions, journal),
      command<vector<Expense>>("update_expense", update_expense, input<UpdateExpenseInput>("input"), token, db, sessions, journal),
      command<vector<Expense>>("void_expense", void_expense, input<VoidExpenseInput>("input"), token, db, sessions, journal),
      command<records::Written<DonationLists>>("create_donation", create_donation_written, input<NewDonationInput>("input"), token, db, sessions, journal),
      command<records::Written<DonationLists>>("update_donation", update_donation_written, input<UpdateDonationInput>("input"), token, db, sessions, journal),
      command<records::Written<DonationLists>>("void_donation", void_donation_written, input<VoidDonationInput>("input"), token, db, sessions, journal),
      command<vector<WeeklyBatch>>("list_weekly_batches", list_weekly_batches, token, db, sessions),
      command<vector<WeeklyBatch>>("create_weekly_batch", create_weekly_batch, input<NewWeeklyBatchInput>("input"), token, db, sessions, journal),
      command<vector<WeeklyBatch>>("close_weekly_batch", close_weekly_batch, input<CloseWeeklyBatchInput>("input"), token, db, sessions, journal),
      command<vector<WeeklyBatch>>("reopen_weekly_batch", reopen_weekly_batch, input<ReopenWeeklyBatchInput>("input"), token, db, sessions, journal),
      command<ConferenceReport>("get_conference_report", get_conference_report, input<MonthlySummaryInput>("input"), token, db, sessions),
      command<vector<ConferenceRemittance>>("list_conference_remittances", list_conference_remittances, token, db, sessions),
      command<vector<ConferenceRemittance>>("create_conference_remittance", create_conference_remittance, input<NewConferenceRemittanceInput>("input"), token, db, sessions, journal),
      command<vector<ConferenceRemittanceBatch>>("list_conference_remittance_batches", list_conference_remittance_batches, token, db, sessions),
      command<RemittanceLists>("create_conference_remittance_batch", create_conference_remittance_batch, input<NewConferenceRemittanceBatchInput>("input"), token, db, sessions, journal),
      command<RemittanceLists>("void_conference_remittance_batch", void_conference_remittance_batch, input<VoidConferenceRemittanceBatchInput>("input"), token, db, sessions, journal),
      command<vector<MonthlyCloseStatus>>("list_monthly_close_statuses", list_monthly_close_statuses, token, db, sessions),
      command<MonthlySummary>("get_monthly_summary", get_monthly_summary, input<MonthlySummaryInput>("input"), token, db, sessions),
      command<AnnualSummary>("get_annual_summary", get_annual_summary, input<AnnualSummaryInput>("input"), token, db, sessions),
      command<AnnualSummary>("close_year", close_year, input<AnnualCloseInput>("input"), token, db, sessions, journal),
      command<AnnualSummary>("reopen_year", reopen_year, input<AnnualCloseInput>("input"), token, db, sessions, journal),
      command<vector<DonorStatement>>("get_annual_donor_statements", get_annual_donor_statements, input<AnnualStatementsInput>("input"), token, db, sessions),
      command<MonthlySummary>("close_month", close_month, input<MonthlyCloseInput>("input"), token, db, sessions, journal),
      command<MonthlySummary>("reopen_month", reopen_month, input<MonthlyCloseInput>("input"), token, db, sessions, journal),
      command<StorageLocations>("get_storage_locations", get_storage_locations, token, app, sessions),
      command<string>("create_local_backup", create_local_backup, text("destinationDir"), token, app, db, sessions, journal),
      command<string>("create_encrypted_backup", create_encrypted_backup, text("destinationDir"), input<BackupPasswordInput>("input"), token, app, db, sessions, journal),
      command<string>("restore_local_backup", restore_local_backup, text("backupDir"), token, app, db, sessions, journal),
      command<string>("restore_encrypted_backup", restore_encrypted_backup, text("backupFile"), input<BackupPasswordInput>("input"), token, app, db, sessions, journal),
      command<string>("save_church_logo", save_church_logo_from_host, text("sourcePath"), token, app, db, sessions),
      command<vector<AuditLog>>("list_audit_logs", list_audit_logs, token, db, sessions),
      command<JournalIntegrityReport>("verify_audit_journal_integrity", verify_audit_journal_integrity, token, db, sessions, journal),
      command<AuditJournalStatus>("get_audit_journal_status", get_audit_journal_status, token, db, sessions, journal),
      command<vector<Fund>>("list_funds", list_funds, token, db, sessions),
      command<vector<Fund>>("create_fund", create_fund, input<NewFundInput>("input"), token, db, sessions, journal),
      command<vector<Fund>>("update_fund", update_fund, input<UpdateFundInput>("input"), token, db, sessions, journal),
      command<vector<Fund>>("update_fund_scope", update_fund_scope, input<UpdateFundScopeInput>("input"), token, db, sessions, journal),
      command<vector<Fund>>("archive_fund", archive_fund, id_input<FundStatusInput>("input"), token, db, sessions, journal),
      command<vector<Fund>>("reactivate_fund", reactivate_fund, id_input<FundStatusInput>("input"), token, db, sessions, journal),
      command<void>("save_text_file", save_text_file, text("path"), text("contents"), token, optional_text("auditAction"), optional_text("auditEntityType"), optional_integer("auditEntityId"), optional_text("auditSummary"), app, db, sessions, journal),
      command<vector<Account>>("list_accounts", list_accounts, token, db, sessions),
      command<vector<Account>>("create_account", create_account, input<NewAccountInput>("input"), token, db, sessions, journal),
      command<vector<Account>>("update_account", update_account, input<UpdateAccountInput>("input"), token, db, sessions, journal),
      command<vector<Account>>("archive_account", archive_account, id_input<AccountStatusInput>("input"), token, db, sessions, journal),
      command<vector<Account>>("reactivate_account", reactivate_account, id_input<AccountStatusInput>("input"), token, db, sessions, journal),
  };
  // The vector converts to a span, a pointer and a length with no copy of the rows. That is sound
  // only because `table` is static: with an ordinary local the span would point at destroyed rows
  // as soon as this function returned. As the vector is const and never grows, the address of a
  // row stays good too, so a `const Command*` taken from the span can be kept across calls. Later
  // calls return the same rows without building anything.
  return table;
}
// clang-format on

}  // namespace vestrel::app::commands
