/*
 * Runs SELECTs of literals, so no table is needed, and turns the row into a record through
 * `read_row`. Good rows are compared by the JSON that `write_json` gives, so these tests rest on
 * the writer as well as the reader. Bad rows must throw `DbError`, whose text is compared in full.
 */
#include <gtest/gtest.h>

#include <string>

#include "records/records.h"
#include "support/test_support.h"

namespace vestrel::records {
namespace {

class ReadRow : public ::testing::Test {
 protected:
  // The written form of the record read from the one row `select` gives.
  template <class Record>
  std::string read_one(const std::string& select) {
    return write_json(connection_.query_one(select, read_row<Record>));
  }

  // Declared before the connection: the directory is made before the file is opened in it, and the
  // connection is destroyed first.
  testing::TempDir dir_;
  Connection connection_ = Connection::open(dir_ / "rows.sqlite3");
};

TEST_F(ReadRow, MembersComeFromTheColumnsInOrder) {
  EXPECT_EQ(read_one<Donation>("SELECT 4, '2026-01-05', 2, NULL, 'Ana', 'General', NULL, 'Bank', 3, -150, 'r'"),
            R"({"id":4,"date":"2026-01-05","donorId":2,"weeklyBatchId":null,"donor":"Ana","fund":"General",)"
            R"("fundId":null,"account":"Bank","accountId":3,"amountCents":-150,"reference":"r"})");
  // A flag is set by 1 only.
  EXPECT_EQ(read_one<Fund>("SELECT 1, 'General', '', 1, 'local', 'Active'"),
            R"({"id":1,"name":"General","description":"","isDefault":true,"fundScope":"local","status":"Active"})");
  EXPECT_EQ(read_one<Fund>("SELECT 2, 'Missions', 'm', 2, 'conference', 'Inactive'"),
            R"({"id":2,"name":"Missions","description":"m","isDefault":false,"fundScope":"conference",)"
            R"("status":"Inactive"})");
  // A list member is no column, and columns after the members are left alone.
  EXPECT_EQ(read_one<ConferenceRemittanceBatch>("SELECT 9, '2026-03-01', 'Bank', NULL, 700, 'Office', '', 'n', "
                                                "'posted', 'extra'"),
            R"({"id":9,"date":"2026-03-01","account":"Bank","accountId":null,"totalCents":700,)"
            R"("recipient":"Office","reference":"","notes":"n","status":"posted","lines":[]})");
}

// Indexes count from 0 and the name is the column's alias in the SELECT. The last case selects
// five columns, 0 to 4, so the sixth member fails on index 5.
TEST_F(ReadRow, AColumnOfAnotherTypeFailsWithTheDriverText) {
  const struct {
    const char* select;
    const char* text;
  } cases[] = {
      {"SELECT 'x' AS id, 'Bank', 'Checking', 0, 'Active', ''", "Invalid column type Text at index: 0, name: id"},
      {"SELECT 1, 'Bank', 'Checking', 1.5 AS opening, 'Active', ''",
       "Invalid column type Real at index: 3, name: opening"},
      {"SELECT 1, 'Bank', 'Checking', 0, NULL AS status, ''", "Invalid column type Null at index: 4, name: status"},
      {"SELECT 1, 'Bank', 'Checking', 0, 'Active'", "Invalid column index: 5"},
  };
  for (const auto& c : cases) {
    try {
      read_one<Account>(c.select);
      // Reached only when nothing was thrown. It records a failure without ending the test, so the
      // remaining cases still run.
      ADD_FAILURE() << c.select;
    } catch (const DbError& error) {
      EXPECT_EQ(error.text(), c.text) << c.select;
    }
  }
}

}  // namespace
}  // namespace vestrel::records
