/*
 * Checks that `record_name` gives a type's name without its namespaces.
 */
#include <gtest/gtest.h>

#include "records/records.h"

TEST(RecordsSmoke, NamesRecords) {
  EXPECT_EQ(vestrel::records::record_name<vestrel::NewFundInput>(), "NewFundInput");
}
