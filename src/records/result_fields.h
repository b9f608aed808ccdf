// Internal to the records folder: the descriptions of the result records,
// shared by the writer of answers and the reader of list rows.
#pragma once

#include "records/fields.h"
#include "records/results.h"

namespace vestrel::records::detail {

// Lists each result struct's members in declaration order, and that one order serves two
// directions: append_json writes keys in it, and read_row takes query columns in it for the
// records in VESTREL_ROW_RECORDS. Moving a field of such a record therefore means changing its
// queries too; Account expects status before description, and as both are text columns, a swap
// would pass the type check and fill the wrong members. List members take no column, so a
// ConferenceRemittanceBatch row has nine columns and its lines are filled by the caller. The two
// TUPLE descriptions write no keys: an empty DonationLists becomes [[],[],[]].
VESTREL_DESCRIBE(ChurchProfile, VESTREL_CHURCH_PROFILE_FIELDS)
VESTREL_DESCRIBE(SessionUser, FIELD(full_name), FIELD(username), FIELD(role))
VESTREL_DESCRIBE(User, FIELD(id), FIELD(full_name), FIELD(username), FIELD(role), FIELD(is_active), FIELD(created_at))
VESTREL_DESCRIBE(Fund, FIELD(id), FIELD(name), FIELD(description), FIELD(is_default), FIELD(fund_scope), FIELD(status))
VESTREL_DESCRIBE(Donor, FIELD(id), VESTREL_DONOR_CONTACT_FIELDS, FIELD(year_total_cents), FIELD(status))
VESTREL_DESCRIBE(Account, FIELD(id), FIELD(name), FIELD(account_type), FIELD(opening_balance_cents), FIELD(status),
                 FIELD(description))
VESTREL_DESCRIBE(Department, FIELD(id), FIELD(name), FIELD(description), FIELD(status))
VESTREL_DESCRIBE(AuditLog, FIELD(id), FIELD(action), FIELD(entity_type), FIELD(entity_id), FIELD(summary),
                 FIELD(before_json), FIELD(after_json), FIELD(created_at))
VESTREL_DESCRIBE(JournalIntegrityReport, FIELD(is_valid), FIELD(total_entries), FIELD(last_sequence), FIELD(last_hash),
                 FIELD(state_sequence), FIELD(state_last_hash), FIELD(checked_at_unix), FIELD(problems))
VESTREL_DESCRIBE(AuditJournalStatus, FIELD(reachable), FIELD(message))
VESTREL_DESCRIBE(RecoveryKeyResult, FIELD(message), FIELD(recovery_key))
VESTREL_DESCRIBE(StorageLocations, FIELD(app_data_dir), FIELD(database_path), FIELD(logos_dir), FIELD(audit_journal_dir))
VESTREL_DESCRIBE(Donation, FIELD(id), FIELD(date), FIELD(donor_id), FIELD(weekly_batch_id), FIELD(donor),
                 VESTREL_POSTING_FIELDS, FIELD(reference))
VESTREL_DESCRIBE(Expense, FIELD(id), FIELD(date), FIELD(payee), VESTREL_POSTING_FIELDS, FIELD(category),
                 FIELD(reference), FIELD(notes))
VESTREL_DESCRIBE(InternalTransfer, FIELD(id), FIELD(date), FIELD(from_fund), FIELD(from_fund_id), FIELD(to_fund),
                 FIELD(to_fund_id), FIELD(from_account), FIELD(from_account_id), FIELD(to_account),
                 FIELD(to_account_id), FIELD(amount_cents), FIELD(reference), FIELD(notes))
VESTREL_DESCRIBE(ConferenceRemittance, FIELD(id), FIELD(date), VESTREL_POSTING_FIELDS, FIELD(recipient),
                 FIELD(reference), FIELD(notes), FIELD(status))
VESTREL_DESCRIBE(ConferenceRemittanceBatch, FIELD(id), FIELD(date), FIELD(account), FIELD(account_id),
                 FIELD(total_cents), FIELD(recipient), FIELD(reference), FIELD(notes), FIELD(status), FIELD(lines))
VESTREL_DESCRIBE(WeeklyBatch, FIELD(id), VESTREL_WEEKLY_BATCH_HEADING_FIELDS, FIELD(status), FIELD(notes),
                 FIELD(total_cents), FIELD(counted_total_cents), FIELD(difference_cents), FIELD(closed_at),
                 FIELD(close_notes))
VESTREL_DESCRIBE(MonthlyCloseStatus, FIELD(year), FIELD(month), FIELD(status))
VESTREL_DESCRIBE(SummaryTotal, FIELD(id), FIELD(name), FIELD(total_cents))
VESTREL_DESCRIBE(NamedBalance, FIELD(name), FIELD(balance_cents))
VESTREL_DESCRIBE(MonthlySummary, FIELD(year), FIELD(month), FIELD(total_income_cents), FIELD(total_expense_cents),
                 FIELD(net_cents), FIELD(close_status), FIELD(close_notes), FIELD(closed_at), FIELD(by_fund),
                 FIELD(by_account), FIELD(board_summary))
VESTREL_DESCRIBE(AnnualSummary, FIELD(year), FIELD(total_income_cents), FIELD(total_expense_cents), FIELD(net_cents),
                 FIELD(close_status), FIELD(close_notes), FIELD(closed_at), FIELD(by_fund), FIELD(by_account),
                 FIELD(by_month), FIELD(board_summary), FIELD(unclosed_months), FIELD(negative_funds),
                 FIELD(negative_accounts))
VESTREL_DESCRIBE(ConferenceReport, FIELD(year), FIELD(month), FIELD(total_cents), FIELD(by_fund), FIELD(summary))
VESTREL_DESCRIBE(DonorStatementLine, FIELD(date), FIELD(fund), FIELD(amount_cents), FIELD(reference))
VESTREL_DESCRIBE(DonorStatement, FIELD(donor_id), FIELD(donor_name), FIELD(donor_email), FIELD(donor_phone),
                 FIELD(language), FIELD(year), FIELD(total_cents), FIELD(donations))
VESTREL_DESCRIBE_TUPLE(DonationLists, FIELD(donors), FIELD(donations), FIELD(weekly_batches))
VESTREL_DESCRIBE_TUPLE(RemittanceLists, FIELD(remittances), FIELD(batches))
VESTREL_DESCRIBE(BootstrapPayload, FIELD(church_profile), FIELD(user), FIELD(session_token), FIELD(recovery_key),
                 FIELD(donors), FIELD(donations), FIELD(expenses), FIELD(internal_transfers),
                 FIELD(conference_remittances), FIELD(conference_remittance_batches), FIELD(funds), FIELD(accounts),
                 FIELD(weekly_batches), FIELD(departments))

}  // namespace vestrel::records::detail
