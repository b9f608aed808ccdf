// Internal transfers: money moved on one date from a source fund in a source
// account to a destination fund in a destination account. Transfers are
// corrected, never voided; only the source side must hold the money.
#include <nlohmann/json.hpp>

#include "audit/audit.h"
#include "disbursements/disbursements.h"
#include "periods/periods.h"

namespace vestrel {
namespace {

// Shared by the read before an edit and by the row count after it, so a transfer that cannot be
// edited gives the same answer at either point.
constexpr std::string_view kNotEditableText = "Internal transfer was not found or is not editable.";

// Runs the step and hands its result straight back. A Failure from it is swapped for one carrying
// the given text, and its own words are lost; exceptions of unrelated types pass through
// unchanged. Wrap one look-up at a time, or the text may name the wrong cause.
template <class Step>
auto replacing_failure(std::string_view text, Step&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const Failure&) {
    throw Failure(std::string(text));
  }
}

// The trimmed request of a create or a correction.
struct TransferValues {
  // Every text here is already trimmed. The date, funds and accounts are filled once check_fields
  // has returned, while the reference and notes may be empty.
  std::string date, from_fund, to_fund, from_account, to_account, reference, notes;
  // Whole cents, at least 1 after check_fields.
  std::int64_t amount_cents = 0;
};

// A template because the create and the update input are separate types that share these field
// names. It uses no database, so both commands call it before taking the lock, and a caller
// without the role is turned away before any field is looked at.
template <class Input>
TransferValues check_fields(const Input& input, const std::string& session_token, SessionStore& sessions) {
  require_admin_or_treasurer(session_token, sessions);
  // Zero and negative amounts stop here, so 1 cent is the smallest transfer. A negative amount
  // would otherwise move money from the destination to the source, whose side is the only one
  // checked for funds.
  if (input.amount_cents < 1) throw Failure("Amount must be greater than zero.");
  // The values are matched to the members by position. The first seven are all strings, so a
  // swapped pair would still compile and would reverse the transfer or mix funds with accounts.
  TransferValues values{trim_text(input.date),         trim_text(input.from_fund), trim_text(input.to_fund),
                        trim_text(input.from_account), trim_text(input.to_account), trim_text(input.reference),
                        trim_text(input.notes),        input.amount_cents};
  if (values.date.empty()) throw Failure("Transfer date is required.");
  if (values.from_fund.empty() || values.to_fund.empty() || values.from_account.empty() ||
      values.to_account.empty()) {
    throw Failure("Choose the source and destination fund/account.");
  }
  // Two funds in one account, or one fund between two accounts, is a real
  // transfer; only both sides equal is refused.
  if (values.from_fund == values.to_fund && values.from_account == values.to_account) {
    throw Failure("Source and destination cannot be the same.");
  }
  return values;
}

// Takes loose values instead of a struct because the stored row and the new request have different
// types. Building both snapshots here gives them the same keys, so before and after can be
// compared field by field. The neighbouring text parameters are easy to swap without a compile
// error.
std::string transfer_audit_json(std::string_view date, std::string_view from_fund, std::string_view to_fund,
                                std::string_view from_account, std::string_view to_account, std::int64_t amount_cents,
                                std::string_view reference, std::string_view notes) {
  // The JSON library turns a list of pairs that each start with a string into an object, not an
  // array.
  return audit_snapshot({{"amountCents", amount_cents},
                         {"date", date},
                         {"fromAccount", from_account},
                         {"fromFund", from_fund},
                         {"notes", notes},
                         {"reference", reference},
                         {"toAccount", to_account},
                         {"toFund", to_fund}});
}

std::string snapshot_of(const TransferValues& v) {
  return transfer_audit_json(v.date, v.from_fund, v.to_fund, v.from_account, v.to_account, v.amount_cents,
                             v.reference, v.notes);
}

// The look-up results for both ends. The INSERT and UPDATE take the name and the id of each fund
// and account from here, so the two columns come from the same row.
struct Sides {
  ActiveFund from_fund, to_fund;
  ActiveAccount from_account, to_account;
};

// The four look-ups (source fund, destination fund, source account,
// destination account), then the source fund and source account balances.
Sides look_up_and_check_balances(Connection& connection, const TransferValues& values,
                                 std::optional<std::int64_t> excluded) {
  Sides sides;
  // Each look-up has its own wrapper because the same function serves source and destination, and
  // its Failure cannot say which side was wrong. The first look-up that fails decides the message.
  sides.from_fund = replacing_failure("Source fund was not found or is inactive.",
                                      [&] { return find_active_fund(connection, values.from_fund); });
  sides.to_fund = replacing_failure("Destination fund was not found or is inactive.",
                                    [&] { return find_active_fund(connection, values.to_fund); });
  sides.from_account = replacing_failure("Source account was not found or is inactive.",
                                         [&] { return find_active_account(connection, values.from_account); });
  sides.to_account = replacing_failure("Destination account was not found or is inactive.",
                                       [&] { return find_active_account(connection, values.to_account); });
  // These two calls stay outside replacing_failure, so their own messages reach the user. A create
  // passes no excluded id. In an edit, if a transfer of 10000 cents left 5000 in the source,
  // leaving it out gives 15000, so a new amount of 12000 fits although only 5000 is on the books
  // now.
  ensure_source_fund_balance(connection, sides.from_fund, values.date, values.amount_cents, excluded);
  ensure_source_account_balance(connection, sides.from_account, values.date, values.amount_cents, excluded);
  return sides;
}

}  // namespace

