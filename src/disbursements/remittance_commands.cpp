// Conference remittances: a single remittance, and the remittance batch that
// pays the conference from one account split over several conference funds,
// created and voided as a whole in one plain transaction.
#include <map>
#include <nlohmann/json.hpp>

#include "audit/audit.h"
#include "disbursements/disbursements.h"
#include "periods/periods.h"

namespace vestrel {
namespace {

constexpr std::string_view kAmountRequiredText = "Amount must be greater than zero.";
constexpr std::string_view kDateRequiredText = "Remittance date is required.";
constexpr std::string_view kAccountRequiredText = "Choose the account used for this remittance.";
constexpr std::string_view kRecipientRequiredText = "Recipient is required.";
constexpr std::string_view kTotalRequiredText = "Total remittance amount must be greater than zero.";
constexpr std::string_view kBatchNotFoundText = "Conference remittance was not found or is not editable.";

// Gives an unknown or inactive account the same wording in the single and the batch command. Only
// Failure is translated; the account itself is returned as find_active_account found it.
ActiveAccount find_remittance_account(Connection& connection, const std::string& name) {
  try {
    return find_active_account(connection, name);
  } catch (const Failure&) {
    throw Failure(std::string(kRemittanceAccountErrorText));
  }
}

// BEGIN DEFERRED ... COMMIT; anything that fails on the way, the commit
// included, is rolled back (a failing rollback is ignored) and goes on.
//
// Why not the audited savepoint: a batch is many rows that must stand or fall
// together, written at the top of a command and never inside another change,
// so it needs no nesting, only all or nothing. A plain transaction gives that
// directly, and a failed COMMIT is undone by one ROLLBACK that ends the
// transaction outright, where a savepoint must be rolled back to and then
// still released. The rows, the one audit row and the outbox event are those
// an audited change would write, so the books cannot tell the two apart.
void in_plain_transaction(Connection& connection, const std::function<void()>& body) {
  // Stands outside the try: if BEGIN itself fails, this function has opened nothing, and a
  // ROLLBACK could end a transaction that belongs to someone else.
  connection.exec("BEGIN DEFERRED");
  try {
    body();
    connection.exec("COMMIT");
  } catch (...) {
    // SQLite ends the transaction by itself on some errors, and ROLLBACK then fails because none
    // is active. That second error is dropped here so that the `throw;` below still passes on the
    // first one.
    try {
      connection.exec("ROLLBACK");
    } catch (...) {
      // The first failure is the one reported.
    }
    throw;
  }
}

// Loads both lists in one step for reload_after_commit, which takes a single loader. A batch
// change touches both: its lines appear among the remittances as well as inside the batch.
RemittanceLists load_remittance_lists(Connection& connection) {
  RemittanceLists lists;
  lists.remittances = load_conference_remittances(connection);
  lists.batches = load_remittance_batches(connection);
  return lists;
}

// A batch line that passed its checks.
struct AcceptedLine {
  // The looked-up fund supplies the name and id for the row, while `fund_text` keeps what was
  // asked for. The two are held side by side because the snapshot and the INSERT use different
  // ones.
  ActiveFund fund;
  std::int64_t amount_cents = 0;
  std::string fund_text;  // trimmed request text, for the audit snapshot
  std::string notes;
};

// Carries the whole fund beside its sum because ensure_fund_balance takes the fund, not just the
// id that keys the map.
struct FundSum {
  ActiveFund fund;
  std::int64_t sum_cents = 0;
};

}  // namespace

// The scope is compared exactly, so another spelling or letter case is refused. The two refusals
// have different texts: the single remittance lets both through, while the batch replaces either
// with one that names the fund.
ActiveFund ensure_conference_fund(Connection& connection, std::string_view name) {
  ActiveFund fund = find_active_fund(connection, name);
  if (fund.fund_scope != "conference") throw Failure("The selected fund is not an active conference fund.");
  return fund;
}

// ---------------------------------------------------------------------------
// Single remittance

std::vector<ConferenceRemittance> create_conference_remittance(const NewConferenceRemittanceInput& input,
                                                               const std::string& session_token, DatabaseHandle& db,
                                                               SessionStore& sessions, AuditJournalLock& journal) {
  require_admin_or_treasurer(session_token, sessions);
  // The role, the amount and the required texts are settled before the lock. Each text is tested
  // after trimming, so a field of blanks counts as missing.
  if (input.amount_cents < 1) throw Failure(std::string(kAmountRequiredText));
  const std::string date = trim_text(input.date);
  const std::string fund_name = trim_text(input.fund);
  const std::string account_name = trim_text(input.account);
  const std::string recipient = trim_text(input.recipient);
  if (date.empty()) throw Failure(std::string(kDateRequiredText));
  if (fund_name.empty()) throw Failure("Choose a conference fund.");
  if (account_name.empty()) throw Failure(std::string(kAccountRequiredText));
  if (recipient.empty()) throw Failure(std::string(kRecipientRequiredText));
  const std::string reference = trim_text(input.reference);
  const std::string notes = trim_text(input.notes);

  auto connection = db.lock();
  ensure_new_date_open(*connection, date);
  // The order of these checks decides which refusal the user sees when several apply: period,
  // fund, account, then the fund's balance and the account's balance. None of them writes, so a
  // refusal leaves the books as they were.
  const ActiveFund fund = ensure_conference_fund(*connection, fund_name);
  const ActiveAccount account = find_remittance_account(*connection, account_name);
  ensure_fund_balance(*connection, fund, date, input.amount_cents);
  ensure_account_balance(*connection, account, date, input.amount_cents);
  run_audited_change(*connection, journal, [&] {
    // No batch_id is given, which is what sets a single remittance apart from a batch line in the
    // same table.
    connection->execute(
        "INSERT INTO conference_remittances (remittance_date, fund, fund_id, account, account_id, amount_cents, "
        "recipient, reference, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        date, fund.name, fund.id, account.name, account.id, input.amount_cents, recipient, reference, notes);
    AuditRecord change;
    change.action = "create";
    change.entity_type = "conference_remittance";
    // Taken before the audit row is written, since that insert would change the last row id.
    change.entity_id = connection->last_insert_rowid();
    change.summary = "Conference remittance created: " + fund_name + " to " + recipient;
    change.after_json = audit_snapshot({{"account", account_name},
                                        {"amountCents", input.amount_cents},
                                        {"date", date},
                                        {"fund", fund_name},
                                        {"notes", notes},
                                        {"recipient", recipient},
                                        {"reference", reference}});
    return change;
  });
  return reload_after_commit(*connection, load_conference_remittances);
}

// ---------------------------------------------------------------------------
// Remittance batch

RemittanceLists create_conference_remittance_batch(const NewConferenceRemittanceBatchInput& input,
                                                   const std::string& session_token, DatabaseHandle& db,
                                                   SessionStore& sessions, AuditJournalLock& journal) {
  require_admin_or_treasurer(session_token, sessions);
  const std::string date = trim_text(input.date);
  const std::string account_name = trim_text(input.account);
  const std::string recipient = trim_text(input.recipient);
  if (date.empty()) throw Failure(std::string(kDateRequiredText));
  if (account_name.empty()) throw Failure(std::string(kAccountRequiredText));
  if (recipient.empty()) throw Failure(std::string(kRecipientRequiredText));
  // Refused here because an empty batch would pass the loop below untouched and reach the total
  // check with 0, where the message would be less exact.
  if (input.lines.empty()) throw Failure("At least one remittance line is required.");
  const std::string reference = trim_text(input.reference);
  const std::string notes = trim_text(input.notes);

  auto connection = db.lock();
  ensure_new_date_open(*connection, date);
  const ActiveAccount account = find_remittance_account(*connection, account_name);

  std::vector<AcceptedLine> lines;
  // Lines may name the same fund more than once, so they are summed before the check. Example:
  // lines of 300 and 400 from a fund that holds 500 each fit alone, but their sum of 700 does not.
  std::map<std::int64_t, FundSum> fund_sums;  // one balance check per fund, in fund id order
  std::int64_t total = 0;
  bool overflowed = false;
  for (const NewConferenceRemittanceBatchLineInput& line : input.lines) {
    const std::string fund_text = trim_text(line.fund);
    if (fund_text.empty()) throw Failure("Each remittance line must choose a conference fund.");
    if (line.amount_cents < 1) throw Failure("Each remittance line amount must be greater than zero.");
    ActiveFund fund;
    // The refusal is reworded with the fund's name, because a batch has several lines and the user
    // must see which one is meant.
    try {
      fund = ensure_conference_fund(*connection, fund_text);
    } catch (const Failure&) {
      throw Failure("The fund '" + fund_text + "' is not an active conference fund.");
    }
    // Amounts are positive, so a fund's sum cannot leave the range unless the
    // total does; both are tracked so neither ever wraps.
    overflowed = overflowed || __builtin_add_overflow(total, line.amount_cents, &total);
    // The first line of a fund creates its entry at 0; a later line finds that entry and leaves it
    // in place. Either way the amount is added in the next step, so lines of 300 and 400 give 700.
    auto [entry, inserted] = fund_sums.try_emplace(fund.id, FundSum{fund, 0});
    overflowed = overflowed || __builtin_add_overflow(entry->second.sum_cents, line.amount_cents, &entry->second.sum_cents);
    // Comes last in the loop because it moves `fund` away, and the map entry above still needs its
    // id and a copy of it.
    lines.push_back(AcceptedLine{std::move(fund), line.amount_cents, fund_text, trim_text(line.notes)});
  }
  // Empty batches and amounts below 1 were refused earlier, so this catches a total beyond 64
  // bits. The loop does not stop at the overflow, so a bad fund or amount on a later line is
  // reported first.
  if (overflowed || total < 1) throw Failure(std::string(kTotalRequiredText));
  // Funds are checked in id order, not line order, so with several shortfalls the lowest fund id
  // is the one reported. The account is then checked once against the whole total, since it pays
  // for all lines.
  for (const auto& [fund_id, entry] : fund_sums) ensure_fund_balance(*connection, entry.fund, date, entry.sum_cents);
  ensure_account_balance(*connection, account, date, total);

  nlohmann::json line_snapshots = nlohmann::json::array();
  for (const AcceptedLine& line : lines) {
    line_snapshots.push_back({{"amountCents", line.amount_cents}, {"fund", line.fund_text}, {"notes", line.notes}});
  }
  const std::string after_json = audit_snapshot({{"account", account_name},
                                                 {"date", date},
                                                 {"lines", line_snapshots},
                                                 {"notes", notes},
                                                 {"recipient", recipient},
                                                 {"reference", reference},
                                                 {"totalCents", total}});
  const std::string summary =
      "Conference remittance batch created: " + std::to_string(total) + " to " + recipient;
  // The batch has no id yet, so the event starts with 0. The transaction below fills in the real
  // id before the event is stored, which is why `event` is not const.
  AuditJournalEvent event = new_audit_journal_event("create", "conference_remittance_batch", 0, summary, "", after_json);

  in_plain_transaction(*connection, [&] {
    connection->execute(
        "INSERT INTO conference_remittance_batches (remittance_date, account, account_id, total_cents, recipient, "
        "reference, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        date, account.name, account.id, total, recipient, reference, notes);
    // Must be read before the lines are inserted, as each of those inserts replaces the last row
    // id.
    const std::int64_t batch_id = connection->last_insert_rowid();
    for (const AcceptedLine& line : lines) {
      // Each line repeats the batch's date, account, recipient and reference, so it can be listed
      // as a remittance without its batch. Only the fund, the amount and the notes are its own.
      connection->execute(
          "INSERT INTO conference_remittances (batch_id, remittance_date, fund, fund_id, account, account_id, "
          "amount_cents, recipient, reference, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
          batch_id, date, line.fund.name, line.fund.id, account.name, account.id, line.amount_cents, recipient,
          reference, line.notes);
    }
    // The audit row and the outbox event share the transaction with the batch, so a failure in
    // either also takes back the batch and its lines.
    insert_audit_log(*connection, "create", "conference_remittance_batch", batch_id, summary, "", after_json);
    event.entity_id = batch_id;
    insert_journal_outbox(*connection, event);
  });
  // Runs after the commit, when the batch already stands. A failed export is logged as a warning
  // and does not turn a stored batch into an error.
  sync_audit_journal_or_warn(*connection, journal, kRemittanceCreatedSyncWarning);
  return reload_after_commit(*connection, load_remittance_lists);
}

RemittanceLists void_conference_remittance_batch(const VoidConferenceRemittanceBatchInput& input,
                                                 const std::string& session_token, DatabaseHandle& db,
                                                 SessionStore& sessions, AuditJournalLock& journal) {
  require_admin_or_treasurer(session_token, sessions);
  const std::string reason = trim_text(input.reason);
  if (reason.empty()) throw Failure("Void reason is required.");

  auto connection = db.lock();
  nlohmann::json before;
  try {
    before = connection->query_one(
        "SELECT remittance_date, account, total_cents, recipient, reference, notes, status "
        "FROM conference_remittance_batches WHERE id = ?1 AND status = 'posted'",
        [&](const Statement& row) {
          // The keys are sorted but the columns are not: the account is column 1 and the date
          // column 0. The id and the status are included so the snapshot shows which batch it was
          // and that it was still posted.
          return nlohmann::json{{"account", row.text(1)},   {"date", row.text(0)},      {"id", input.id},
                                {"notes", row.text(5)},     {"recipient", row.text(3)}, {"reference", row.text(4)},
                                {"status", row.text(6)},    {"totalCents", row.integer(2)}};
        },
        input.id);
  } catch (const Failure&) {
    throw Failure(std::string(kBatchNotFoundText));
  }
  // Uses the stored date, because the void changes the figures of that period. No balance is
  // checked, as a void only returns money.
  ensure_period_open(*connection, before["date"].get<std::string>());
  nlohmann::json lines = nlohmann::json::array();
  for (nlohmann::json& line : connection->query(
           "SELECT id, fund, amount_cents, notes FROM conference_remittances WHERE batch_id = ?1 AND status = 'posted' "
           "ORDER BY id ASC",
           [](const Statement& row) {
             return nlohmann::json{{"amountCents", row.integer(2)},
                                   {"fund", row.text(1)},
                                   {"id", row.integer(0)},
                                   {"notes", row.text(3)}};
           },
           input.id)) {
    lines.push_back(std::move(line));
  }
  // Counted before `lines` is moved into `before`, after which its size could no longer be relied
  // on. The void below compares its own count with this one.
  const auto line_count = static_cast<int>(lines.size());
  before["lines"] = std::move(lines);
  const std::string before_json = audit_snapshot(before);
  const std::string after_json = audit_snapshot({{"id", input.id}, {"status", "voided"}, {"voidReason", reason}});
  const std::string summary = "Conference remittance batch voided: " + reason;
  const AuditJournalEvent event =
      new_audit_journal_event("void", "conference_remittance_batch", input.id, summary, before_json, after_json);

  in_plain_transaction(*connection, [&] {
    // The reads above ran before the transaction began, so the status is tested again as part of
    // the UPDATE. Any count but 1 means the batch is no longer posted, and the throw rolls
    // everything back.
    if (connection->execute("UPDATE conference_remittance_batches SET status = 'voided', void_reason = ?1, "
                            "updated_at = CURRENT_TIMESTAMP WHERE id = ?2 AND status = 'posted'",
                            reason, input.id) != 1) {
      throw Failure("Conference remittance changed while it was being voided.");
    }
    // The number of voided lines must equal the number in the snapshot. If three lines were read
    // and only two are updated, the throw also undoes the batch's own void, so the audit record
    // never describes lines other than those voided.
    if (connection->execute("UPDATE conference_remittances SET status = 'voided', void_reason = ?1, "
                            "updated_at = CURRENT_TIMESTAMP WHERE batch_id = ?2 AND status = 'posted'",
                            reason, input.id) != line_count) {
      throw Failure("Conference remittance lines changed while they were being voided.");
    }
    insert_audit_log(*connection, "void", "conference_remittance_batch", input.id, summary, before_json, after_json);
    insert_journal_outbox(*connection, event);
  });
  sync_audit_journal_or_warn(*connection, journal, kRemittanceVoidSyncWarning);
  return reload_after_commit(*connection, load_remittance_lists);
}

}  // namespace vestrel
