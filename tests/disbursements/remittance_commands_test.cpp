// Conference remittances: the single remittance, batch creation and batch void.
#include <fstream>
#include <functional>
#include <limits>

#include "disbursements/disbursements.h"
#include "support/ledger.h"

namespace vestrel::testing {
namespace {

// Runs the conference remittance commands against fresh books and holds them to three rules: the
// first failing check decides the refusal, a refusal leaves the book's fingerprint as it was, and
// a success writes one audit row and one journal event however many lines it has. The input
// builders give valid but padded input, so a table case spoils just what it tests. Voiding comes
// after creation because it needs a posted batch, and the money has to return to the funds. The
// last test blocks the journal to show that a committed change stands without it.
NewConferenceRemittanceInput single(std::int64_t cents = 3000) {
  return NewConferenceRemittanceInput{" 2026-03-15 ", " Missions ", "Bank", cents, "  Conference ", "  ", " n "};
}

// The header fields carry stray spaces that the command has to trim, so " head " is later expected
// as "head". The lines pass through unchanged.
NewConferenceRemittanceBatchInput batch_of(std::vector<NewConferenceRemittanceBatchLineInput> lines) {
  return NewConferenceRemittanceBatchInput{" 2026-03-15", " Bank ", " Conference Office ", " Q1 ", " head ",
                                           std::move(lines)};
}

// Missions and Relief each hold $50.00 on the Bank account.
void fund_conference(Ledger& book) {
  // Bank holds 10000 cents from the two gifts, so a batch can stay within 5000 for each fund and
  // still depend on the account's balance. The refusal texts in the tests quote these amounts.
  book.give("2026-03-01", "Missions", 2, 5000);
  book.give("2026-03-01", "Relief", 3, 5000);
}

TEST(CreateConferenceRemittance, ChecksInOrderThenOneAuditedRow) {
  struct Case {
    const char* name;
    std::function<void(Ledger&, NewConferenceRemittanceInput&)> arrange;
    std::string expected;
  };
  // Cases named for an order make several things wrong at once, and the expected text shows which
  // check comes first. With 5001 cents from Cash, for example, both Missions (5000) and Cash (0)
  // are short, and the refusal must be the fund's.
  const std::vector<Case> cases = {
      {"amount first", [](Ledger&, NewConferenceRemittanceInput& in) { in = {"", "", "", 0, "", "", ""}; },
       "Amount must be greater than zero."},
      {"date", [](Ledger&, NewConferenceRemittanceInput& in) { in.date = std::string(" "); }, "Remittance date is required."},
      {"fund before account and recipient",
       [](Ledger&, NewConferenceRemittanceInput& in) { in.fund = ""; in.account = ""; in.recipient = ""; },
       "Choose a conference fund."},
      {"account", [](Ledger&, NewConferenceRemittanceInput& in) { in.account = std::string(" "); },
       "Choose the account used for this remittance."},
      {"recipient", [](Ledger&, NewConferenceRemittanceInput& in) { in.recipient = std::string(" "); }, "Recipient is required."},
      {"closed month", [](Ledger& b, NewConferenceRemittanceInput&) { b.close_month(2026, 3); },
       "This month is closed. Reopen the month before changing transactions."},
      {"local fund", [](Ledger&, NewConferenceRemittanceInput& in) { in.fund = "General"; },
       "The selected fund is not an active conference fund."},
      {"archived fund before archived account",
       [](Ledger&, NewConferenceRemittanceInput& in) { in.fund = "Closed Fund"; in.account = "Old Box"; },
       "Fund was not found or is inactive."},
      {"archived account", [](Ledger&, NewConferenceRemittanceInput& in) { in.account = "Old Box"; },
       "Account was not found or is inactive."},
      {"fund short before account",
       [](Ledger&, NewConferenceRemittanceInput& in) { in.amount_cents = 5001; in.account = "Cash"; },
       "Insufficient fund balance for Missions. Available: $50.00. Requested: $50.01."},
      {"account short", [](Ledger&, NewConferenceRemittanceInput& in) { in.account = "Cash"; },
       "Insufficient account balance for Cash. Available: $0.00. Requested: $30.00."},
  };
  for (const Case& c : cases) {
    Ledger book;
    fund_conference(book);
    NewConferenceRemittanceInput input = single();
    c.arrange(book, input);
    // Taken after the case has arranged the book, because closing a month is a change too; the
    // comparison then sees the effect of the command alone.
    const std::string before = book.fingerprint();
    EXPECT_EQ(failure_of([&] { create_conference_remittance(input, book.admin, book.db, book.sessions, book.journal); }),
              c.expected)
        << c.name;
    EXPECT_EQ(book.fingerprint(), before) << c.name;
  }

  Ledger book;
  fund_conference(book);
  // 5000 is all that Missions holds, so a request equal to the balance is accepted, where 5001 was
  // refused above. The treasurer may do this as well as the admin.
  const auto remittances = create_conference_remittance(single(5000), book.treasurer, book.db, book.sessions, book.journal);
  ASSERT_EQ(remittances.size(), 1u);
  EXPECT_EQ(remittances[0].recipient, "Conference");
  EXPECT_EQ(remittances[0].reference, "");
  // The lines of a batch are stored in this same table; a null batch_id marks a remittance made on
  // its own.
  EXPECT_EQ(book.count("SELECT COUNT(*) FROM conference_remittances WHERE batch_id IS NULL"), 1);
  // The parts between the bars are action, kind, id, summary, state before and state after. A
  // creation has no state before, hence the two bars in a row. The state after holds the trimmed
  // values.
  EXPECT_EQ(book.last_audit(),
            "create|conference_remittance|1|Conference remittance created: Missions to Conference||"
            R"({"account":"Bank","amountCents":5000,"date":"2026-03-15","fund":"Missions","notes":"n",)"
            R"("recipient":"Conference","reference":""})");
  EXPECT_EQ(book.journal_lines(), 1);
}

TEST(CreateRemittanceBatch, RefusalsInCheckOrderLeaveTheBookAlone) {
  using Lines = std::vector<NewConferenceRemittanceBatchLineInput>;
  struct Case {
    const char* name;
    std::function<void(Ledger&, NewConferenceRemittanceBatchInput&)> arrange;
    std::string expected;
  };
  // Adding 1 to this goes beyond a signed 64-bit integer, and the command answers such a sum with
  // the text for a total that is not above zero. A const integer with a constant initializer can
  // be read in a lambda that captures nothing.
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const std::vector<Case> cases = {
      {"date", [](Ledger&, NewConferenceRemittanceBatchInput& in) { in.date = ""; in.lines.clear(); },
       "Remittance date is required."},
      {"account", [](Ledger&, NewConferenceRemittanceBatchInput& in) { in.account = std::string(" "); },
       "Choose the account used for this remittance."},
      {"recipient", [](Ledger&, NewConferenceRemittanceBatchInput& in) { in.recipient = std::string(" "); },
       "Recipient is required."},
      {"no lines", [](Ledger&, NewConferenceRemittanceBatchInput& in) { in.lines.clear(); },
       "At least one remittance line is required."},
      {"closed year before the account",
       [](Ledger& b, NewConferenceRemittanceBatchInput& in) { b.close_year(2026); in.account = "nope"; },
       "This year is closed. Reopen the year before changing transactions."},
      {"account", [](Ledger&, NewConferenceRemittanceBatchInput& in) { in.account = "Old Box"; },
       "Account was not found or is inactive."},
      {"local fund on line 1 before blank line 2",
       [](Ledger&, NewConferenceRemittanceBatchInput& in) { in.lines = Lines{{" General ", 100, ""}, {"", 100, ""}}; },
       "The fund 'General' is not an active conference fund."},
      {"archived fund", [](Ledger&, NewConferenceRemittanceBatchInput& in) { in.lines[1].fund = "Closed Fund"; },
       "The fund 'Closed Fund' is not an active conference fund."},
      {"blank fund", [](Ledger&, NewConferenceRemittanceBatchInput& in) { in.lines[1].fund = "  "; },
       "Each remittance line must choose a conference fund."},
      {"zero line", [](Ledger&, NewConferenceRemittanceBatchInput& in) { in.lines[1].amount_cents = 0; },
       "Each remittance line amount must be greater than zero."},
      {"sum out of range",
       [](Ledger&, NewConferenceRemittanceBatchInput& in) { in.lines = Lines{{"Missions", max, ""}, {"Relief", 1, ""}}; },
       "Total remittance amount must be greater than zero."},
      {"each line fits but the fund's sum does not",
       [](Ledger&, NewConferenceRemittanceBatchInput& in) {
         // Each 3000 is within the 5000 of Missions, but 3000 + 3000 = 6000 is not, so the lines
         // of one fund must be added up before the balance is checked. Bank's 10000 would cover
         // them.
         in.lines = Lines{{"Missions", 3000, ""}, {"Missions", 3000, ""}};
       },
       "Insufficient fund balance for Missions. Available: $50.00. Requested: $60.00."},
      {"account after every fund",
       [](Ledger& b, NewConferenceRemittanceBatchInput&) { b.exec("UPDATE accounts SET opening_balance_cents = -9500 WHERE id = 1"); },
       "Insufficient account balance for Bank. Available: $5.00. Requested: $60.00."},
  };
  for (const Case& c : cases) {
    Ledger book;
    fund_conference(book);
    // Valid until a case changes something: 2000 and 4000 fit their funds, and 6000 fits Bank's
    // 10000. The last case gives Bank an opening balance of -9500, leaving 500, so the same lines
    // pass both funds and fail on the account.
    NewConferenceRemittanceBatchInput input = batch_of({{"Missions", 2000, " a "}, {"Relief", 4000, ""}});
    c.arrange(book, input);
    const std::string before = book.fingerprint();
    EXPECT_EQ(failure_of([&] {
                create_conference_remittance_batch(input, book.admin, book.db, book.sessions, book.journal);
              }),
              c.expected)
        << c.name;
    EXPECT_EQ(book.fingerprint(), before) << c.name;
  }
}

// Follows the money through both commands. The batch takes all 5000 of Missions (2000 + 3000) and
// 4000 of Relief, so 1001 from Relief's remaining 1000 is refused; after the void, a batch for
// Relief's full 5000 goes through.
TEST(RemittanceBatch, CreateThenVoidTogether) {
  Ledger book;
  fund_conference(book);
  const RemittanceLists created = create_conference_remittance_batch(
      batch_of({{" Missions ", 2000, " a "}, {"Relief", 4000, ""}, {"Missions", 3000, "b"}}), book.treasurer, book.db,
      book.sessions, book.journal);
  ASSERT_EQ(created.batches.size(), 1u);
  const ConferenceRemittanceBatch& batch = created.batches[0];
  EXPECT_EQ(batch.total_cents, 9000);
  EXPECT_EQ(batch.notes, "head");
  ASSERT_EQ(batch.lines.size(), 3u);
  EXPECT_EQ(batch.lines[0].notes, "a");
  // The reference is given once in the header and shows on the line as well, while the notes are
  // the line's own.
  EXPECT_EQ(batch.lines[0].reference, "Q1");
  EXPECT_EQ(batch.lines[2].amount_cents, 3000);
  EXPECT_EQ(created.remittances.size(), 3u);
  const std::string id = std::to_string(batch.id);
  EXPECT_EQ(book.last_audit(),
            "create|conference_remittance_batch|" + id + "|Conference remittance batch created: 9000 to Conference Office||" +
                R"({"account":"Bank","date":"2026-03-15","lines":[{"amountCents":2000,"fund":"Missions","notes":"a"},)"
                R"({"amountCents":4000,"fund":"Relief","notes":""},{"amountCents":3000,"fund":"Missions","notes":"b"}],)"
                R"("notes":"head","recipient":"Conference Office","reference":"Q1","totalCents":9000})");
  EXPECT_EQ(book.last_event(), book.last_audit());
  EXPECT_EQ(book.journal_lines(), 1);
  // The money is gone from the funds.
  EXPECT_EQ(failure_of([&] {
              create_conference_remittance_batch(batch_of({{"Relief", 1001, ""}}), book.admin, book.db, book.sessions,
                                                 book.journal);
            }),
            "Insufficient fund balance for Relief. Available: $10.00. Requested: $10.01.");

  const auto void_it = [&](std::int64_t batch_id, const std::string& reason) {
    return failure_of([&] {
      void_conference_remittance_batch({batch_id, reason}, book.admin, book.db, book.sessions, book.journal);
    });
  };
  EXPECT_EQ(void_it(batch.id, "  "), "Void reason is required.");
  EXPECT_EQ(void_it(999, "x"), "Conference remittance was not found or is not editable.");
  book.close_month(2026, 3);
  EXPECT_EQ(void_it(batch.id, "x"), "This month is closed. Reopen the month before changing transactions.");
  // Deleting the close in the table reopens March without the reopen command, so the audit count
  // that follows is still that of the creation alone; the refused voids added no row.
  book.exec("DELETE FROM monthly_closes");
  EXPECT_EQ(book.audit_rows(), 1);

  const RemittanceLists after = void_conference_remittance_batch({batch.id, " wrong month "}, book.admin, book.db,
                                                                 book.sessions, book.journal);
  EXPECT_TRUE(after.batches.empty());
  EXPECT_TRUE(after.remittances.empty());
  // SQLite does not promise the order in which group_concat joins rows, but three equal entries
  // read the same in any order.
  EXPECT_EQ(book.text("SELECT group_concat(status || ':' || void_reason) FROM conference_remittances"),
            "voided:wrong month,voided:wrong month,voided:wrong month");
  EXPECT_EQ(book.text("SELECT void_reason FROM conference_remittance_batches"), "wrong month");
  const auto line_id = [&](int n) {
    return std::to_string(book.count("SELECT id FROM conference_remittances ORDER BY id LIMIT 1 OFFSET " + std::to_string(n)));
  };
  // For a void, the state before is the whole batch with the id of each line and the status
  // "posted"; the state after holds just the id, the new status and the reason.
  EXPECT_EQ(book.last_audit(),
            "void|conference_remittance_batch|" + id + "|Conference remittance batch voided: wrong month|" +
                R"({"account":"Bank","date":"2026-03-15","id":)" + id + R"(,"lines":[{"amountCents":2000,"fund":"Missions","id":)" +
                line_id(0) + R"(,"notes":"a"},{"amountCents":4000,"fund":"Relief","id":)" + line_id(1) +
                R"(,"notes":""},{"amountCents":3000,"fund":"Missions","id":)" + line_id(2) +
                R"(,"notes":"b"}],"notes":"head","recipient":"Conference Office","reference":"Q1","status":"posted",)"
                R"("totalCents":9000}|{"id":)" + id + R"(,"status":"voided","voidReason":"wrong month"})");
  EXPECT_EQ(book.journal_lines(), 2);
  // The batch still exists but is no longer posted, so a second void cannot give the money back
  // twice.
  EXPECT_EQ(void_it(batch.id, "again"), "Conference remittance was not found or is not editable.");
  // The money is back.
  EXPECT_NO_THROW(create_conference_remittance_batch(batch_of({{"Relief", 5000, ""}}), book.admin, book.db,
                                                     book.sessions, book.journal));
}

TEST(RemittanceBatch, VoidOfABatchWithoutLinesAndAFailedWriteKeepsNothing) {
  Ledger book;
  // Inserted directly because the create command refuses a batch without lines. The status is left
  // to the table's default, which has to count as posted for the void to accept the batch.
  book.exec(
      "INSERT INTO conference_remittance_batches (id, remittance_date, account, account_id, total_cents, recipient) "
      "VALUES (5, '2026-01-10', 'Bank', 1, 100, 'C')");
  const RemittanceLists lists =
      void_conference_remittance_batch({5, "empty"}, book.admin, book.db, book.sessions, book.journal);
  EXPECT_TRUE(lists.batches.empty());
  EXPECT_NE(book.last_audit().find(R"("lines":[])"), std::string::npos);

  // An audit row that cannot be written rolls the whole batch back.
  fund_conference(book);
  // In SQLite, ABORT undoes the failing statement but keeps the transaction and its earlier
  // writes, so the batch rows written before the audit row vanish only if the command rolls back.
  book.exec(
      "CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_logs BEGIN SELECT RAISE(ABORT, 'audit refused'); END;");
  const std::string before = book.fingerprint();
  EXPECT_EQ(failure_of([&] {
              create_conference_remittance_batch(batch_of({{"Missions", 100, ""}}), book.admin, book.db, book.sessions,
                                                 book.journal);
            }),
            "audit refused");
  EXPECT_EQ(book.fingerprint(), before);
  // Batch 5 was voided above, so a posted batch here could only be left over from the refused
  // command.
  EXPECT_EQ(book.count("SELECT COUNT(*) FROM conference_remittance_batches WHERE status = 'posted'"), 0);
}

}  // namespace
}  // namespace vestrel::testing