// An unknown id and a transfer that is not posted both match no row, so the caller cannot tell
// them apart and uses one message for both.
PostedTransfer read_posted_transfer(Connection& connection, std::int64_t id) {
  return connection.query_one(
      "SELECT transfer_date, from_fund, to_fund, from_account, to_account, amount_cents, reference, notes "
      "FROM internal_transfers WHERE id = ?1 AND status = 'posted'",
      [](const Statement& row) {
        // Columns are read by position from 0, so this list, the SELECT and the members of
        // PostedTransfer must keep the same order. Column 5, the amount, is the one integer.
        return PostedTransfer{row.text(0),    row.text(1), row.text(2), row.text(3),
                              row.text(4),    row.integer(5), row.text(6), row.text(7)};
      },
      id);
}

// Fields are checked first, then the lock is taken and held to the return, so another command
// using this handle cannot spend the balance between the check and the INSERT. The result is the
// whole reloaded list, not just the new transfer.
std::vector<InternalTransfer> create_internal_transfer(const NewInternalTransferInput& input,
                                                       const std::string& session_token, DatabaseHandle& db,
                                                       SessionStore& sessions, AuditJournalLock& journal) {
  const TransferValues values = check_fields(input, session_token, sessions);
  auto connection = db.lock();
  ensure_new_date_open(*connection, values.date);
  const Sides sides = look_up_and_check_balances(*connection, values, std::nullopt);
  run_audited_change(*connection, journal, [&] {
    // The status column is not named, so a new row takes the table's default for it.
    connection->execute(
        "INSERT INTO internal_transfers (transfer_date, from_fund, from_fund_id, to_fund, to_fund_id, from_account, "
        "from_account_id, to_account, to_account_id, amount_cents, reference, notes) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
        values.date, sides.from_fund.name, sides.from_fund.id, sides.to_fund.name, sides.to_fund.id,
        sides.from_account.name, sides.from_account.id, sides.to_account.name, sides.to_account.id,
        values.amount_cents, values.reference, values.notes);
    AuditRecord change;
    change.action = "create";
    change.entity_type = "internal_transfer";
    // Must be read before anything else is inserted on this connection, since a later insert would
    // replace the value with its own row id.
    change.entity_id = connection->last_insert_rowid();
    change.summary = "Internal transfer created: " + values.from_fund + " to " + values.to_fund;
    change.after_json = snapshot_of(values);
    return change;
  });
  return reload_after_commit(*connection, load_internal_transfers);
}

// Follows the path of a create, with the stored row read first. That row supplies the old date for
// the period check and the old values for the audit trail, so it has to be read before the UPDATE
// overwrites them.
std::vector<InternalTransfer> update_internal_transfer(const UpdateInternalTransferInput& input,
                                                       const std::string& session_token, DatabaseHandle& db,
                                                       SessionStore& sessions, AuditJournalLock& journal) {
  const TransferValues values = check_fields(input, session_token, sessions);
  auto connection = db.lock();
  const PostedTransfer stored =
      replacing_failure(kNotEditableText, [&] { return read_posted_transfer(*connection, input.id); });
  // Both dates matter: the edit takes the money out of the old date and puts it on the new one.
  // Moving a transfer from March to April therefore has to pass the check for March as well as the
  // one for April.
  ensure_period_open(*connection, stored.date);
  ensure_new_date_open(*connection, values.date);
  // Leaving the edited transfer out removes both of its legs, so the new
  // amount meets the balance the books would show without it.
  const Sides sides = look_up_and_check_balances(*connection, values, input.id);
  const std::string before_json =
      transfer_audit_json(stored.date, stored.from_fund, stored.to_fund, stored.from_account, stored.to_account,
                          stored.amount_cents, stored.reference, stored.notes);
  run_audited_change(*connection, journal, [&] {
    const int changed = connection->execute(
        "UPDATE internal_transfers SET transfer_date = ?1, from_fund = ?2, from_fund_id = ?3, to_fund = ?4, "
        "to_fund_id = ?5, from_account = ?6, from_account_id = ?7, to_account = ?8, to_account_id = ?9, "
        "amount_cents = ?10, reference = ?11, notes = ?12 WHERE id = ?13 AND status = 'posted'",
        values.date, sides.from_fund.name, sides.from_fund.id, sides.to_fund.name, sides.to_fund.id,
        sides.from_account.name, sides.from_account.id, sides.to_account.name, sides.to_account.id,
        values.amount_cents, values.reference, values.notes, input.id);
    // The UPDATE repeats the posted condition, so zero changed rows means there was nothing to
    // edit. Throwing inside the change keeps an audit record from being returned for an edit that
    // did not happen.
    if (changed == 0) throw Failure(std::string(kNotEditableText));
    AuditRecord change;
    change.action = "update";
    change.entity_type = "internal_transfer";
    change.entity_id = input.id;
    change.summary = "Internal transfer updated: " + values.from_fund + " to " + values.to_fund;
    change.before_json = before_json;
    change.after_json = snapshot_of(values);
    return change;
  });
  return reload_after_commit(*connection, load_internal_transfers);
}

}  // namespace vestrel
