// The encrypted backup file: layout, key, cipher, compression and the strict
// reading of its JSON payload.
#include "backup/payload_text.h"
#include "backup_fixture.h"
#include "support/syntax_errors.h"
#include "support/value_names.h"
#include "support/whole_values.h"

namespace vestrel::testing {
namespace {

using backup::Bytes;
using backup::EncryptedBackupPayload;

EncryptedBackupPayload sample_payload() {
  EncryptedBackupPayload payload;
  payload.version = 2;
  payload.created_at_unix = 1767225600;
  payload.database = {0, 1, 2, 255, 128};
  payload.logos = {{"church-logo-1.png", {80, 78, 71}}, {"sub/dir/a \"b\".svg", {}}};
  payload.audit_journal = {{"audit-journal.jsonl", {'{', '}', '\n'}}};
  return payload;
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string decode_failure(const std::string& json) {
  return failure_of([&] { backup::decode_backup_payload(json); });
}

TEST(EncryptedFile, RoundTripAndLayout) {
  const EncryptedBackupPayload payload = sample_payload();
  const Bytes first = backup::write_encrypted_backup(payload, kBackupPassword);
  const Bytes second = backup::write_encrypted_backup(payload, kBackupPassword);
  ASSERT_EQ(std::string(first.begin(), first.begin() + 4), "QWB1");
  EXPECT_EQ(first.size(), second.size());
  EXPECT_NE(Bytes(first.begin() + 4, first.end()), Bytes(second.begin() + 4, second.end()));  // fresh salt and nonce
  EXPECT_EQ(backup::read_encrypted_backup(first, kBackupPassword), payload);
  EXPECT_EQ(backup::read_encrypted_backup(second, kBackupPassword), payload);

  // The file is magic, salt, nonce, then the gzip member under AES-256-GCM
  // with the Argon2id key: decrypting by hand gives the fixed gzip header.
  const std::string json = backup::encode_backup_payload(payload);
  const Bytes compressed = backup::gzip_bytes(bytes_of(json));
  EXPECT_EQ(first.size(), 48 + compressed.size());
  EXPECT_EQ(Bytes(compressed.begin(), compressed.begin() + 10),
            (Bytes{0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}));
  EXPECT_EQ(backup::gunzip_bytes(compressed), bytes_of(json));
}

TEST(EncryptedFile, PayloadJsonIsCompactWithFixedKeyOrder) {
  EXPECT_EQ(backup::encode_backup_payload(sample_payload()),
            "{\"version\":2,\"createdAtUnix\":1767225600,\"database\":[0,1,2,255,128],"
            "\"logos\":[{\"relativePath\":\"church-logo-1.png\",\"bytes\":[80,78,71]},"
            "{\"relativePath\":\"sub/dir/a \\\"b\\\".svg\",\"bytes\":[]}],"
            "\"auditJournal\":[{\"relativePath\":\"audit-journal.jsonl\",\"bytes\":[123,125,10]}]}");
}

TEST(EncryptedFile, KeyIsArgon2idWithTheBackupParameters) {
  // Argon2id v19, m=19456 KiB, t=2, p=1, 32 bytes: checked against the
  // library's encoded form for the same inputs.
  const Bytes salt(16, 7);
  const auto key = backup::derive_backup_key(kBackupPassword, salt);
  char encoded[256];
  ASSERT_EQ(argon2id_hash_encoded(2, 19456, 1, kBackupPassword, std::strlen(kBackupPassword), salt.data(), salt.size(),
                                  32, encoded, sizeof encoded),
            ARGON2_OK);
  EXPECT_EQ(argon2id_verify(encoded, kBackupPassword, std::strlen(kBackupPassword)), ARGON2_OK);
  Bytes raw(32);
  ASSERT_EQ(argon2id_hash_raw(2, 19456, 1, kBackupPassword, std::strlen(kBackupPassword), salt.data(), salt.size(),
                              raw.data(), raw.size()),
            ARGON2_OK);
  EXPECT_EQ(Bytes(key.begin(), key.end()), raw);
  EXPECT_NE(std::string(encoded).find("$argon2id$v=19$m=19456,t=2,p=1$"), std::string::npos);
}

TEST(EncryptedFile, PasswordLengthCountsUtf8Bytes) {
  const EncryptedBackupPayload payload = sample_payload();
  EXPECT_EQ(failure_of([&] { backup::write_encrypted_backup(payload, "elevenchars"); }),
            "Backup password must be at least 12 characters.");
  EXPECT_EQ(failure_of([&] { backup::write_encrypted_backup(payload, "twelve chars"); }), "");
  const std::string six_two_byte = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // 6 characters, 12 bytes
  const Bytes file = backup::write_encrypted_backup(payload, six_two_byte);
  EXPECT_EQ(backup::read_encrypted_backup(file, six_two_byte), payload);
}

TEST(EncryptedFile, RefusesForeignShortDamagedAndWrongPassword) {
  const Bytes file = backup::write_encrypted_backup(sample_payload(), kBackupPassword);
  const auto read = [](const Bytes& bytes, const char* password = kBackupPassword) {
    return failure_of([&] { backup::read_encrypted_backup(bytes, password); });
  };
  const std::string not_valid = "This is not a valid encrypted Vestrel backup file.";
  const std::string cannot_decrypt = "Could not decrypt backup. Check the password and file.";

  Bytes thirty_two(file.begin(), file.begin() + 32);
  EXPECT_EQ(read(thirty_two), not_valid);
  EXPECT_EQ(read(Bytes(file.begin(), file.begin() + 33)), cannot_decrypt);
  EXPECT_EQ(read(Bytes(file.begin(), file.begin() + 47)), cannot_decrypt);
  Bytes lower = file;
  lower[0] = 'q';
  EXPECT_EQ(read(lower), not_valid);
  EXPECT_EQ(read(file, "wrong password!"), cannot_decrypt);
  for (const std::size_t offset : {std::size_t{4}, std::size_t{20}, std::size_t{40}, file.size() - 1}) {
    Bytes damaged = file;
    damaged[offset] ^= 0x01;
    EXPECT_EQ(read(damaged), cannot_decrypt) << "offset " << offset;
  }
}

TEST(EncryptedFile, VersionsOneAndTwoReadOthersRefused) {
  for (const std::uint32_t version : {1u, 2u, 3u, 0u}) {
    EncryptedBackupPayload payload = sample_payload();
    payload.version = version;
    const Bytes file = backup::write_encrypted_backup(payload, kBackupPassword);
    const std::string failure = failure_of([&] { backup::read_encrypted_backup(file, kBackupPassword); });
    EXPECT_EQ(failure, version == 1 || version == 2 ? "" : "Unsupported encrypted backup version.") << version;
  }
}

TEST(EncryptedFile, PayloadReadingRules) {
  // Accepted shapes.
  auto payload = backup::decode_backup_payload(
      " {\"logos\":[[\"a.png\",[1]]],\"extra\":{\"x\":[1,{\"y\":null}]},\"database\":[9],"
      "\"createdAtUnix\":5,\"version\":1}\n");
  EXPECT_EQ(payload.version, 1u);
  EXPECT_EQ(payload.database, Bytes{9});
  ASSERT_EQ(payload.logos.size(), 1u);
  EXPECT_EQ(payload.logos[0].relative_path, "a.png");
  EXPECT_TRUE(payload.audit_journal.empty());
  payload = backup::decode_backup_payload("[2,7,[],[]]");
  EXPECT_EQ(payload.created_at_unix, 7u);
  EXPECT_TRUE(payload.audit_journal.empty());

  // Refusals, each with its position.
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {"{\"version\":2,\"createdAtUnix\":1,\"database\":[]}", "missing field `logos` at line 1 column 45"},
      {"{\"createdAtUnix\":1}", "missing field `version` at line 1 column 19"},
      {"[2,7,[]]", "invalid length 3, expected struct EncryptedBackupPayload with 5 elements at line 1 column 8"},
      {"[2,7,[],[],[],[]]", "trailing characters at line 1 column 15"},
      {"{\"version\":2,\"version\":2}", "duplicate field `version` at line 1 column 22"},
      {"\"text\"", "invalid type: string \"text\", expected struct EncryptedBackupPayload at line 1 column 6"},
      {"[2,7,[256],[]]", "invalid value: integer `256`, expected u8 at line 1 column 10"},
      {"[-1,7,[],[]]", "invalid value: integer `-1`, expected u32 at line 1 column 4"},
      {"[2.5,7,[],[]]", "invalid type: floating point `2.5`, expected u32 at line 1 column 5"},
      {"[2,7,[],[{\"bytes\":[]}]]", "missing field `relativePath` at line 1 column 21"},
      {"[2,7,[],[[\"a\"]]]", "invalid length 1, expected struct BackupFileEntry with 2 elements at line 1 column 14"},
      {"[2,7,[],[]] x", "trailing characters at line 1 column 13"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_failure(c.json), c.message) << c.json;
  }
}

// The answer to `json` read in each of the ways a payload reaches the
// reader: whole, in pieces of one and of seven characters, and with small
// bounds; "" when it reads. All must agree.
std::string answer_in_every_piece(const std::string& json) {
  const std::string whole = decode_failure(json);
  const backup::PayloadTextBounds small{4, 64, 8, 5};
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}}) {
    EXPECT_EQ(failure_of([&] { backup::decode_backup_payload(json, {}, piece); }), whole)
        << json.substr(0, 60) << " in pieces of " << piece;
  }
  const std::string bounded = failure_of([&] { backup::decode_backup_payload(json, small, 3); });
  if (bounded != backup::kBackupTooLargeText && !bounded.starts_with(backup::kPayloadValuelessRunText)) {
    EXPECT_EQ(bounded, whole) << json.substr(0, 60) << " with small bounds";
  }
  return whole;
}

