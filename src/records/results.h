// The result records: what commands answer with. Members stand in the order
// in which their keys are written; every member is always written (an absent
// optional value as null, an empty list as an empty array). Money is in
// signed 64-bit cents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/member_groups.h"

namespace vestrel {

// --- access, master data, audit and backup

struct ChurchProfile {
  VESTREL_CHURCH_PROFILE_MEMBERS
};

struct SessionUser {
  std::string full_name;
  std::string username;
  std::string role;
};

struct User {
  std::int64_t id = 0;
  std::string full_name;
  std::string username;
  std::string role;
  bool is_active = false;
  std::string created_at;
};

struct Fund {
  std::int64_t id = 0;
  std::string name;
  std::string description;
  bool is_default = false;
  std::string fund_scope;
  std::string status;
};

struct Donor {
  std::int64_t id = 0;
  VESTREL_DONOR_CONTACT_MEMBERS
  std::int64_t year_total_cents = 0;
  std::string status;
};

// `status` comes before `description` here, unlike in Fund and Department.
struct Account {
  std::int64_t id = 0;
  std::string name;
  std::string account_type;
  std::int64_t opening_balance_cents = 0;
  std::string status;
  std::string description;
};

struct Department {
  std::int64_t id = 0;
  std::string name;
  std::string description;
  std::string status;
};

struct AuditLog {
  std::int64_t id = 0;
  std::string action;
  std::string entity_type;
  std::int64_t entity_id = 0;
  std::string summary;
  std::string before_json;
  std::string after_json;
  std::string created_at;
};

// The four counters are unsigned; every other integer of the results is signed.
struct JournalIntegrityReport {
  bool is_valid = false;
  std::uint64_t total_entries = 0;
  std::uint64_t last_sequence = 0;
  std::string last_hash;
  std::uint64_t state_sequence = 0;
  std::string state_last_hash;
  std::uint64_t checked_at_unix = 0;
  std::vector<std::string> problems;
};

// Whether the latest export could write to the audit journal, and if not,
// why, in the books' language ("" when it could).
struct AuditJournalStatus {
  bool reachable = true;
  std::string message;
};

struct RecoveryKeyResult {
  std::string message;
  std::string recovery_key;
};

struct StorageLocations {
  std::string app_data_dir;
  std::string database_path;
  std::string logos_dir;
  std::string audit_journal_dir;
};

// --- transactions, closes and reports

struct Donation {
  std::int64_t id = 0;
  std::string date;
  std::int64_t donor_id = 0;
  std::optional<std::int64_t> weekly_batch_id;
  std::string donor;
  VESTREL_POSTING_MEMBERS
  std::string reference;
};

struct Expense {
  std::int64_t id = 0;
  std::string date;
  std::string payee;
  VESTREL_POSTING_MEMBERS
  std::string category;
  std::string reference;
  std::string notes;
};

struct InternalTransfer {
  std::int64_t id = 0;
  std::string date;
  std::string from_fund;
  std::optional<std::int64_t> from_fund_id;
  std::string to_fund;
  std::optional<std::int64_t> to_fund_id;
  std::string from_account;
  std::optional<std::int64_t> from_account_id;
  std::string to_account;
  std::optional<std::int64_t> to_account_id;
  std::int64_t amount_cents = 0;
  std::string reference;
  std::string notes;
};

struct ConferenceRemittance {
  std::int64_t id = 0;
  std::string date;
  VESTREL_POSTING_MEMBERS
  std::string recipient;
  std::string reference;
  std::string notes;
  std::string status;
};

struct ConferenceRemittanceBatch {
  std::int64_t id = 0;
  std::string date;
  std::string account;
  std::optional<std::int64_t> account_id;
  std::int64_t total_cents = 0;
  std::string recipient;
  std::string reference;
  std::string notes;
  std::string status;
  std::vector<ConferenceRemittance> lines;
};

struct WeeklyBatch {
  std::int64_t id = 0;
  VESTREL_WEEKLY_BATCH_HEADING_MEMBERS
  std::string status;
  std::string notes;
  std::int64_t total_cents = 0;
  std::int64_t counted_total_cents = 0;
  std::int64_t difference_cents = 0;
  std::string closed_at;
  std::string close_notes;
};

struct MonthlyCloseStatus {
  std::int64_t year = 0;
  std::int64_t month = 0;
  std::string status;
};

struct SummaryTotal {
  std::optional<std::int64_t> id;
  std::string name;
  std::int64_t total_cents = 0;
};

struct NamedBalance {
  std::string name;
  std::int64_t balance_cents = 0;
};

struct MonthlySummary {
  std::int64_t year = 0;
  std::int64_t month = 0;
  std::int64_t total_income_cents = 0;
  std::int64_t total_expense_cents = 0;
  std::int64_t net_cents = 0;
  std::string close_status;
  std::string close_notes;
  std::string closed_at;
  std::vector<SummaryTotal> by_fund;
  std::vector<SummaryTotal> by_account;
  std::string board_summary;
};

struct AnnualSummary {
  std::int64_t year = 0;
  std::int64_t total_income_cents = 0;
  std::int64_t total_expense_cents = 0;
  std::int64_t net_cents = 0;
  std::string close_status;
  std::string close_notes;
  std::string closed_at;
  std::vector<SummaryTotal> by_fund;
  std::vector<SummaryTotal> by_account;
  std::vector<SummaryTotal> by_month;
  std::string board_summary;
  std::vector<std::int64_t> unclosed_months;
  std::vector<NamedBalance> negative_funds;
  std::vector<NamedBalance> negative_accounts;
};

struct ConferenceReport {
  std::int64_t year = 0;
  std::int64_t month = 0;
  std::int64_t total_cents = 0;
  std::vector<SummaryTotal> by_fund;
  std::string summary;
};

struct DonorStatementLine {
  std::string date;
  std::string fund;
  std::int64_t amount_cents = 0;
  std::string reference;
};

struct DonorStatement {
  std::int64_t donor_id = 0;
  std::string donor_name;
  std::string donor_email;
  std::string donor_phone;
  std::string language;
  std::int64_t year = 0;
  std::int64_t total_cents = 0;
  std::vector<DonorStatementLine> donations;
};

// The two list tuples: written as a JSON array of arrays, without keys, in
// member order.
struct DonationLists {
  std::vector<Donor> donors;
  std::vector<Donation> donations;
  std::vector<WeeklyBatch> weekly_batches;
};

struct RemittanceLists {
  std::vector<ConferenceRemittance> remittances;
  std::vector<ConferenceRemittanceBatch> batches;
};

// The sign-in snapshot: everything the front-end holds after sign-in.
struct BootstrapPayload {
  ChurchProfile church_profile;
  SessionUser user;
  std::string session_token;
  std::optional<std::string> recovery_key;
  std::vector<Donor> donors;
  std::vector<Donation> donations;
  std::vector<Expense> expenses;
  std::vector<InternalTransfer> internal_transfers;
  std::vector<ConferenceRemittance> conference_remittances;
  std::vector<ConferenceRemittanceBatch> conference_remittance_batches;
  std::vector<Fund> funds;
  std::vector<Account> accounts;
  std::vector<WeeklyBatch> weekly_batches;
  std::vector<Department> departments;
};

}  // namespace vestrel

// Every result record (the list tuples included), for code that must name
// them all.
#define VESTREL_RESULT_RECORDS(X)                                                                  \
  X(ChurchProfile) X(SessionUser) X(User) X(Fund) X(Donor) X(Account) X(Department) X(AuditLog)   \
  X(JournalIntegrityReport) X(AuditJournalStatus) X(RecoveryKeyResult) X(StorageLocations)        \
  X(Donation) X(Expense) X(InternalTransfer) X(ConferenceRemittance) X(ConferenceRemittanceBatch) \
  X(WeeklyBatch)                                                                                  \
  X(MonthlyCloseStatus) X(SummaryTotal) X(NamedBalance) X(MonthlySummary) X(AnnualSummary)        \
  X(ConferenceReport) X(DonorStatementLine) X(DonorStatement) X(DonationLists) X(RemittanceLists) \
  X(BootstrapPayload)
