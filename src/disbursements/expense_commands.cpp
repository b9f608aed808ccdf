// Recording, correcting and voiding expenses: money paid out of one fund and
// one account on one date. Money going out must be held by both the fund and
// the account on that date.
#include <nlohmann/json.hpp>

#include "audit/audit.h"
#include "disbursements/disbursements.h"
#include "periods/periods.h"

namespace vestrel {
namespace {

constexpr std::string_view kAmountRequiredText = "Amount must be greater than zero.";
constexpr std::string_view kPayeeRequiredText = "Payee is required.";
// A correction and a void fail on the same missing or voided row, yet each has its own wording, so
// posted_expense_date and read_posted_expense leave the choice of text to their callers.
constexpr std::string_view kNotEditableText = "Expense was not found or is not editable.";
constexpr std::string_view kNotVoidableText = "Expense was not found or is already voided.";
constexpr std::string_view kFundErrorText = "Expense fund was not found or is inactive.";
constexpr std::string_view kAccountErrorText = "Expense account was not found or is inactive.";

// Runs `step` and passes its result through unchanged. A Failure, or a type derived from it, is
// swapped for one carrying `text`, so the original message is lost; other exceptions pass through
// as they are. Wrap only the call whose refusal should read this way.
template <class Step>
auto replacing_failure(std::string_view text, Step&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const Failure&) {
    throw Failure(std::string(text));
  }
}

// The trimmed texts of a create or a correction.
struct ExpenseValues {
  // The order here matters to of(), which fills the members by position. All seven are strings, so
  // two swapped entries would still compile and would put, say, the payee into the fund.
  std::string date, payee, fund, account, category, reference, notes;
  std::int64_t amount_cents = 0;