TEST(EncryptedFile, OnlyWhitespaceMayFollowThePayload) {
  const std::string written = backup::encode_backup_payload(sample_payload());
  const std::string past_bound(backup::kMaxPayloadTokenBytes + 3, '7');
  const struct {
    std::string after;
    std::string message;  // empty: it reads
  } cases[] = {
      {" \t\r\n \n", ""},
      // The first character that is not whitespace is refused at its own
      // place, whatever follows it: a NUL is no end of the text, and no
      // bound counts after the payload.
      {std::string("\n\0junk [[[", 11), "trailing characters at line 2 column 1"},
      {std::string("\0", 1), "trailing characters at line 1 column " + std::to_string(written.size() + 1)},
      {"\n\"" + std::string(backup::kMaxPayloadTokenBytes + 3, 'a') + "\"", "trailing characters at line 2 column 1"},
      {"\n" + past_bound, "trailing characters at line 2 column 1"},
      {"\n\n  -" + past_bound, "trailing characters at line 3 column 3"},
      {"\r\n true", "trailing characters at line 2 column 2"},
      {"\n" + std::string(5000, ' ') + "1e400", "trailing characters at line 2 column 5001"},
      {"\n" + std::string(600, '['), "trailing characters at line 2 column 1"},
      {",", "trailing characters at line 1 column " + std::to_string(written.size() + 1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer_in_every_piece(written + c.after), c.message) << c.after.substr(0, 20);
  }
  EXPECT_EQ(answer_in_every_piece(std::string("[2,7,[],[]]\x00", 12)), "trailing characters at line 1 column 12");
  EXPECT_EQ(backup::decode_backup_payload(written + " \n\t\r"), sample_payload());
}

TEST(EncryptedFile, ASkippedValueMayHoldAnyNumberAndOneTooLargeIsAnInfinity) {
  const std::string rest = R"("version":2,"createdAtUnix":7,"database":[5],"logos":[]})";
  const std::string digits(400, '9');
  // Each under an unknown key before the payload's own keys: read and
  // skipped, however large.
  for (const std::string& skipped : std::vector<std::string>
       {std::string("1e400"), "-1e400", digits, "-" + digits, "[{\"a\":[-1e400]}]", "1.5E+99999", "0.5e309",
        "1" + digits + ".5e-3", std::string(backup::kMaxPayloadTokenBytes, '8'),
        "[" + digits + "," + digits + "e" + digits + "]", "1.7976931348623157e308"}) {
    EXPECT_EQ(answer_in_every_piece(R"({"zz":)" + skipped + "," + rest), "") << skipped.substr(0, 20);
  }
  EXPECT_EQ(backup::decode_backup_payload(R"({"zz":1e400,)" + rest).database, Bytes{5});

  const struct {
    std::string json;
    std::string message;
  } cases[] = {
      {R"({"version":1e400,)" + rest, "invalid type: floating point `inf`, expected u32 at line 1 column 17"},
      {R"({"version":-1e400})", "invalid type: floating point `-inf`, expected u32 at line 1 column 18"},
      {"[" + digits + "]", "invalid type: floating point `inf`, expected u32 at line 1 column 402"},
      {"[1" + digits + ".5]", "invalid type: floating point `inf`, expected u32 at line 1 column 405"},
      {"[2,1e309]", "invalid type: floating point `inf`, expected u64 at line 1 column 9"},
      // Twenty digits and the least exponent that makes them too large.
      {"[99999999999999999999e289]", "invalid type: floating point `inf`, expected u32 at line 1 column 26"},
      {"[2,7,[1.8e308]]", "invalid type: floating point `inf`, expected u8 at line 1 column 14"},
      {"[1.7976931348623157e308]",
       "invalid type: floating point `1.7976931348623157e308`, expected u32 at line 1 column 24"},
      {"[1e-400]", "invalid type: floating point `0.0`, expected u32 at line 1 column 8"},
      // Only the number the reader reads is put aside: a fault after it in
      // the same word is refused where it stands, as after any number.
      // A quote of what was read last quotes the number as written.
      {R"({"zz":1e400x,)" + rest, "syntax error while parsing object - invalid literal; last read: '1e400x'; "
                                  "expected '}' at line 1 column 12"},
      {R"({"zz":[-1e400 , tru])", "syntax error while parsing value - invalid literal; last read: '-1e400 , tru]' "
                                  "at line 1 column 20"},
      {"{\"zz\":[1e400 \x01", "syntax error while parsing array - invalid literal; last read: '1e400 <U+0001>'; "
                              "expected ']' at line 1 column 14"},
      // A string begun after the number is the quote's start.
      {R"({"zz":["a",1e400 ")" "\x01", "syntax error while parsing array - invalid string: control character U+0001 "
                                       "(SOH) must be escaped to \\u0001; last read: '\"<U+0001>'; expected ']' "
                                       "at line 1 column 19"},
      {R"({"zz":1e400-5,)" + rest, "syntax error while parsing object - unexpected number literal; "
                                   "expected '}' at line 1 column 13"},
      {R"({"zz":1.e400})", "syntax error while parsing value - invalid number; expected digit after '.'; "
                           "last read: '1.e' at line 1 column 9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer_in_every_piece(c.json), c.message) << c.json.substr(0, 40);
  }
}

TEST(EncryptedFile, StopsWhereEveryReaderStops) {
  for (const SyntaxErrorCase& c : kSyntaxErrors) {
    EXPECT_EQ(answer_in_every_piece(std::string(c.text)), std::string(c.message) + c.place()) << c.text;
  }
  for (const WholeValuePlace& c : kWholeValuePlaces) {
    EXPECT_EQ(answer_in_every_piece(std::string(c.text)), c.refusal("EncryptedBackupPayload")) << c.text;
  }
}

TEST(EncryptedFile, EveryPlaceCountsFromOne) {
  const struct {
    std::string json;
    std::string message;
  } cases[] = {
      {"", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal "
           "at line 1 column 1"},
      {"\n", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal "
             "at line 2 column 1"},
      {"{\"version\":2\n",
       "syntax error while parsing object - unexpected end of input; expected '}' at line 2 column 1"},
      {"[2,7,[],[]\r\n\n",
       "syntax error while parsing array - unexpected end of input; expected ']' at line 3 column 1"},
      // The reader looked one character past the number: a line feed, which
      // stands at the end of its own line.
      {"[\n-1\n,7,[],[]]", "invalid value: integer `-1`, expected u32 at line 2 column 3"},
      {"{\"createdAtUnix\":1\n}", "missing field `version` at line 2 column 1"},
      // A value refused where it ends the text: the reader looked past it and
      // met the end, just after the text's last character.
      {"{\"version\":1.5", "invalid type: floating point `1.5`, expected u32 at line 1 column 15"},
      {"{\"version\":1e400", "invalid type: floating point `inf`, expected u32 at line 1 column 17"},
      {"[2,7,[1,256", "invalid value: integer `256`, expected u8 at line 1 column 12"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer_in_every_piece(c.json), c.message) << c.json;
  }
}

TEST(EncryptedFile, NamesValuesAsEveryReaderDoes) {
  // Where a string is expected (an entry's path), and strings where an
  // integer is.
  const auto without_place = [](std::string message) { return message.substr(0, message.rfind(" at line ")); };
  for (const auto& [json, name] : kValueNamesBesideStrings) {
    EXPECT_EQ(without_place(decode_failure("[2,7,[],[[" + std::string(json) + ",[]]]]")),
              "invalid type: " + std::string(name) + ", expected a string");
  }
  for (const auto& [json, name] : kStringValueNames) {
    EXPECT_EQ(without_place(decode_failure("[" + std::string(json) + ",7,[],[]]")),
              "invalid type: " + std::string(name) + ", expected u32");
  }
}

std::string repeated(std::string_view unit, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += unit;
  return text;
}

TEST(EncryptedFile, LongWhitespaceRunsKeepEveryAnswerAndPlace) {
  // Runs longer than the part the reader is given: what is left out still
  // counts in every position, and a number still ends at the run's first
  // character. Only a syntax error's quote of a run is cut to the kept part.
  const std::string spaces(3000, ' ');
  const std::string crlf = repeated("\r\n", 1500);
  const std::string lf_first = repeated("\n \t", 1000);
  const std::string kept(backup::kKeptBlankRun, ' ');
  ASSERT_LT(kept.size(), spaces.size());
  const struct {
    std::string json;
    std::string message;  // empty: it reads
  } cases[] = {
      {spaces + "[2,7,[],[]]" + spaces, ""},
      {"[2,7,[],[]]" + lf_first, ""},
      {"{" + spaces + "\"version\"" + crlf + ":" + lf_first + "2" + spaces + "," + spaces +
           "\"createdAtUnix\":7,\"database\":[1" + crlf + "," + spaces + "2" + lf_first + "],\"logos\":[]" + spaces +
           "}" + crlf,
       ""},
      // Refused values, right after a number (the reader has looked one
      // character past it), a literal or a string.
      {"[" + spaces + "-1,7,[],[]]", "invalid value: integer `-1`, expected u32 at line 1 column 3004"},
      {"[-1" + crlf + ",7,[],[]]", "invalid value: integer `-1`, expected u32 at line 1 column 4"},
      {"[-1" + lf_first + ",7,[],[]]", "invalid value: integer `-1`, expected u32 at line 1 column 4"},
      {"[true" + spaces + ",7,[],[]]", "invalid type: boolean `true`, expected u32 at line 1 column 5"},
      {"[" + crlf + "\"text\"" + spaces + "]", "invalid type: string \"text\", expected u32 at line 1501 column 6"},
      {"{" + spaces + "\"x\":1" + lf_first + "}", "missing field `version` at line 1001 column 3"},
      // Whitespace inside a string is the string's own.
      {"[\"" + spaces + "\",7,[],[]]", "invalid type: string \"" + spaces + "\", expected u32 at line 1 column 3003"},
      // Syntax errors after a run, at the end of the text and inside a string.
      {"[2" + spaces + "x",
       "syntax error while parsing array - invalid literal; last read: '2" + kept + "x'; expected ']' at line 1 column 3003"},
      {"[2,7,[],[]" + spaces + "2",
       "syntax error while parsing array - unexpected number literal; expected ']' at line 1 column 3011"},
      {"[2,7,[],[]" + crlf,
       "syntax error while parsing array - unexpected end of input; expected ']' at line 1501 column 1"},
      {"[2" + lf_first, "syntax error while parsing array - unexpected end of input; expected ']' at line 1001 column 3"},
      {"[" + spaces + "\"ab\x01",
       "syntax error while parsing value - invalid string: control character U+0001 (SOH) must be escaped to "
       "\\u0001; last read: '\"ab<U+0001>' at line 1 column 3005"},
      {"[2,7,[],[]]" + crlf + "x", "trailing characters at line 1501 column 1"},
  };
  // The same in whatever pieces the text reaches the reader.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{1000}, SIZE_MAX}) {
    for (const auto& c : cases) {
      EXPECT_EQ(failure_of([&] { backup::decode_backup_payload(c.json, {}, piece); }), c.message)
          << c.json.substr(0, 40) << " in pieces of " << piece;
    }
  }
  EXPECT_EQ(backup::decode_backup_payload(cases[2].json).database, (Bytes{1, 2}));
}

