// A change that was committed is never answered like a refusal: when the
// lists that follow it cannot be loaded, the answer says the change was saved.
#include <functional>

#include "disbursements/disbursements.h"
#include "periods/periods.h"
#include "receipts/receipts.h"
#include "support/ledger.h"

namespace vestrel::testing {
namespace {

// Makes a command commit its change and then fail to load the list it should answer with, and
// checks that the answer is this prefix followed by the loader's own failure text. A table pairs
// each command with an SQL statement that damages a row and with the loader its answer depends on.
// The damage rides on a trigger, so it is committed together with the change and found by the
// reload. The test then runs the same loader alone to learn the expected text. First-run setup has
// a test of its own, as its trigger sits on another table.
const std::string kSaved = "The change was saved, but the list could not be reloaded: ";

// `spoil` runs inside the change (a trigger on its audit row) and leaves a row
// that the command's reload cannot read; `reload` is that reload on its own.
// `prepare` readies the book before the trigger exists.
struct Case {
  const char* command;
  // One SQL statement without its closing semicolon, which the test adds when it builds the
  // trigger. SQLite keeps the blob x'00' in an ordinary text column without converting it, so the
  // write succeeds and reading the column as text fails.
  std::string spoil;
  std::function<void(Ledger&)> change;
  // Takes the connection itself because the test calls it while holding the database lock.
  std::function<void(Connection&)> reload;
  std::function<void(Ledger&)> prepare = [](Ledger&) {};
};

MonthlyCloseInput march_2026(const std::string& notes) { return MonthlyCloseInput{2026, 3, notes}; }

// Used to prepare both year cases, so that all twelve months are closed before the command under
// test runs.
void close_every_month_of_2025(Ledger& book) {
  for (int month = 1; month <= 12; ++month) book.close_month(2025, month);
}

TEST(SavedChange, AFailedReloadSaysTheChangeWasSaved) {
  const std::vector<Case> cases = {
      {"create_fund", "UPDATE funds SET description = x'00' WHERE id = 3",
       [](Ledger& b) { create_fund(NewFundInput{"Building", "", std::nullopt}, b.admin, b.db, b.sessions, b.journal); },
       [](Connection& c) { load_funds(c); }},
      {"archive_fund", "UPDATE funds SET description = x'00' WHERE id = 3",
       [](Ledger& b) { archive_fund(2, b.admin, b.db, b.sessions, b.journal); }, [](Connection& c) { load_funds(c); }},
      {"update_account", "UPDATE accounts SET description = x'00' WHERE id = 1",
       [](Ledger& b) {
         // Account 2 is renamed while account 1 is damaged: one unreadable row is enough to fail
         // the whole list, even if the command never touched it.
         update_account(UpdateAccountInput{2, "Petty Cash", "Cash", ""}, b.admin, b.db, b.sessions, b.journal);
       },
       [](Connection& c) { load_accounts(c); }},
      {"create_donor", "UPDATE donors SET email = x'00' WHERE id = 2",
       [](Ledger& b) { create_donor(NewDonorInput{"Cy", "", "", "English"}, b.admin, b.db, b.sessions, b.journal); },
       [](Connection& c) { load_donors(c); }},
      {"create_user", "UPDATE users SET full_name = x'00' WHERE username = 'ada'",
       [](Ledger& b) {
         create_user(NewUserInput{"Tess", "tess", "long enough", "Treasurer"}, b.admin, b.db, b.sessions, b.journal);
       },
       [](Connection& c) { load_users(c); }},
      {"create_donation", "UPDATE donors SET email = x'00' WHERE id = 2",
       [](Ledger& b) {
         // The gift is from donor 1 and the damage is to donor 2. Its answer depends on the donor
         // list, so that is the loader to compare with.
         create_donation(NewDonationInput{"2026-03-08", 1, std::nullopt, "General", "Bank", 2500, ""}, b.admin, b.db,
                         b.sessions, b.journal);
       },
       [](Connection& c) { load_donors(c); }},
      {"create_weekly_batch", "UPDATE weekly_donation_batches SET title = x'00'",
       [](Ledger& b) {
         create_weekly_batch(NewWeeklyBatchInput{"Week", "2026-03-08", "2026-03-14", "", ""}, b.admin, b.db,
                             b.sessions, b.journal);
       },
       [](Connection& c) { load_weekly_batches(c); }},
      {"create_expense", "UPDATE expenses SET payee = x'00'",
       [](Ledger& b) {
         create_expense(NewExpenseInput{"2026-03-10", "Power Co", "General", "Bank", 900, "", "", ""}, b.admin, b.db,
                        b.sessions, b.journal);
       },
       [](Connection& c) { load_expenses(c); }},
      {"create_internal_transfer", "UPDATE internal_transfers SET reference = x'00'",
       [](Ledger& b) {
         create_internal_transfer(NewInternalTransferInput{"2026-03-10", "General", "Missions", "Bank", "Bank", 900,
                                                           "", ""},
                                  b.admin, b.db, b.sessions, b.journal);
       },
       [](Connection& c) { load_internal_transfers(c); }},
      {"create_conference_remittance", "UPDATE conference_remittances SET recipient = x'00'",
       [](Ledger& b) {
         create_conference_remittance(
             NewConferenceRemittanceInput{"2026-03-10", "Missions", "Bank", 900, "Conference", "", ""}, b.admin, b.db,
             b.sessions, b.journal);
       },
       [](Connection& c) { load_conference_remittances(c); }},
      // Written in a plain transaction rather than a savepoint.
      {"create_conference_remittance_batch", "UPDATE conference_remittances SET recipient = x'00'",
       [](Ledger& b) {
         // The damage is to the remittance rows, not the batch row, so the expected failure is
         // that of the remittance list, although the command answers with both lists.
         create_conference_remittance_batch(
             NewConferenceRemittanceBatchInput{"2026-03-10", "Bank", "Conference", "", "", {{"Missions", 900, ""}}},
             b.admin, b.db, b.sessions, b.journal);
       },
       [](Connection& c) { load_conference_remittances(c); }},
      // The closes answer the period's summary, whose close state must never
      // read "open" for a period that was just closed.
      {"close_month", "UPDATE monthly_closes SET notes = x'00'",
       [](Ledger& b) { close_month(march_2026("Reconciled"), b.admin, b.db, b.sessions, b.journal); },
       [](Connection& c) { build_monthly_summary(c, 2026, 3, UnreadableClose::kFail); }},
      {"reopen_month", "UPDATE monthly_closes SET notes = x'00'",
       [](Ledger& b) { reopen_month(march_2026("Late invoice"), b.admin, b.db, b.sessions, b.journal); },
       [](Connection& c) { build_monthly_summary(c, 2026, 3, UnreadableClose::kFail); },
       [](Ledger& b) { b.close_month(2026, 3); }},
      {"close_year", "UPDATE annual_closes SET notes = x'00'",
       [](Ledger& b) { close_year(AnnualCloseInput{2025, "Audited"}, b.admin, b.db, b.sessions, b.journal); },
       [](Connection& c) { build_annual_summary(c, 2025, UnreadableClose::kFail); }, close_every_month_of_2025},
      {"reopen_year", "UPDATE annual_closes SET notes = x'00'",
       [](Ledger& b) { reopen_year(AnnualCloseInput{2025, "Late invoice"}, b.admin, b.db, b.sessions, b.journal); },
       [](Connection& c) { build_annual_summary(c, 2025, UnreadableClose::kFail); },
       [](Ledger& b) {
         // The months are closed before the year, and both are in place before the command reopens
         // the year.
         close_every_month_of_2025(b);
         b.close_year(2025);
       }},
      {"update_church_profile", "UPDATE church_profile SET church_name = x'00'",
       [](Ledger& b) {
         update_church_profile(UpdateChurchProfileInput{"Grace", "1 Main St", "Springfield", "IL", "62701", "", "",
                                                        "English", "Auto", ""},
                               b.admin, b.db, b.sessions, b.journal);
       },
       [](Connection& c) { load_church_profile(c); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Ledger book;
    // 100000 cents in each of the two funds leaves ample room for the 900 cents the spending cases
    // take, so no balance check can refuse them before the reload.
    book.give("2026-03-01", "General", 1, 100000);
    book.give("2026-03-01", "Missions", 2, 100000);
    c.prepare(book);
    // An AFTER INSERT trigger runs within the statement that fires it, so the damage belongs to
    // the command's transaction: it comes too late for the command's earlier reads and in time for
    // its reload.
    book.exec("CREATE TRIGGER spoil AFTER INSERT ON audit_logs BEGIN " + c.spoil + "; END");
    // Counted after the preparation, so the one extra row expected later is the command's own.
    const std::int64_t audit_rows = book.audit_rows();

    const std::string answer = failure_of([&] { c.change(book); });

    std::string reload_failure;
    {
      // The inner block gives the lock back before the book is queried again below.
      auto connection = book.db.lock();
      reload_failure = failure_of([&] { c.reload(*connection); });
    }
    // Proves that the damage really breaks the loader. An ASSERT leaves the whole test, so the
    // cases after a failing one do not run.
    ASSERT_FALSE(reload_failure.empty());
    EXPECT_EQ(answer, kSaved + reload_failure);
    // The change, its audit row and its journal entry all stay.
    EXPECT_EQ(book.audit_rows(), audit_rows + 1);
    // No event is left waiting, so the journal export was carried out although the reload failed.
    EXPECT_EQ(book.count("SELECT COUNT(*) FROM audit_journal_outbox WHERE exported_at IS NULL"), 0);
  }
}

TEST(SavedChange, FirstRunSetupThatCannotLoadTheSnapshotSaysItWasSaved) {
  Book book(false);
  book.accept_terms();
  // Fires on the new user instead of an audit row. The update needs a profile row to damage, so
  // setup must have written the church's name by the time it inserts the user; a name written
  // later would replace the blob.
  book.exec("CREATE TRIGGER spoil AFTER INSERT ON users BEGIN UPDATE church_profile SET church_name = x'00'; END");
  const std::string answer = failure_of([&] { create_initial_setup(sample_setup_input(), book.db, book.sessions); });
  // rfind with position 0 can match at the very start alone, so this is a prefix test; what
  // follows the column type error is left open.
  EXPECT_EQ(answer.rfind(kSaved + "Invalid column type Blob", 0), 0u) << answer;
  // The failed answer did not undo the setup, so the program counts as configured.
  EXPECT_TRUE(is_configured(book.db));
}

}  // namespace
}  // namespace vestrel::testing
