/*
 * Checks how the raw JSON argument text of a command becomes a typed record, and which message
 * comes back when it cannot. The text passes two stages: parse_arguments turns it into a Json
 * value or throws Failure for malformed text, then read_request turns that value into a record or
 * throws ReadError for a wrong shape. reason_of runs both stages and feeds the table-driven cases,
 * while parse_failure looks at the first stage alone. Messages are compared word for word, so a
 * change of wording or of the order of checks shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "records/records.h"
#include "support/syntax_errors.h"
#include "support/value_names.h"

namespace vestrel::records {
namespace {

// Reads `raw` as the argument text of a command and gives "ok" or the reason.
template <class Record>
std::string reason_of(std::string_view raw) {
  // Only ReadError is caught. Malformed text throws Failure instead, which leaves this function
  // and fails the calling test, so a table row cannot mistake a syntax error for a reading error.
  try {
    read_request<Record>(parse_arguments(raw));
    return "ok";
  } catch (const ReadError& error) {
    return error.text();
  }
}

// The plain function pointer hides the record type, so rows for different records can share one
// table and one test body.
struct ReadCase {
  std::string (*read)(std::string_view);
  std::string raw;
  std::string expected;
};

// The fixture holds no state; it only ties the test body below to the tables that are instantiated
// for it.
class ReadingCases : public ::testing::TestWithParam<ReadCase> {};

// Runs once for each row of each table below. The raw text is added to the message because the
// expected reason alone does not tell which row failed.
TEST_P(ReadingCases, GivesTheRecordOrTheFirstReason) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(c.read(c.raw), c.expected) << c.raw;
}

// Each constant is the address of one reason_of instantiation, so a table row can choose its
// record by a short name.
const auto kVoidDonation = &reason_of<VoidDonationInput>;
const auto kFundStatus = &reason_of<FundStatusInput>;
const auto kNewDonation = &reason_of<NewDonationInput>;
const auto kAcceptTerms = &reason_of<AcceptLegalTermsInput>;
const auto kRemittanceBatch = &reason_of<NewConferenceRemittanceBatchInput>;
const auto kNewExpense = &reason_of<NewExpenseInput>;
const auto kNewTransfer = &reason_of<NewInternalTransferInput>;
const auto kAnnualClose = &reason_of<AnnualCloseInput>;
const auto kInitialSetup = &reason_of<InitialSetupInput>;

// Object keys are read in the order of the text, not of the declaration: with amountCents before
// date, both wrong, amountCents is reported. Missing fields are looked for only after all given
// keys are read, so {"reason":5} reports the type of reason and not the missing id. Among missing
// fields the first declared one is named. Unknown keys are skipped whatever they hold, and since
// names match by exact case, "ID" counts as unknown.
INSTANTIATE_TEST_SUITE_P(
    ObjectForm, ReadingCases,
    ::testing::Values(
        ReadCase{kVoidDonation, R"({"id":7,"reason":"x"})", "ok"},
        ReadCase{kVoidDonation, R"({"reason":"x","note":[1,{}],"id":7})", "ok"},
        ReadCase{kVoidDonation, R"({"id":"7","reason":5})", "invalid type: string \"7\", expected i64"},
        ReadCase{kVoidDonation, R"({"reason":5})", "invalid type: integer `5`, expected a string"},
        ReadCase{kVoidDonation, R"({"reason":"x"})", "missing field `id`"},
        ReadCase{kVoidDonation, R"({})", "missing field `id`"},
        ReadCase{kVoidDonation, R"({"ID":7,"reason":"x"})", "missing field `id`"},
        ReadCase{kVoidDonation, R"({"id":7,"reason":null})", "invalid type: null, expected a string"},
        ReadCase{kNewDonation, R"({"date":"d","donorId":1,"fund":"f","account":"a","amountCents":1,"reference":""})",
                 "ok"},
        ReadCase{kNewDonation, R"({"weeklyBatchId":"3"})", "invalid type: string \"3\", expected i64"},
        ReadCase{kNewDonation, R"({"amountCents":"abc","date":5})", "invalid type: string \"abc\", expected i64"},
        ReadCase{kNewDonation, R"({"date":"d","reference":null,"fund":"f","account":"a","amountCents":1})",
                 "invalid type: null, expected a string"},
        ReadCase{kNewDonation, R"({"date":"d","reference":""})", "missing field `donorId`"},
        ReadCase{kNewDonation, R"({"AmountCents":1,"amount_cents":1,"date":"d","donorId":1,"fund":"f",)"
                               R"("account":"a","reference":""})",
                 "missing field `amountCents`"},
        ReadCase{kAcceptTerms, R"({"termsVersion":"v","language":"English","accepted":1})",
                 "invalid type: integer `1`, expected a boolean"},
        ReadCase{kAcceptTerms, R"({"termsVersion":"v","language":"English","accepted":null})",
                 "invalid type: null, expected a boolean"},
        ReadCase{kAcceptTerms, R"({"language":"English"})", "missing field `termsVersion`"},
        ReadCase{kAcceptTerms, R"({"termsVersion":"v","language":""})", "missing field `accepted`"},
        ReadCase{kNewExpense, R"({"amountCents":12.5,"payee":7})", "invalid type: floating point `12.5`, expected i64"},
        ReadCase{kNewExpense, R"({"notes":null,"date":"d"})", "invalid type: null, expected a string"},
        ReadCase{kNewTransfer, R"({"toFund":3,"fromFund":null})", "invalid type: null, expected a string"},
        ReadCase{kAnnualClose, R"({"notes":5,"year":true})", "invalid type: integer `5`, expected a string"},
        ReadCase{kAnnualClose, R"({"year":true,"notes":""})", "invalid type: boolean `true`, expected i64"},
        ReadCase{kInitialSetup, R"({"zipCode":5,"address":5})", "invalid type: integer `5`, expected a string"},
        ReadCase{kInitialSetup, R"({"zipCode":[1]})", "invalid type: sequence, expected a string"},
        ReadCase{kInitialSetup, R"({"zipCode":{}})", "invalid type: map, expected a string"}));

// An array is read by position, in declared order, and a wrong type is reported as soon as it is
// met: ["7"] fails on the string, not on the length 1. Too few elements are noticed when the next
// one is needed, too many only after all fields have been read, so [7,8,9] fails on the 8 while
// [7,"x",1] fails on the length 3. An optional field still takes its place, which null can fill.
INSTANTIATE_TEST_SUITE_P(
    ArrayForm, ReadingCases,
    ::testing::Values(
        ReadCase{kVoidDonation, R"([7,"x"])", "ok"},
        ReadCase{kVoidDonation, R"([])", "invalid length 0, expected struct VoidDonationInput with 2 elements"},
        ReadCase{kVoidDonation, R"([7])", "invalid length 1, expected struct VoidDonationInput with 2 elements"},
        ReadCase{kVoidDonation, R"(["7"])", "invalid type: string \"7\", expected i64"},
        ReadCase{kVoidDonation, R"([7,"x",1])", "invalid length 3, expected fewer elements in array"},
        ReadCase{kVoidDonation, R"([7,8,9])", "invalid type: integer `8`, expected a string"},
        ReadCase{kFundStatus, R"([])", "invalid length 0, expected struct FundStatusInput with 1 element"},
        ReadCase{kFundStatus, R"([7,8])", "invalid length 2, expected fewer elements in array"},
        ReadCase{kNewDonation, R"(["d",1,null,"f","a",1])",
                 "invalid length 6, expected struct NewDonationInput with 7 elements"},
        ReadCase{kNewDonation, R"(["d",1,null,"f","a",1,"",{}])", "invalid length 8, expected fewer elements in array"},
        ReadCase{kNewDonation, R"(["d",12.0])", "invalid type: floating point `12.0`, expected i64"},
        ReadCase{kNewDonation, R"([5,1])", "invalid type: integer `5`, expected a string"},
        ReadCase{kAcceptTerms, R"(["v","English"])",
                 "invalid length 2, expected struct AcceptLegalTermsInput with 3 elements"},
        ReadCase{kAcceptTerms, R"(["v","English",null])", "invalid type: null, expected a boolean"},
        ReadCase{kAnnualClose, R"([2026,5])", "invalid type: integer `5`, expected a string"}));

// Only an object or an array can stand for a record. For anything else the message names the
// record itself as what was expected, where a field's message names the field's type.
INSTANTIATE_TEST_SUITE_P(
    NotARecord, ReadingCases,
    ::testing::Values(ReadCase{kVoidDonation, "null", "invalid type: null, expected struct VoidDonationInput"},
                      ReadCase{kVoidDonation, R"("abc")", "invalid type: string \"abc\", expected struct VoidDonationInput"},
                      ReadCase{kVoidDonation, "5", "invalid type: integer `5`, expected struct VoidDonationInput"},
                      ReadCase{kVoidDonation, "true", "invalid type: boolean `true`, expected struct VoidDonationInput"},
                      ReadCase{kFundStatus, "-1.5", "invalid type: floating point `-1.5`, expected struct FundStatusInput"}));

// The lines field must be an array, which may be empty but not null. Each line is a record of its
// own, in object or array form, and its errors name the line's struct. A line is read when its key
// is met, so {"lines":["x"]} reports the bad line before the missing date.
INSTANTIATE_TEST_SUITE_P(
    RemittanceLines, ReadingCases,
    ::testing::Values(
        ReadCase{kRemittanceBatch, R"(["d","a","r","","",[]])", "ok"},
        ReadCase{kRemittanceBatch, R"(["d","a","r","","",{}])", "invalid type: map, expected a sequence"},
        ReadCase{kRemittanceBatch, R"(["d","a","r","","",null])", "invalid type: null, expected a sequence"},
        ReadCase{kRemittanceBatch, R"({"date":"d","account":"a","recipient":"r","reference":"","notes":""})",
                 "missing field `lines`"},
        ReadCase{kRemittanceBatch, R"({"lines":["x"]})",
                 "invalid type: string \"x\", expected struct NewConferenceRemittanceBatchLineInput"},
        ReadCase{kRemittanceBatch, R"({"lines":[5]})",
                 "invalid type: integer `5`, expected struct NewConferenceRemittanceBatchLineInput"},
        ReadCase{kRemittanceBatch, R"({"lines":[["General",1,""],{"amountCents":1,"notes":""}]})",
                 "missing field `fund`"},
        ReadCase{kRemittanceBatch, R"({"lines":[["General"]]})",
                 "invalid length 1, expected struct NewConferenceRemittanceBatchLineInput with 3 elements"}));

// Integer fields against every number form, from the raw argument text.
INSTANTIATE_TEST_SUITE_P(
    NumberForms, ReadingCases,
    ::testing::Values(
        ReadCase{kFundStatus, R"({"id":1250})", "ok"}, ReadCase{kFundStatus, R"({"id":-5})", "ok"},
        ReadCase{kFundStatus, R"({"id":0})", "ok"},
        ReadCase{kFundStatus, R"({"id":-0})", "invalid type: floating point `-0.0`, expected i64"},
        ReadCase{kFundStatus, R"({"id":12.5})", "invalid type: floating point `12.5`, expected i64"},
        ReadCase{kFundStatus, R"({"id":1250.0})", "invalid type: floating point `1250.0`, expected i64"},
        ReadCase{kFundStatus, R"({"id":12.0})", "invalid type: floating point `12.0`, expected i64"},
        ReadCase{kFundStatus, R"({"id":1e3})", "invalid type: floating point `1000.0`, expected i64"},
        ReadCase{kFundStatus, R"({"id":1e16})", "invalid type: floating point `1e16`, expected i64"},
        ReadCase{kFundStatus, R"({"id":1.5e-7})", "invalid type: floating point `1.5e-7`, expected i64"},
        ReadCase{kFundStatus, R"({"id":0.00001})", "invalid type: floating point `0.00001`, expected i64"},
        ReadCase{kFundStatus, R"({"id":9999999999999998.0})",
                 "invalid type: floating point `9999999999999998.0`, expected i64"},
        ReadCase{kFundStatus, R"({"id":9223372036854775807})", "ok"},
        ReadCase{kFundStatus, R"({"id":-9223372036854775808})", "ok"},
        ReadCase{kFundStatus, R"({"id":9223372036854775808})",
                 "invalid value: integer `9223372036854775808`, expected i64"},
        ReadCase{kFundStatus, R"({"id":18446744073709551615})",
                 "invalid value: integer `18446744073709551615`, expected i64"},
        ReadCase{kFundStatus, R"({"id":18446744073709551616})",
                 "invalid type: floating point `1.8446744073709552e19`, expected i64"},
        ReadCase{kFundStatus, R"({"id":-9223372036854775809})",
                 "invalid type: floating point `-9.223372036854776e18`, expected i64"},
        ReadCase{kFundStatus, R"({"id":true})", "invalid type: boolean `true`, expected i64"},
        ReadCase{kFundStatus, R"({"id":[1]})", "invalid type: sequence, expected i64"}));

// The form in which a number is held decides the later message: a float gives "invalid type",
// while an integer above the i64 range gives "invalid value". The indexes below follow the order
// of the array in the text.
TEST(ParseArguments, HoldsEachNumberInItsForm) {
  const Json parsed = parse_arguments(
      R"([5,-5,9223372036854775807,9223372036854775808,18446744073709551616,-9223372036854775809,-0,-0.0,1e3,0])");
  // is_number_integer is true for unsigned numbers as well, so the second check is needed to show
  // that 5 is held as signed. The library's own parser would hold a non-negative integer as
  // unsigned.
  EXPECT_TRUE(parsed[0].is_number_integer() && !parsed[0].is_number_unsigned());
  EXPECT_EQ(parsed[0].get<std::int64_t>(), 5);
  EXPECT_EQ(parsed[1].get<std::int64_t>(), -5);
  // 9223372036854775807 is the largest i64, so it is still signed. One more fits only an unsigned
  // 64-bit integer, and 18446744073709551616, which is 2^64, fits neither and becomes a float.
  EXPECT_FALSE(parsed[2].is_number_unsigned());
  EXPECT_TRUE(parsed[3].is_number_unsigned());
  EXPECT_TRUE(parsed[4].is_number_float());
  EXPECT_TRUE(parsed[5].is_number_float());
  ASSERT_TRUE(parsed[6].is_number_float());
  // -0.0 compares equal to 0.0, so only the sign bit can show that the minus was kept. As an
  // integer, -0 would lose it.
  EXPECT_TRUE(std::signbit(parsed[6].get<double>()));
  EXPECT_TRUE(parsed[7].is_number_float());
  EXPECT_TRUE(parsed[8].is_number_float());
  EXPECT_TRUE(parsed[9].is_number_integer() && !parsed[9].is_number_unsigned());
  // A text that is a single bare number goes through the same handling as one inside an array.
  EXPECT_EQ(parse_arguments("-0").dump(), "-0.0");
}

// A repeated key is not an error at either stage; the later 2024 replaces 2023 before the record
// is read.
TEST(ParseArguments, RepeatedKeyKeepsTheLastValue) {
  EXPECT_EQ(read_request<AnnualSummaryInput>(parse_arguments(R"({"year":2023,"year":2024})")).year, 2024);
}

// The two exception types keep the stages apart: bad syntax must come as Failure, and ReadError is
// left for well-formed text of the wrong shape.
TEST(ParseArguments, MalformedTextIsAFailureWithTheReadersText) {
  // The cases are an unclosed object, a key without a value, an empty text, a trailing comma, and
  // a string holding the byte FF, which cannot occur in UTF-8.
  for (const char* raw : {"{", "{\"a\":}", "", "[1,]", "\"\xff\""}) {
    try {
      parse_arguments(raw);
      // Reached only when the parse does not throw, which would mean that malformed text was
      // accepted.
      ADD_FAILURE() << raw;
    } catch (const ReadError&) {
      // This clause stands before the one for Failure, so that a ReadError would be caught here
      // even if it derived from Failure.
      ADD_FAILURE() << "a malformed text is not a reading error: " << raw;
    } catch (const Failure& failure) {
      EXPECT_NE(failure.text().find("parse error"), std::string::npos) << failure.text();
    }
  }
}

// The text of the Failure that parsing `raw` throws, or "" when it parses.
std::string parse_failure(std::string_view raw) {
  // Only Failure is turned into text; an exception of another type passes through and fails the
  // calling test.
  try {
    parse_arguments(raw);
  } catch (const Failure& failure) {
    return failure.text();
  }
  // The empty string marks a successful parse, so a text that parses against expectation shows up
  // as a mismatch with the expected message.
  return "";
}

// The library's own syntax messages end with the text last read, which here would repeat part of a
// password. The expected messages keep the position and the cause but leave that part out.
TEST(ParseArguments, TheReadersMessageNeverQuotesTheText) {
  struct Case {
    std::string raw;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {R"({"password":"hunter2 secret)",
       "[json.exception.parse_error.101] parse error at line 1, column 28: syntax error while parsing value - "
       "invalid string: missing closing quote"},
      {"{\"password\":\"hunter2\tsecret\"}",
       "[json.exception.parse_error.101] parse error at line 1, column 21: syntax error while parsing value - "
       "invalid string: control character U+0009 (HT) must be escaped to \\u0009 or \\t"},
      {R"({"password":hunter2})",
       "[json.exception.parse_error.101] parse error at line 1, column 13: syntax error while parsing value - "
       "invalid literal"},
      {"{\"a\":1}\n{\"password\":\"hunter2\"}",
       "[json.exception.parse_error.101] parse error at line 2, column 1: syntax error while parsing value - "
       "unexpected '{'; expected end of input"},
  };
  // The failure message does print the raw text, which is harmless because the passwords are made
  // up for these cases.
  for (const Case& c : cases) EXPECT_EQ(parse_failure(c.raw), c.expected) << c.raw;
}

// The cases come from a table in the test support code, and argument_failure() gives the wording
// that applies to command arguments.
TEST(ParseArguments, StopsWhereEveryReaderStops) {
  for (const testing::SyntaxErrorCase& c : testing::kSyntaxErrors) {
    EXPECT_EQ(parse_failure(c.text), c.argument_failure()) << c.text;
  }
}

TEST(ParseArguments, AByteOrderMarkIsRefusedLikeAnyStrayByte) {
  // The library would skip a leading byte order mark. Here its first byte is refused at column 1,
  // with the same message as the letter x in the same place.
  const std::string expected =
      "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
      "invalid literal";
  EXPECT_EQ(parse_failure("\xEF\xBB\xBF{\"year\":2024}"), expected);
  // A text of nothing but the mark gives the same failure, so it is not treated as an empty text.
  EXPECT_EQ(parse_failure("\xEF\xBB\xBF"), expected);
  EXPECT_EQ(parse_failure("x{\"year\":2024}"), expected);
  // Inside a string the same bytes are ordinary text.
  EXPECT_EQ(parse_arguments("[\"\xEF\xBB\xBF\"]")[0], "\xEF\xBB\xBF");
}

// The library would take a NUL for the end of the text and never read what
// follows it; a NUL is read like any other byte instead.
TEST(ParseArguments, ANulByteIsReadLikeAnyOtherByte) {
  using namespace std::string_literals;
  // The column is left open at the end, so that each case can add its own.
  const std::string prefix = "[json.exception.parse_error.101] parse error at line 1, column ";
  const std::string stray = ": syntax error while parsing value - invalid literal";
  // Once a whole value has been read only the end of the input may follow, and the message then
  // says so.
  const std::string after_value = stray + "; expected end of input";
  // The s suffix keeps the bytes after \0; a plain literal turned into a std::string would end at
  // the first NUL. The object {"year":2024} takes 13 characters, so a NUL right after it is at
  // column 14. In [2024\0] it is at column 6, where the reader is inside an array and expects its
  // end.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\"year\":2024}\0 garbage"s, prefix + "14" + after_value},
      {"{\"year\":2024}\0"s, prefix + "14" + after_value},
      {"{\"year\":2024}\n\0"s, "[json.exception.parse_error.101] parse error at line 2, column 1" + after_value},
      {"{\"year\":\0 2024}"s, prefix + "9" + stray},
      {"\0{\"year\":2024}"s, prefix + "1" + stray},
      {"[2024\0]"s, prefix + "6: syntax error while parsing array - invalid literal; expected ']'"},
      {"[\"a\0b\"]"s,
       prefix + "4: syntax error while parsing value - invalid string: control character U+0000 (NUL) must be "
                "escaped to \\u0000"},
  };
  for (const auto& [raw, expected] : cases) EXPECT_EQ(parse_failure(raw), expected) << raw;
  // Escaped, a NUL is text like any other character.
  EXPECT_EQ(parse_arguments(R"(["a\u0000b"])")[0], "a\0b"s);
}

// The library would refuse the whole text for one number beyond the range of a double. Holding it
// as an infinity lets a command succeed when the number sits under a key that its record does not
// read.
TEST(ParseArguments, ANumberTooLargeForADoubleIsAnInfinityThatOnlyItsReaderRefuses) {
  // The largest double is about 1.8e308, so -2E+308 is already out of range. The nested array
  // shows that depth does not matter, and the text value that a string of the same characters is
  // left alone.
  const Json parsed = parse_arguments(R"({"year":2024,"big":1e400,"small":-2E+308,"deep":[[1e99999,7]],"text":"1e400"})");
  // year is the only field of this record, so the infinities under the other keys are never looked
  // at.
  EXPECT_EQ(read_request<AnnualSummaryInput>(parsed).year, 2024);
  EXPECT_TRUE(std::isinf(parsed["big"].get<double>()) && parsed["big"].get<double>() > 0);
  EXPECT_TRUE(std::isinf(parsed["small"].get<double>()) && parsed["small"].get<double>() < 0);
  EXPECT_TRUE(std::isinf(parsed["deep"][0][0].get<double>()));
  EXPECT_EQ(parsed["deep"][0][1], 7);
  EXPECT_EQ(parsed["text"], "1e400");
  // When the field that is read holds the infinity, it is refused by the ordinary type check, with
  // the value spelled inf.
  EXPECT_EQ(reason_of<AnnualSummaryInput>(R"({"year":1e400})"), "invalid type: floating point `inf`, expected i64");
  // An integer without an exponent can overflow as well: 400 nines are far more than the 309
  // digits of the largest double.
  EXPECT_EQ(reason_of<AnnualSummaryInput>("[" + std::string(400, '9') + "]"),
            "invalid type: floating point `inf`, expected i64");
  // A later fault is reported where it stands in the text as sent.
  EXPECT_EQ(parse_failure(R"({"a":1e400,"b":x})"), parse_failure(R"({"a":12345,"b":x})"));
}

// Each value is put into a field that cannot accept it, so that its name appears in the message.
TEST(DescribeUnexpected, NamesEachValueAsEveryReaderDoes) {
  for (const auto& [json, name] : testing::kValueNamesBesideStrings) {
    // The valid id comes first, so the value under reason is the first thing that can fail.
    EXPECT_EQ(reason_of<VoidDonationInput>(R"({"id":7,"reason":)" + std::string(json) + "}"),
              "invalid type: " + std::string(name) + ", expected a string")
        << json;
  }
  // Strings need a field of another type, because reason would accept them; the integer field id
  // refuses them all.
  for (const auto& [json, name] : testing::kStringValueNames) {
    EXPECT_EQ(reason_of<VoidDonationInput>(R"({"reason":"x","id":)" + std::string(json) + "}"),
              "invalid type: " + std::string(name) + ", expected i64")
        << json;
  }
}

TEST(ParseArguments, ANumberEndsWhereTheReaderEndsIt) {
  // Only the number the reader reads is put aside: what follows it in the
  // same word is still refused where it stands.
  EXPECT_EQ(parse_failure("[1e400-5]"), parse_failure("[1e000-5]"));
  // Each pair differs only in the digits of the exponent and has the same length, so the fault
  // must fall on the same column. The text with 000 holds no number that is too large, which makes
  // it the measure for the other.
  EXPECT_EQ(parse_failure("[1e400e5]"), parse_failure("[1e000e5]"));
  // A JSON number cannot go on after a leading zero, so the number ends at 0 and the rest is a
  // fault, not part of a large number.
  EXPECT_EQ(parse_failure("[01e400]"), parse_failure("[01e000]"));
  // The point needs a digit after it, so this is a syntax error and not an infinity.
  EXPECT_EQ(parse_failure("[1.e400]"), parse_failure("[1.e000]"));
  // The three numbers cover a fraction with an exponent, an exponent with a plus sign, and a long
  // run of digits before a fraction.
  const Json parsed = parse_arguments("[1.5e400,-0.1E+999," + std::string(400, '7') + ".25]");
  for (const Json& value : parsed) EXPECT_TRUE(std::isinf(value.get<double>())) << value;
  // The sign has to survive: -0.1E+999 becomes minus infinity.
  EXPECT_LT(parsed[1].get<double>(), 0);
}

// The strings are given as raw UTF-8 bytes and the expected text as raw literals, so the
// backslashes in it are real characters. Where a letter follows a byte escape the literal is
// split, since a hex escape takes in every hex digit after it, and b is one.
TEST(DescribeUnexpected, SpellsOutHiddenCharactersOfStrings) {
  EXPECT_EQ(describe_unexpected(Json("a\"b\\c\td\r\n")), R"(string "a\"b\\c\td\r\n")");
  // Control characters without a short escape are written as their code point in hex, with no
  // leading zeros.
  EXPECT_EQ(describe_unexpected(Json(std::string("\x01\x7f", 2))), R"(string "\u{1}\u{7f}")");
  EXPECT_EQ(describe_unexpected(Json(std::string("\0", 1))), R"(string "\0")");
  EXPECT_EQ(describe_unexpected(Json("Jos\xC3\xA9")), "string \"Jos\xC3\xA9\"");
  // Spaces other than the blank, invisible format characters, combining
  // marks, private-use and unassigned code points are spelled out; letters
  // of any script and symbols are not.
  EXPECT_EQ(describe_unexpected(Json("a\xC2\xA0" "b")), R"(string "a\u{a0}b")");
  EXPECT_EQ(describe_unexpected(Json("e\xCC\x81")), R"(string "e\u{301}")");
  EXPECT_EQ(describe_unexpected(Json("\xE2\x80\x8B\xE3\x80\x80")), R"(string "\u{200b}\u{3000}")");
  // The two code points are U+E000, which is private use, and U+0378, which is unassigned.
  EXPECT_EQ(describe_unexpected(Json("\xEE\x80\x80\xCD\xB8")), R"(string "\u{e000}\u{378}")");
  EXPECT_EQ(describe_unexpected(Json("\xE2\x80\xA8\xEF\xBB\xBF")), R"(string "\u{2028}\u{feff}")");
  EXPECT_EQ(describe_unexpected(Json("\xE6\x97\xA5\xF0\x9F\x98\x80\xE2\x82\xAC")),
            "string \"\xE6\x97\xA5\xF0\x9F\x98\x80\xE2\x82\xAC\"");
  EXPECT_EQ(describe_unexpected(Json(false)), "boolean `false`");
  EXPECT_EQ(describe_unexpected(Json(-7)), "integer `-7`");
  // A whole float keeps its ".0", which sets it apart from the integer 0 in a message.
  EXPECT_EQ(describe_unexpected(Json(0.0)), "floating point `0.0`");
  EXPECT_EQ(describe_unexpected(Json(-1e-7)), "floating point `-1e-7`");
  EXPECT_EQ(describe_unexpected(Json(123456.789)), "floating point `123456.789`");
}

// The object lists its keys in the reverse of the declared order, while the array has to follow
// that order; both must fill the same fields.
TEST(ReadRequest, ObjectAndArrayGiveTheSameRecord) {
  const auto from_object = read_request<NewDonationInput>(parse_arguments(
      R"({"reference":" r ","weeklyBatchId":null,"amountCents":-5,"account":"Cash","fund":"","donorId":3,"date":"x"})"));
  // The null in third place stands for weekly_batch_id; without it each later value would move up
  // one field.
  const auto from_array = read_request<NewDonationInput>(parse_arguments(R"(["x",3,null,"","Cash",-5," r "])"));
  // The reader checks types and nothing more: the date "x", the empty fund and the amount -5 all
  // pass, and the blanks around "r" are kept.
  for (const auto& record : {from_object, from_array}) {
    EXPECT_EQ(record.date, "x");
    EXPECT_EQ(record.donor_id, 3);
    EXPECT_EQ(record.weekly_batch_id, std::nullopt);
    EXPECT_EQ(record.fund, "");
    EXPECT_EQ(record.account, "Cash");
    EXPECT_EQ(record.amount_cents, -5);
    EXPECT_EQ(record.reference, " r ");
  }
  EXPECT_EQ(read_request<NewDonationInput>(parse_arguments(R"(["x",3,12,"","Cash",1,""])")).weekly_batch_id, 12);
}

TEST(ReadRequest, OptionalFieldsAreNoneWhenAbsentOrNull) {
  EXPECT_EQ(read_request<NewFundInput>(parse_arguments(R"({"name":"n","description":""})")).fund_scope, std::nullopt);
  EXPECT_EQ(read_request<NewFundInput>(parse_arguments(R"(["n","",null])")).fund_scope, std::nullopt);
  EXPECT_EQ(read_request<NewFundInput>(parse_arguments(R"(["n","","local"])")).fund_scope, "local");
  // In array form even an optional field needs its place, so two elements are too few, though the
  // object form may leave the key out.
  EXPECT_EQ(reason_of<NewFundInput>(R"(["n",""])"), "invalid length 2, expected struct NewFundInput with 3 elements");
  // UpdateFundInput declares fundScope as required, unlike NewFundInput, so here both absence and
  // null are errors.
  EXPECT_EQ(reason_of<UpdateFundInput>(R"({"id":1,"name":"n","description":""})"), "missing field `fundScope`");
  EXPECT_EQ(reason_of<UpdateFundInput>(R"([1,"n","",null])"), "invalid type: null, expected a string");
  const auto statements = read_request<AnnualStatementsInput>(parse_arguments(R"({"year":2026,"language":"","donorId":0})"));
  // 0 is a given value and must not be confused with an absent donor.
  EXPECT_EQ(statements.donor_id, 0);
}

TEST(ReadRequest, RemittanceLinesMixBothFormsInOrder) {
  const auto batch = read_request<NewConferenceRemittanceBatchInput>(parse_arguments(
      R"({"date":"d","account":"a","recipient":"r","reference":"","notes":"",)"
      R"("lines":[["General",150,"n1"],{"notes":"n2","fund":"Tithe","amountCents":-2,"id":null}]})"));
  // The check must stop the test when it fails, because the lines below index both elements.
  ASSERT_EQ(batch.lines.size(), 2u);
  EXPECT_EQ(batch.lines[0].fund, "General");
  EXPECT_EQ(batch.lines[0].amount_cents, 150);
  EXPECT_EQ(batch.lines[0].notes, "n1");
  // The second line names its keys out of order and carries an id that a line does not have; the
  // key is skipped, null and all.
  EXPECT_EQ(batch.lines[1].fund, "Tithe");
  EXPECT_EQ(batch.lines[1].amount_cents, -2);
  EXPECT_EQ(batch.lines[1].notes, "n2");
}

TEST(ReadRequest, AcceptLegalTermsReadsTheBoolean) {
  EXPECT_TRUE(read_request<AcceptLegalTermsInput>(parse_arguments(R"(["v","English",true])")).accepted);
  EXPECT_FALSE(read_request<AcceptLegalTermsInput>(
                   parse_arguments(R"({"accepted":false,"language":"English","termsVersion":"v"})"))
                   .accepted);
}

// Every record: its name in the type error, its field count in the length
// error, and its first declared key in the missing-field error.
struct RecordShape {
  // Same pointer type as in ReadCase, so reason_of can be stored for every record.
  std::string (*read)(std::string_view);
  std::string name;
  int fields;
  std::string first_key;
};

// Three tiny texts draw out the three facts: null gives the record's name, [] its field count, and
// {} its first declared key, because missing fields are reported in declared order.
TEST(ReadRequest, EveryRecordHasItsNameCountAndFirstKey) {
  // The macro writes the type once and makes both the function pointer and the expected name from
  // it, so the two cannot differ. A new record needs a row here and a higher count below.
  const std::vector<RecordShape> shapes = {
#define SHAPE(Type, count, key) {&reason_of<Type>, #Type, count, key}
      SHAPE(AcceptLegalTermsInput, 3, "termsVersion"), SHAPE(InitialSetupInput, 13, "churchName"),
      SHAPE(LoginInput, 2, "username"), SHAPE(ChangePasswordInput, 3, "username"),
      SHAPE(ResetPasswordWithRecoveryInput, 3, "username"), SHAPE(NewUserInput, 4, "fullName"),
      SHAPE(UpdateUserInput, 3, "id"), SHAPE(DeactivateUserInput, 1, "id"), SHAPE(ReactivateUserInput, 1, "id"),
      SHAPE(FundStatusInput, 1, "id"), SHAPE(AccountStatusInput, 1, "id"),
      SHAPE(UpdateChurchProfileInput, 10, "churchName"), SHAPE(NewFundInput, 3, "name"),
      SHAPE(UpdateFundInput, 4, "id"), SHAPE(UpdateFundScopeInput, 2, "id"), SHAPE(NewAccountInput, 4, "name"),
      SHAPE(UpdateAccountInput, 4, "id"), SHAPE(NewDonorInput, 4, "name"), SHAPE(MonthlySummaryInput, 2, "year"),
      SHAPE(MonthlyCloseInput, 3, "year"), SHAPE(AnnualSummaryInput, 1, "year"), SHAPE(AnnualCloseInput, 2, "year"),
      SHAPE(AnnualStatementsInput, 3, "year"), SHAPE(NewDonationInput, 7, "date"),
      SHAPE(UpdateDonationInput, 8, "id"), SHAPE(VoidDonationInput, 2, "id"), SHAPE(NewWeeklyBatchInput, 5, "title"),
      SHAPE(CloseWeeklyBatchInput, 3, "id"), SHAPE(ReopenWeeklyBatchInput, 2, "id"),
      SHAPE(NewExpenseInput, 8, "date"), SHAPE(UpdateExpenseInput, 9, "id"), SHAPE(VoidExpenseInput, 2, "id"),
      SHAPE(NewInternalTransferInput, 8, "date"), SHAPE(UpdateInternalTransferInput, 9, "id"),
      SHAPE(NewConferenceRemittanceInput, 7, "date"), SHAPE(NewConferenceRemittanceBatchLineInput, 3, "fund"),
      SHAPE(NewConferenceRemittanceBatchInput, 6, "date"), SHAPE(VoidConferenceRemittanceBatchInput, 2, "id"),
      SHAPE(BackupPasswordInput, 1, "password"),
#undef SHAPE
  };
  // Guards the table itself, since the loop would pass just as well with a row lost.
  ASSERT_EQ(shapes.size(), 39u);
  for (const RecordShape& shape : shapes) {
    EXPECT_EQ(shape.read("null"), "invalid type: null, expected struct " + shape.name);
    // The message says "1 element" but "2 elements", so the word follows the count.
    EXPECT_EQ(shape.read("[]"), "invalid length 0, expected struct " + shape.name + " with " +
                                    std::to_string(shape.fields) + (shape.fields == 1 ? " element" : " elements"));
    EXPECT_EQ(shape.read("{}"), "missing field `" + shape.first_key + "`");
  }
}

// The keys of the longer records, spelled out: a full object reads.
TEST(ReadRequest, KeysAreTheCamelCaseNames) {
  // A misspelt key would be skipped as unknown and its required field reported missing, so "ok"
  // proves the spelling of all nine keys.
  EXPECT_EQ(reason_of<UpdateInternalTransferInput>(
                R"({"id":1,"date":"","fromFund":"","toFund":"","fromAccount":"","toAccount":"","amountCents":1,)"
                R"("reference":"","notes":""})"),
            "ok");
  EXPECT_EQ(reason_of<InitialSetupInput>(
                R"({"churchName":"","address":"","city":"","state":"","zipCode":"","phone":"","email":"",)"
                R"("defaultLanguage":"","dateFormat":"","logoPath":"","fullName":"","username":"","password":""})"),
            "ok");
  EXPECT_EQ(reason_of<NewAccountInput>(R"({"name":"","accountType":"","openingBalanceCents":-1,"description":""})"),
            "ok");
  EXPECT_EQ(reason_of<NewWeeklyBatchInput>(
                R"({"title":"","weekStartDate":"","weekEndDate":"","depositDate":"","notes":""})"),
            "ok");
  EXPECT_EQ(reason_of<CloseWeeklyBatchInput>(R"({"id":1,"countedTotalCents":0,"notes":""})"), "ok");
  EXPECT_EQ(reason_of<ResetPasswordWithRecoveryInput>(R"({"username":"","recoveryKey":"","newPassword":""})"), "ok");
  EXPECT_EQ(reason_of<ChangePasswordInput>(R"({"username":"","currentPassword":"","newPassword":""})"), "ok");
  EXPECT_EQ(reason_of<NewDonorInput>(R"({"name":"","email":"","phone":"","preferredLanguage":""})"), "ok");
  EXPECT_EQ(reason_of<UpdateFundScopeInput>(R"({"id":1,"fundScope":""})"), "ok");
  // Nine of the ten keys are given, so the message must name the one left out.
  EXPECT_EQ(reason_of<UpdateChurchProfileInput>(
                R"({"churchName":"","address":"","city":"","state":"","zipCode":"","phone":"","email":"",)"
                R"("defaultLanguage":"","dateFormat":""})"),
            "missing field `logoPath`");
}

}  // namespace
}  // namespace vestrel::records