TEST(EncryptedFile, StringsAndNumbersBeyondTheBoundAreRefusedBeforeTheyAreHeld) {
  const std::size_t bound = backup::kMaxPayloadTokenBytes;
  const std::string too_large(backup::kBackupTooLargeText);
  const std::string at_bound(bound, 'a');
  const std::string past_bound(bound + 1, 'a');
  const std::string rest = ",\"version\":2,\"createdAtUnix\":7,\"database\":[],\"logos\":[]}";
  const struct {
    std::string json;
    std::string message;  // empty: it reads
  } cases[] = {
      {"[2,7,[],[[\"" + at_bound + "\",[]]]]", ""},
      {"[2,7,[],[[\"" + past_bound + "\",[]]]]", too_large},
      {"{\"" + past_bound + "\":1}", too_large},
      {"{\"note\":\"" + past_bound + "\"" + rest, too_large},
      {"{\"note\":" + std::string(bound + 1, '1') + rest, too_large},
      {"{\"note\":1." + std::string(bound - 1, '1') + rest, too_large},
      // Escapes count as written.
      {"{\"note\":\"" + repeated("\\n", bound / 2) + "\"" + rest, ""},
      {"{\"note\":\"" + repeated("\\n", bound / 2) + "\\\"\"" + rest, too_large},
      // A fault the reader finds before the bound is passed is the answer.
      {"{\"note\":\"" + at_bound.substr(1) + "\x01" + past_bound,
       "syntax error while parsing value - invalid string: control character U+0001 (SOH) must be escaped to "
       "\\u0001; last read: '\"" + at_bound.substr(1) + "<U+0001>' at line 1 column " + std::to_string(bound + 9)},
      {"{\"note\":\"" + at_bound + "\x01" + past_bound, too_large},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_failure(c.json), c.message) << c.json.substr(0, 40);
  }
  EXPECT_EQ(backup::decode_backup_payload(cases[0].json).logos.at(0).relative_path, at_bound);
}

