// The expense, internal transfer, remittance and remittance batch lists.
#include "disbursements/disbursements.h"
#include "support/book.h"

namespace vestrel::testing {
namespace {

// Keeps the rows in the order the list call returned them, so comparing against a literal vector
// checks order, row count and missing rows at once. It works for expense, transfer, remittance and
// batch rows because it reads nothing but `id`.
template <class Row>
std::vector<std::int64_t> ids_of(const std::vector<Row>& rows) {
  std::vector<std::int64_t> ids;
  for (const Row& row : rows) ids.push_back(row.id);
  return ids;
}

// A viewer session is enough to read these lists. The last check shows that the token is examined
// even when there is nothing to return: "x" belongs to no session and fails instead of giving an
// empty list.
TEST(DisbursementLists, EmptyBooksGiveEmptyLists) {
  Book book;
  EXPECT_TRUE(list_expenses(book.viewer, book.db, book.sessions).empty());
  EXPECT_TRUE(list_internal_transfers(book.viewer, book.db, book.sessions).empty());
  EXPECT_TRUE(list_conference_remittances(book.viewer, book.db, book.sessions).empty());
  EXPECT_TRUE(list_conference_remittance_batches(book.viewer, book.db, book.sessions).empty());
  EXPECT_EQ(failure_of([&] { list_expenses("x", book.db, book.sessions); }), std::string(kSessionExpiredText));
}

// Expenses 2 and 3 share a date, so the higher id must come first: 3, 2, 1. Expense 4 has the
// latest date but is voided, and would lead the list if the status filter were lost.
TEST(DisbursementLists, PostedRowsNewestFirst) {
  Book book;
  book.exec(
      "INSERT INTO funds (id, name) VALUES (1, 'General'), (2, 'Missions');"
      "INSERT INTO accounts (id, name) VALUES (1, 'Bank'), (2, 'Cash');"
      "INSERT INTO expenses (id, expense_date, payee, fund, fund_id, account, account_id, amount_cents, category, "
      "reference, notes, status) VALUES "
      "(1, '2026-01-31', 'A', 'General', 1, 'Bank', 1, 100, 'c', 'r', 'n', 'posted'),"
      "(2, '2026-02-10', 'B \"q\"', 'General', NULL, 'Bank', NULL, 200, '', '', '', 'posted'),"
      "(3, '2026-02-10', 'C', 'General', 1, 'Bank', 1, 300, '', '', '', 'posted'),"
      "(4, '2026-03-01', 'D', 'General', 1, 'Bank', 1, 400, '', '', '', 'voided');"
      "INSERT INTO internal_transfers (id, transfer_date, from_fund, from_fund_id, to_fund, to_fund_id, "
      "from_account, from_account_id, to_account, to_account_id, amount_cents) VALUES "
      "(1, '2026-01-02', 'General', 1, 'Missions', 2, 'Bank', 1, 'Cash', 2, 50),"
      "(2, '2026-01-02', 'General', NULL, 'Missions', NULL, 'Bank', NULL, 'Cash', NULL, 60);");
  const auto expenses = list_expenses(book.viewer, book.db, book.sessions);
  EXPECT_EQ(ids_of(expenses), (std::vector<std::int64_t>{3, 2, 1}));
  // Index 1 is expense 2, the row with a quoted payee and NULL ids. Comparing the whole text pins
  // the key order, the escaping of the quotes, and that a missing id is written as null while the
  // fund and account names are still shown.
  EXPECT_EQ(records::write_json(expenses[1]),
            R"({"id":2,"date":"2026-02-10","payee":"B \"q\"","fund":"General","fundId":null,"account":"Bank",)"
            R"("accountId":null,"amountCents":200,"category":"","reference":"","notes":""})");
  const auto transfers = list_internal_transfers(book.viewer, book.db, book.sessions);
  EXPECT_EQ(ids_of(transfers), (std::vector<std::int64_t>{2, 1}));
  // Both transfers carry the same date, so id 2 with its NULL ids is at index 0 and id 1 at index
  // 1.
  EXPECT_FALSE(transfers[0].to_account_id.has_value());
  EXPECT_EQ(transfers[1].to_account_id, std::optional<std::int64_t>(2));
}

TEST(DisbursementLists, RemittancesAndBatchesWithTheirPostedLines) {
  Book book;
  book.exec(
      "INSERT INTO funds (id, name) VALUES (1, 'Tithe');"
      "INSERT INTO accounts (id, name) VALUES (1, 'Bank');"
      "INSERT INTO conference_remittance_batches (id, remittance_date, account, account_id, total_cents, recipient, "
      "status) VALUES (1, '2026-01-10', 'Bank', NULL, 300, 'Conf', 'posted'),"
      "(2, '2026-01-10', 'Bank', 1, 50, 'Conf', 'posted'),"
      "(3, '2026-02-10', 'Bank', 1, 70, 'Conf', 'voided');"
      "INSERT INTO conference_remittances (id, batch_id, remittance_date, fund, fund_id, account, account_id, "
      "amount_cents, recipient, status) VALUES "
      "(1, 1, '2026-01-10', 'Tithe', NULL, 'Bank', NULL, 200, 'Conf', 'posted'),"
      "(2, 1, '2026-01-10', 'Offering', 1, 'Bank', 1, 100, 'Conf', 'posted'),"
      "(3, 3, '2026-02-10', 'Tithe', 1, 'Bank', 1, 70, 'Conf', 'voided'),"
      "(4, 1, '2026-01-10', 'Tithe', 1, 'Bank', 1, 80, 'Conf', 'voided'),"
      "(5, NULL, '2026-01-20', 'Tithe', 1, 'Bank', 1, 90, 'Conf', 'posted');");
  const auto remittances = list_conference_remittances(book.viewer, book.db, book.sessions);
  EXPECT_EQ(ids_of(remittances), (std::vector<std::int64_t>{5, 2, 1}));
  EXPECT_EQ(remittances[2].status, "posted");
  EXPECT_FALSE(remittances[2].fund_id.has_value());

  const auto batches = list_conference_remittance_batches(book.viewer, book.db, book.sessions);
  // ASSERT stops the test here on a mismatch, because the checks below index into `batches`. Both
  // batches have the same date, so id 2 precedes id 1, and batch 3 is voided.
  ASSERT_EQ(ids_of(batches), (std::vector<std::int64_t>{2, 1}));
  // Batch 2 has no lines yet must still be listed, so lines may not be a condition for a batch to
  // appear.
  EXPECT_TRUE(batches[0].lines.empty());
  // Lines inside a batch run in ascending id order, the opposite of the outer lists.
  EXPECT_EQ(ids_of(batches[1].lines), (std::vector<std::int64_t>{1, 2}));
  EXPECT_FALSE(batches[1].account_id.has_value());
}

}  // namespace
}  // namespace vestrel::testing