namespace vestrel::testing {
namespace {

// A journal that cannot be written does not undo or fail a committed change:
// the event waits in the outbox for a later export.
TEST(JournalExport, FailureAfterTheCommitStillAnswersTheLists) {
  Ledger book;
  fund_conference(book);
  const auto blocked = book.dir.path() / "not-a-folder";
  // The temporary stream closes at the end of this statement and leaves an ordinary file where the
  // journal is then told its folder is.
  std::ofstream(blocked) << "x";
  *book.journal.lock() = blocked;

  const RemittanceLists created = create_conference_remittance_batch(batch_of({{"Missions", 1000, ""}}), book.admin,
                                                                     book.db, book.sessions, book.journal);
  ASSERT_EQ(created.batches.size(), 1u);
  const RemittanceLists voided = void_conference_remittance_batch({created.batches[0].id, "x"}, book.admin, book.db,
                                                                  book.sessions, book.journal);
  EXPECT_TRUE(voided.batches.empty());
  const auto expenses = create_expense({"2026-03-20", "P", "Missions", "Bank", 1, "", "", ""}, book.admin, book.db,
                                       book.sessions, book.journal);
  EXPECT_EQ(expenses.size(), 1u);
  // One audit row for each of the three commands, and as many outbox rows without an export time,
  // so no event is lost or wrongly marked as exported.
  EXPECT_EQ(book.audit_rows(), 3);
  EXPECT_EQ(book.count("SELECT COUNT(*) FROM audit_journal_outbox WHERE exported_at IS NULL"), 3);
}

}  // namespace
}  // namespace vestrel::testing