TEST(EncryptedFile, RunsWithoutAValueAndDeepNestingAreRefusedBeforeTheyAreHeld) {
  // Small bounds show where each run starts and ends: a string or a number
  // starts afresh, a literal does not; only the kept part of a whitespace
  // run counts; nothing outside the payload's value counts. A refusal names
  // the refused character's own place.
  const backup::PayloadTextBounds small{4, 64, 8, 3};
  const std::string valueless(backup::kPayloadValuelessRunText);
  const std::string too_deep(backup::kPayloadTooDeepText);
  const std::string rest = "\"version\":2,\"createdAtUnix\":7,\"database\":[],\"logos\":[]}";
  const struct {
    std::string json;
    std::string message;  // empty: it reads
  } cases[] = {
      // ":[[],[]]," is 9 characters without a value: 8 pass, the ninth (the
      // comma at column 13) is refused; closing the payload's value ends the
      // count.
      {"{\"x\":[[],[]],\"v\":1," + rest, valueless + " at line 1 column 13"},
      {"{\"x\":[[],[] ]," + rest, valueless + " at line 1 column 13"},
      {"{\"x\":[[],[]]}", "missing field `version` at line 1 column 13"},
      // Strings and numbers start afresh; literals count.
      {"{\"x\":[[],\"\",[],1,[]]," + rest, ""},
      {"{\"x\":[null,true]," + rest, valueless + " at line 1 column 13"},
      // Whitespace beyond the kept part of its run does not count, yet its
      // place does.
      {"{\"x\":[1," + std::string(10, ' ') + "[1]]," + rest, ""},
      {"{\"x\":[1," + std::string(10, ' ') + "[]]," + rest, valueless + " at line 1 column 22"},
      {"{\"x\":[1,\n\n\n\n\n[]]," + rest, valueless + " at line 6 column 4"},
      // A refused line feed stands at the end of its own line.
      {"{\"x\":[[],[],\n" + rest, valueless + " at line 1 column 13"},
      {"{\"x\":[[],\n\n\n\n" + rest, valueless + " at line 4 column 1"},
      // Blanks around the payload's value do not count.
      {std::string(100, ' ') + "{" + rest + std::string(100, '\n'), ""},
      // After the payload's value nothing counts, not even a bracket that
      // would open a level: it is a trailing character.
      {"{" + rest.substr(0, rest.size() - 1) + ",\"x\":[[],[]]} [", "trailing characters at line 1 column 70"},
      {"{" + rest.substr(0, rest.size() - 1) + ",\"x\":[[],[]]}\n\n{", "trailing characters at line 3 column 1"},
      // Three levels pass, a fourth is refused where it opens.
      {"{\"x\":[[1]]," + rest, ""},
      {"{\"x\":[[[1]]]," + rest, too_deep + " at line 1 column 8"},
      {"{\"x\":{\"y\":{\"z\":{}}}," + rest, too_deep + " at line 1 column 16"},
      {"{\"x\":\n[\n[\n[1]]]," + rest, too_deep + " at line 4 column 1"},
      // A fault the reader finds before a bound is passed is the answer.
      {"{\"x\":[[],]]," + rest,
       "syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal at line 1 column 10"},
      {"{\"x\":[[x[[1]]]," + rest,
       "syntax error while parsing value - invalid literal; last read: '\"x\":[[x' at line 1 column 8"},
  };
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, SIZE_MAX}) {
    for (const auto& c : cases) {
      EXPECT_EQ(failure_of([&] { backup::decode_backup_payload(c.json, small, piece); }), c.message)
          << c.json.substr(0, 40) << " in pieces of " << piece;
    }
  }

  // The program's own bounds, at and one past each.
  const std::size_t levels = backup::kMaxPayloadDepth - 1;  // below the payload's own level
  const std::string nested_at = "{\"x\":" + std::string(levels, '[') + std::string(levels, ']') + "," + rest;
  const std::string nested_past = "{\"x\":" + std::string(levels + 1, '[') + std::string(levels + 1, ']') + "," + rest;
  EXPECT_EQ(decode_failure(nested_at), "");
  EXPECT_EQ(decode_failure(nested_past), too_deep + " at line 1 column " + std::to_string(6 + levels));
  // One level a line: the refused bracket opens its line.
  EXPECT_EQ(decode_failure("{\"x\":" + repeated("[\n", levels + 1) + rest),
            too_deep + " at line " + std::to_string(levels + 1) + " column 1");
  // ":[", blanks, "[]," n times, then "[]]," before the next key: 6 + 3n.
  const std::size_t pairs = (backup::kMaxPayloadValuelessRun - 6) / 3;
  const std::size_t room = backup::kMaxPayloadValuelessRun - 6 - 3 * pairs;
  const auto run = [&](std::size_t blanks) {
    return "{\"x\":[" + std::string(blanks, ' ') + repeated("[],", pairs) + "[]]," + rest;
  };
  EXPECT_EQ(decode_failure(run(room)), "");
  // The comma after "[]]" is the character one past the bound.
  EXPECT_EQ(decode_failure(run(room + 1)),
            valueless + " at line 1 column " + std::to_string(run(room + 1).find("]],\"") + 3));
}

TEST(EncryptedFile, GatherFolderFilesWithRelativePaths) {
  TempDir folder;
  const fs::path root = folder / "logos";
  write_text(root / "top.png", "T");
  write_text(root / "sub" / "a.png", "A");
  fs::create_directories(root / "empty");
  fs::create_symlink(root / "top.png", root / "link.png");
  std::vector<backup::BackupFileEntry> entries;
  backup::gather_backup_files(root, root, entries);
  std::map<std::string, std::string> found;
  for (const auto& entry : entries) found[entry.relative_path] = std::string(entry.bytes.begin(), entry.bytes.end());
  EXPECT_EQ(found, (std::map<std::string, std::string>{{"sub/a.png", "A"}, {"top.png", "T"}}));

  std::vector<backup::BackupFileEntry> none;
  backup::gather_backup_files(folder / "missing", folder / "missing", none);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace vestrel::testing