  // A template because the create and the update input are separate types that share these field
  // names. The expense id of an update is not carried here; update_expense passes it on
  // separately.
  template <class Input>
  static ExpenseValues of(const Input& input) {
    return ExpenseValues{trim_text(input.date),     trim_text(input.payee),     trim_text(input.fund),
                         trim_text(input.account),  trim_text(input.category),  trim_text(input.reference),
                         trim_text(input.notes),    input.amount_cents};
  }
  std::string snapshot() const {
    return expense_audit_json(date, payee, fund, account, amount_cents, category, reference, notes);
  }
};

// Runs before the database is locked, so a refused role or a bad field costs no lock. The role
// comes first, so a caller without the right learns nothing about the fields. An amount of 1
// passes and 0 is refused; a payee of blanks trims to empty and is refused too.
template <class Input>
ExpenseValues check_fields(const Input& input, const std::string& session_token, SessionStore& sessions) {
  require_admin_or_treasurer(session_token, sessions);
  if (input.amount_cents < 1) throw Failure(std::string(kAmountRequiredText));
  ExpenseValues values = ExpenseValues::of(input);
  if (values.payee.empty()) throw Failure(std::string(kPayeeRequiredText));
  return values;
}

// Keeps the ids and stored names together, so the rows are written with exactly the fund and
// account that the balance guards examined.
struct LookedUp {
  ActiveFund fund;
  ActiveAccount account;
};

// The fund and account look-ups, then both balance guards (fund first).
LookedUp look_up_and_check_balances(Connection& connection, const ExpenseValues& values,
                                    std::optional<std::int64_t> excluded) {
  LookedUp found;
  // Only the two look-ups have their text replaced. The balance guards below run unwrapped, so
  // their own message reaches the user.
  found.fund = replacing_failure(kFundErrorText, [&] { return find_active_fund(connection, values.fund); });
  found.account =
      replacing_failure(kAccountErrorText, [&] { return find_active_account(connection, values.account); });
  // `excluded` is empty for a new expense and the expense's own id for a correction. Example: a
  // fund has 1500 left after an expense of 5000. Correcting that expense to 6000 is measured
  // against 6500 and fits, whereas counting the old amount as well would refuse it.
  ensure_expense_fund_balance(connection, found.fund, values.date, values.amount_cents, excluded);
  ensure_expense_account_balance(connection, found.account, values.date, values.amount_cents, excluded);
  return found;
}

// Must follow look_up_and_check_balances, since nothing is checked again here. The row takes the
// fund and account names as looked up, while the snapshot keeps the trimmed text of the request.
std::int64_t apply_create_expense(Connection& connection, AuditJournalLock& journal, const ExpenseValues& values,
                                  const LookedUp& found) {
  return run_audited_change(connection, journal, [&] {
           connection.execute(
               "INSERT INTO expenses (expense_date, payee, fund, fund_id, account, account_id, amount_cents, "
               "category, reference, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
               values.date, values.payee, found.fund.name, found.fund.id, found.account.name, found.account.id,
               values.amount_cents, values.category, values.reference, values.notes);
           AuditRecord change;
           change.action = "create";
           change.entity_type = "expense";
           // Read straight after the INSERT: the audit row is an insert too, and would replace
           // this value if it came first.
           change.entity_id = connection.last_insert_rowid();
           change.summary = "Expense created: " + values.payee;
           change.after_json = values.snapshot();
           return change;
         })
      .entity_id;
}

// `before_json` has to be read before this runs, because the UPDATE overwrites the old values in
// place. The status condition keeps a voided expense from being rewritten.
void apply_update_expense(Connection& connection, AuditJournalLock& journal, std::int64_t id,
                          const ExpenseValues& values, const LookedUp& found, const std::string& before_json) {
  run_audited_change(connection, journal, [&] {
    connection.execute(
        "UPDATE expenses SET expense_date = ?1, payee = ?2, fund = ?3, fund_id = ?4, account = ?5, account_id = ?6, "
        "amount_cents = ?7, category = ?8, reference = ?9, notes = ?10 WHERE id = ?11 AND status = 'posted'",
        values.date, values.payee, found.fund.name, found.fund.id, found.account.name, found.account.id,
        values.amount_cents, values.category, values.reference, values.notes, id);
    AuditRecord change;
    change.action = "update";
    change.entity_type = "expense";
    change.entity_id = id;
    change.summary = "Expense corrected/edited";
    change.before_json = before_json;
    change.after_json = values.snapshot();
    return change;
  });
}

// The row stays in the table with its amounts and only changes status, which takes it out of the
// reads that ask for 'posted'.
void apply_void_expense(Connection& connection, AuditJournalLock& journal, std::int64_t id,
                        const std::string& reason, const std::string& before_json) {
  run_audited_change(connection, journal, [&] {
    connection.execute("UPDATE expenses SET status = 'voided', void_reason = ?1 WHERE id = ?2 AND status = 'posted'",
                       reason, id);
    AuditRecord change;
    change.action = "void";
    change.entity_type = "expense";
    change.entity_id = id;
    change.summary = "Expense voided: " + reason;
    change.before_json = before_json;
    // Only what the void changed is recorded here; the full values of the expense are in
    // `before_json`.
    change.after_json = audit_snapshot({{"reason", reason}, {"status", "voided"}});
    return change;
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// Reads

std::string posted_expense_date(Connection& connection, std::int64_t id) {
  return connection.query_one("SELECT expense_date FROM expenses WHERE id = ?1 AND status = 'posted'",
                              [](const Statement& row) { return row.text(0); }, id);
}

// Builds its snapshot through the same function as ExpenseValues::snapshot, so the before and
// after sides of a correction carry the same keys and can be compared one by one.
std::string read_posted_expense(Connection& connection, std::int64_t id) {
  return connection.query_one(
      "SELECT expense_date, payee, fund, account, amount_cents, category, reference, notes "
      "FROM expenses WHERE id = ?1 AND status = 'posted'",
      [](const Statement& row) {
        // The indexes follow the SELECT list, where the amount is column 4, between account and
        // category, just as in the parameter list.
        return expense_audit_json(row.text(0), row.text(1), row.text(2), row.text(3), row.integer(4), row.text(5),
                                  row.text(6), row.text(7));
      },
      id);
}

std::string expense_audit_json(std::string_view date, std::string_view payee, std::string_view fund,
                               std::string_view account, std::int64_t amount_cents, std::string_view category,
                               std::string_view reference, std::string_view notes) {
  return audit_snapshot({{"account", account},
                         {"amountCents", amount_cents},
                         {"category", category},
                         {"date", date},
                         {"fund", fund},
                         {"notes", notes},
                         {"payee", payee},
                         {"reference", reference}});
}

// ---------------------------------------------------------------------------
// Commands

std::vector<Expense> create_expense(const NewExpenseInput& input, const std::string& session_token, DatabaseHandle& db,
                                    SessionStore& sessions, AuditJournalLock& journal) {
  // The fields are settled before the lock is taken. The lock then lasts to the end of the
  // function, so the checks, the write and the reloaded list all use one held connection.
  const ExpenseValues values = check_fields(input, session_token, sessions);
  auto connection = db.lock();
  ensure_new_date_open(*connection, values.date);
  const LookedUp found = look_up_and_check_balances(*connection, values, std::nullopt);
  apply_create_expense(*connection, journal, values, found);
  return reload_after_commit(*connection, load_expenses);
}

std::vector<Expense> update_expense(const UpdateExpenseInput& input, const std::string& session_token, DatabaseHandle& db,
                                    SessionStore& sessions, AuditJournalLock& journal) {
  const ExpenseValues values = check_fields(input, session_token, sessions);
  auto connection = db.lock();
  // Both dates need an open period: the new one here and the stored one below. Moving an expense
  // from a closed March to an open April would pass this check alone, yet it would change March's
  // figures.
  ensure_new_date_open(*connection, values.date);
  const std::string stored_date =
      replacing_failure(kNotEditableText, [&] { return posted_expense_date(*connection, input.id); });
  ensure_period_open(*connection, stored_date);
  const std::string before_json =
      replacing_failure(kNotEditableText, [&] { return read_posted_expense(*connection, input.id); });
  // The corrected expense is left out of both balances: its old amount never
  // counts against its new one.
  const LookedUp found = look_up_and_check_balances(*connection, values, input.id);
  apply_update_expense(*connection, journal, input.id, values, found, before_json);
  return reload_after_commit(*connection, load_expenses);
}

std::vector<Expense> void_expense(const VoidExpenseInput& input, const std::string& session_token, DatabaseHandle& db,
                                  SessionStore& sessions, AuditJournalLock& journal) {
  require_admin_or_treasurer(session_token, sessions);
  const std::string reason = trim_text(input.reason);
  if (reason.empty()) throw Failure("A reason is required to void an expense.");
  auto connection = db.lock();
  // The void takes effect in the period of the stored date, so that date is read first and decides
  // whether the void is allowed. An expense already voided is not found here, so a second void is
  // refused.
  const std::string stored_date =
      replacing_failure(kNotVoidableText, [&] { return posted_expense_date(*connection, input.id); });
  ensure_period_open(*connection, stored_date);
  const std::string before_json =
      replacing_failure(kNotVoidableText, [&] { return read_posted_expense(*connection, input.id); });
  // A void only gives money back, so no balance is checked and the fund and
  // account need not be active any more.
  apply_void_expense(*connection, journal, input.id, reason, before_json);
  return reload_after_commit(*connection, load_expenses);
}

}  // namespace vestrel
