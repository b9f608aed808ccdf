/*
 * Pins the exact JSON text of records, lists and bare values: key names, key order, nulls and
 * escapes, with no spaces between tokens. Records are filled by position, so a member added, moved
 * or retyped in a record shows up here as a changed string or a failed build. The nested cases
 * reuse the text of the inner record as written alone, while the escape table checks
 * `write_json_string` directly. Raw literals hold most expected texts; ordinary ones are used
 * where bytes are given as hex escapes.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "records/records.h"

namespace vestrel::records {
namespace {

// The logo path holds single backslashes in memory, so every text made from this profile must show
// them doubled.
ChurchProfile sample_profile() {
  return {"Grace", "1 Main St", "Springfield", "IL", "62701", "", "", "English", "Auto", "C:\\Books\\logo.png"};
}

// The missing account id sits between present values, so a skipped null would be noticed. The
// batch and list tests reuse this record as their inner element.
ConferenceRemittance sample_remittance() {
  return {7, "2026-02-01", "Tithe", 2, "Checking", std::nullopt, 1500, "Conference", "", "", "posted"};
}

// Text, flags, whole numbers and a list of strings are covered here; empty strings are written as
// "" and never as null.
TEST(WriteJson, AccessAndMasterDataRecords) {
  EXPECT_EQ(write_json(sample_profile()),
            R"({"churchName":"Grace","address":"1 Main St","city":"Springfield","state":"IL","zipCode":"62701",)"
            R"("phone":"","email":"","defaultLanguage":"English","dateFormat":"Auto","logoPath":"C:\\Books\\logo.png"})");
  EXPECT_EQ(write_json(SessionUser{"Ana Ruiz", "ana", "Admin"}), R"({"fullName":"Ana Ruiz","username":"ana","role":"Admin"})");
  EXPECT_EQ(write_json(User{3, "Ana", "ana", "Viewer", true, "2026-01-02 03:04:05"}),
            R"({"id":3,"fullName":"Ana","username":"ana","role":"Viewer","isActive":true,"createdAt":"2026-01-02 03:04:05"})");
  EXPECT_EQ(write_json(Fund{1, "General", "", true, "local", "Active"}),
            R"({"id":1,"name":"General","description":"","isDefault":true,"fundScope":"local","status":"Active"})");
  EXPECT_EQ(write_json(Donor{4, "Jos\xC3\xA9", "", "", "Spanish", 0, "Active"}),
            "{\"id\":4,\"name\":\"Jos\xC3\xA9\",\"email\":\"\",\"phone\":\"\",\"preferredLanguage\":\"Spanish\","
            "\"yearTotalCents\":0,\"status\":\"Active\"}");
  EXPECT_EQ(write_json(Account{2, "Checking", "Checking", -150, "Inactive", "main"}),
            R"({"id":2,"name":"Checking","accountType":"Checking","openingBalanceCents":-150,"status":"Inactive",)"
            R"("description":"main"})");
  EXPECT_EQ(write_json(Department{5, "Youth", "", "Active"}),
            R"({"id":5,"name":"Youth","description":"","status":"Active"})");
  // `afterJson` is a string that happens to hold JSON. It is quoted and escaped like other text,
  // not nested as an object, and the empty `beforeJson` stays "".
  EXPECT_EQ(write_json(AuditLog{9, "create", "fund", 1, "Fund created: General", "", R"({"name":"General"})", "t"}),
            R"({"id":9,"action":"create","entityType":"fund","entityId":1,"summary":"Fund created: General",)"
            R"("beforeJson":"","afterJson":"{\"name\":\"General\"}","createdAt":"t"})");
  // The entry count is the largest unsigned 64-bit value. Passing it through a signed integer
  // would give -1, and through a double it would lose digits.
  EXPECT_EQ(write_json(JournalIntegrityReport{false, 18446744073709551615u, 3, "ab", 0, "", 1767225600, {"one", "two"}}),
            R"({"isValid":false,"totalEntries":18446744073709551615,"lastSequence":3,"lastHash":"ab",)"
            R"("stateSequence":0,"stateLastHash":"","checkedAtUnix":1767225600,"problems":["one","two"]})");
  EXPECT_EQ(write_json(RecoveryKeyResult{"New recovery key created. Save it now.", "ABCD-EFGH"}),
            R"({"message":"New recovery key created. Save it now.","recoveryKey":"ABCD-EFGH"})");
  EXPECT_EQ(write_json(StorageLocations{"/d", "/d/quenlow.sqlite3", "/d/logos", "/d/.audit-journal"}),
            R"({"appDataDir":"/d","databasePath":"/d/quenlow.sqlite3","logosDir":"/d/logos",)"
            R"("auditJournalDir":"/d/.audit-journal"})");
}

TEST(WriteJson, TransactionRecords) {
  // An absent id is written as null and its key stays, so readers find the same keys in each
  // donation.
  EXPECT_EQ(write_json(Donation{1, "2026-01-04", 4, std::nullopt, "Ana", "Tithe", std::nullopt, "Cash", 2, 2500, ""}),
            R"({"id":1,"date":"2026-01-04","donorId":4,"weeklyBatchId":null,"donor":"Ana","fund":"Tithe",)"
            R"("fundId":null,"account":"Cash","accountId":2,"amountCents":2500,"reference":""})");
  EXPECT_EQ(write_json(Expense{2, "2026-01-05", "Power Co", "General", 1, "Checking", std::nullopt, 9000, "Utilities",
                               "#12", "Jan"}),
            R"({"id":2,"date":"2026-01-05","payee":"Power Co","fund":"General","fundId":1,"account":"Checking",)"
            R"("accountId":null,"amountCents":9000,"category":"Utilities","reference":"#12","notes":"Jan"})");
  // The four ids are 1, absent, 2 and 3, all different, so a swap of the from and to sides or of
  // fund and account changes the text.
  EXPECT_EQ(write_json(InternalTransfer{3, "2026-01-06", "General", 1, "Missions", std::nullopt, "Cash", 2, "Checking",
                                        3, 100, "", "n"}),
            R"({"id":3,"date":"2026-01-06","fromFund":"General","fromFundId":1,"toFund":"Missions","toFundId":null,)"
            R"("fromAccount":"Cash","fromAccountId":2,"toAccount":"Checking","toAccountId":3,"amountCents":100,)"
            R"("reference":"","notes":"n"})");
  EXPECT_EQ(write_json(sample_remittance()),
            R"({"id":7,"date":"2026-02-01","fund":"Tithe","fundId":2,"account":"Checking","accountId":null,)"
            R"("amountCents":1500,"recipient":"Conference","reference":"","notes":"","status":"posted"})");
  // The inner remittance must read the same inside `lines` as it does alone, which is why the
  // expected text is put together from `write_json` of the same sample.
  const ConferenceRemittanceBatch batch{4, "2026-02-01", "Checking", 3, 1500, "Conference", "r", "", "posted",
                                        {sample_remittance()}};
  EXPECT_EQ(write_json(batch), R"({"id":4,"date":"2026-02-01","account":"Checking","accountId":3,"totalCents":1500,)"
                               R"("recipient":"Conference","reference":"r","notes":"","status":"posted","lines":[)" +
                                   write_json(sample_remittance()) + "]}");
  // The difference is counted less total: 0 - 2500 = -2500. It is given to the record as a value
  // of its own, and the sign must survive.
  EXPECT_EQ(write_json(WeeklyBatch{6, "Week 1", "2026-01-04", "2026-01-10", "", "open", "", 2500, 0, -2500, "", ""}),
            R"({"id":6,"title":"Week 1","weekStartDate":"2026-01-04","weekEndDate":"2026-01-10","depositDate":"",)"
            R"("status":"open","notes":"","totalCents":2500,"countedTotalCents":0,"differenceCents":-2500,)"
            R"("closedAt":"","closeNotes":""})");
}

TEST(WriteJson, ClosesAndReports) {
  EXPECT_EQ(write_json(MonthlyCloseStatus{2026, 1, "closed"}), R"({"year":2026,"month":1,"status":"closed"})");
  // One total without an id and one with it. Both forms are used again below to tell the summary's
  // lists apart.
  const SummaryTotal by_name{std::nullopt, "2026-01", 0};
  const SummaryTotal by_fund{1, "General", 2500};
  EXPECT_EQ(write_json(by_name), R"({"id":null,"name":"2026-01","totalCents":0})");
  EXPECT_EQ(write_json(NamedBalance{"Cash", -10}), R"({"name":"Cash","balanceCents":-10})");
  // The figures agree with each other: 2500 - 9000 = -6500 cents, or -65.00 in the board text. A
  // filled `byFund` beside an empty `byAccount` shows which list goes to which key.
  EXPECT_EQ(write_json(MonthlySummary{2026, 1, 2500, 9000, -6500, "open", "", "", {by_fund}, {}, "Net -65.00."}),
            R"({"year":2026,"month":1,"totalIncomeCents":2500,"totalExpenseCents":9000,"netCents":-6500,)"
            R"("closeStatus":"open","closeNotes":"","closedAt":"","byFund":[{"id":1,"name":"General","totalCents":2500}],)"
            R"("byAccount":[],"boardSummary":"Net -65.00."})");
  // Neighbouring lists of the same type get different contents: `byFund` is empty, `byAccount`
  // holds the fund total and `byMonth` the total without an id. Exchanging two of them would
  // therefore fail. The months 2 and 12 are written as bare numbers.
  EXPECT_EQ(write_json(AnnualSummary{2026, 1, 2, -1, "closed", "done", "t", {}, {by_fund}, {by_name}, "s", {2, 12},
                                     {NamedBalance{"Missions", -5}}, {}}),
            R"({"year":2026,"totalIncomeCents":1,"totalExpenseCents":2,"netCents":-1,"closeStatus":"closed",)"
            R"("closeNotes":"done","closedAt":"t","byFund":[],"byAccount":[{"id":1,"name":"General","totalCents":2500}],)"
            R"("byMonth":[{"id":null,"name":"2026-01","totalCents":0}],"boardSummary":"s","unclosedMonths":[2,12],)"
            R"("negativeFunds":[{"name":"Missions","balanceCents":-5}],"negativeAccounts":[]})");
  EXPECT_EQ(write_json(ConferenceReport{2026, 2, 0, {}, "No conference funds."}),
            R"({"year":2026,"month":2,"totalCents":0,"byFund":[],"summary":"No conference funds."})");
  EXPECT_EQ(write_json(DonorStatement{4, "Ana", "a@x", "", "Spanish", 2026, 2500,
                                      {DonorStatementLine{"2026-01-04", "Tithe", 2500, ""}}}),
            R"({"donorId":4,"donorName":"Ana","donorEmail":"a@x","donorPhone":"","language":"Spanish","year":2026,)"
            R"("totalCents":2500,"donations":[{"date":"2026-01-04","fund":"Tithe","amountCents":2500,"reference":""}]})");
}

// These groups of lists are written by position, with no keys, so the order of the lists is part
// of the format. An empty list keeps its place as [].
TEST(WriteJson, ListTuplesAreArraysOfArrays) {
  EXPECT_EQ(write_json(DonationLists{}), "[[],[],[]]");
  EXPECT_EQ(write_json(RemittanceLists{}), "[[],[]]");
  // Only the first list is filled; the trailing [] proves that the second is still written.
  const RemittanceLists lists{{sample_remittance()}, {}};
  EXPECT_EQ(write_json(lists), "[[" + write_json(sample_remittance()) + "],[]]");
  EXPECT_EQ(write_json(std::vector<Fund>{}), "[]");
  EXPECT_EQ(write_json(std::vector<Department>{{1, "A", "", "Active"}, {2, "B", "", "Inactive"}}),
            R"([{"id":1,"name":"A","description":"","status":"Active"},{"id":2,"name":"B","description":"","status":"Inactive"}])");
}

TEST(WriteJson, SignInSnapshotKeepsEveryMemberInOrder) {
  // Members are set by name here, and those not mentioned keep their defaults: the lists come out
  // as [] and the recovery key as null.
  BootstrapPayload payload;
  payload.church_profile = sample_profile();
  payload.user = {"Ana", "ana", "Admin"};
  payload.session_token = "0f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a";
  payload.funds = {Fund{1, "General", "", true, "local", "Active"}};
  EXPECT_EQ(write_json(payload),
            "{\"churchProfile\":" + write_json(sample_profile()) +
                R"(,"user":{"fullName":"Ana","username":"ana","role":"Admin"},)"
                R"("sessionToken":"0f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a","recoveryKey":null,"donors":[],)"
                R"("donations":[],"expenses":[],"internalTransfers":[],"conferenceRemittances":[],)"
                R"("conferenceRemittanceBatches":[],)"
                R"("funds":[{"id":1,"name":"General","description":"","isDefault":true,"fundScope":"local","status":"Active"}],)"
                R"("accounts":[],"weeklyBatches":[],"departments":[]})");
  // The search text includes the key that follows, so it proves that the value is quoted and still
  // stands directly before `donors`.
  payload.recovery_key = "K1";
  EXPECT_NE(write_json(payload).find(R"("recoveryKey":"K1","donors")"), std::string::npos);
}

// A member whose text is kept elsewhere is written from there, at its own
// key, and nothing else of the record changes.
TEST(WriteJson, AMemberWrittenElsewhereTakesItsPlace) {
  BootstrapPayload payload;
  payload.session_token = "t";
  payload.funds = {Fund{1, "General", "", true, "local", "Active"}};
  const std::string plain = write_json(payload);
  std::string out;
  // The member is named by its address within `payload`, the same object that is written below.
  // The function appends finished JSON, here a list of one string, which could not have come from
  // the funds themselves.
  const WrittenMember kept[] = {{&payload.funds, [](std::string& text) { text += R"(["kept"])"; }}};
  append_json_with(out, payload, kept);
  // Key and value are cut out together as one exact piece of the plain text. Replacing just that
  // piece makes the comparison cover all the text before and after it.
  const std::string funds = R"("funds":)" + write_json(payload.funds);
  std::string expected = plain;
  expected.replace(plain.find(funds), funds.size(), R"("funds":["kept"])");
  EXPECT_EQ(out, expected);
  // Emptied so that the second text is compared alone. With no replacements the result must equal
  // that of `write_json`.
  out.clear();
  append_json_with(out, payload, {});
  EXPECT_EQ(out, plain);
}

// Values outside a record are complete JSON texts too. A flag must not turn into 0 or 1, and an
// answer with no content is null. The lowest signed value is the hard one: it has no positive
// counterpart in 64 bits, so writing a minus sign and then the negated number would overflow.
TEST(WriteJson, BareAnswers) {
  EXPECT_EQ(write_json(false), "false");
  EXPECT_EQ(write_json(true), "true");
  EXPECT_EQ(write_json(std::monostate{}), "null");
  EXPECT_EQ(write_json(std::string("C:\\Backups\\vestrel-backup-1")), R"("C:\\Backups\\vestrel-backup-1")");
  EXPECT_EQ(write_json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(write_json(std::int64_t{0}), "0");
  EXPECT_EQ(write_json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(write_json(-3), "-3");
  EXPECT_EQ(write_json(std::vector<std::int64_t>{-150, 0}), "[-150,0]");
}

// `written` includes the surrounding quotes. `text` is a `std::string` because one case contains a
// zero byte.
struct EscapeCase {
  std::string text;
  std::string written;
};

class Escapes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escapes, FollowTheTable) { EXPECT_EQ(write_json_string(GetParam().text), GetParam().written); }

INSTANTIATE_TEST_SUITE_P(
    Table, Escapes,
    ::testing::Values(
        EscapeCase{"a\tb\nc\x01", R"("a\tb\nc\u0001")"}, EscapeCase{"\b\f\r", R"("\b\f\r")"},
        EscapeCase{std::string("\0\x1f", 2), R"("\u0000\u001f")"}, EscapeCase{"say \"hi\"", R"("say \"hi\"")"},
        EscapeCase{"C:\\Books", R"("C:\\Books")"}, EscapeCase{"01/02/2026\x7f", "\"01/02/2026\x7f\""},
        EscapeCase{"Espa\xC3\xB1ol \xE2\x80\xA8", "\"Espa\xC3\xB1ol \xE2\x80\xA8\""},
        EscapeCase{"\xF0\x9F\x99\x8F", "\"\xF0\x9F\x99\x8F\""}, EscapeCase{"", R"("")"},
        // Bytes that are not UTF-8 become U+FFFD, one per ill-formed piece.
        EscapeCase{"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
        EscapeCase{"\xC3", "\"\xEF\xBF\xBD\""},
        EscapeCase{"\xE2\x80" "x", "\"\xEF\xBF\xBD" "x\""},
        EscapeCase{"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        EscapeCase{"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""}));

TEST(WriteJson, InvalidTextInsideARecordStillAnswers) {
  // E9 announces a three-byte sequence, but the name ends there, so one U+FFFD takes its place and
  // the closing quote is not swallowed.
  const std::string written = write_json(Donor{1, "Jos\xE9", "", "", "", 0, "Active"});
  EXPECT_NE(written.find("\"name\":\"Jos\xEF\xBF\xBD\""), std::string::npos);
  // Looking for the name alone would miss damage elsewhere, so the whole record must also parse.
  EXPECT_NO_THROW([[maybe_unused]] const Json parsed = Json::parse(written));
}

}  // namespace
}  // namespace vestrel::records
