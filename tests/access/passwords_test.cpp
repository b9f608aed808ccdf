/*
 * Pins down how passwords are hashed and verified and how recovery keys are normalised and
 * displayed. Stored strings fall into three groups: those that can match, well-formed ones that
 * verify as false, and malformed ones that throw a Failure. A small encoder on top of libargon2
 * makes strings with other settings, and the tests cut and rejoin its output to reach the odd
 * cases. The threaded check is compared with the direct one on the same input.
 */
#include <argon2.h>

#include <regex>

#include "access/access.h"
#include "access_test_support.h"

namespace vestrel {
namespace {

using testing::failure_text;

// A PHC string made with other (cheap) parameters, straight from libargon2.
std::string encode_with(argon2_type type, std::uint32_t passes, std::uint32_t memory_kib, std::string_view password) {
  const std::string salt = "0123456789abcdef";
  // The length includes the closing NUL; the resize after hashing removes it, since a leftover NUL
  // would be part of the std::string.
  std::string encoded(argon2_encodedlen(passes, memory_kib, 1, static_cast<std::uint32_t>(salt.size()), 32, type), '\0');
  EXPECT_EQ(argon2_hash(passes, memory_kib, 1, password.data(), password.size(), salt.data(), salt.size(), nullptr, 32,
                        encoded.data(), encoded.size(), type, ARGON2_VERSION_13),
            ARGON2_OK);
  encoded.resize(encoded.find('\0'));
  return encoded;
}

TEST(Passwords, HashIsArgon2idWithTheDefaultParametersAndAFreshSalt) {
  const std::string first = hash_password(" secret pass ");
  const std::string second = hash_password(" secret pass ");
  // The base64 has no padding, so a 16-byte salt takes 22 characters (128 bits at 6 each, rounded
  // up) and a 32-byte hash takes 43.
  const std::regex shape(R"(\$argon2id\$v=19\$m=19456,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})");
  EXPECT_TRUE(std::regex_match(first, shape)) << first;
  EXPECT_NE(first, second);
  EXPECT_TRUE(verify_password(" secret pass ", first));
  EXPECT_TRUE(verify_password(" secret pass ", second));
  EXPECT_FALSE(verify_password("secret pass", first)) << "passwords are never trimmed";
  EXPECT_FALSE(verify_password("", first));
}

TEST(Passwords, OtherParametersAndVariantsStillVerify) {
  const std::string one_pass = encode_with(Argon2_id, 1, 1024, "password1");
  // Makes sure the string really carries the cheap settings; otherwise the checks below would say
  // nothing about parameters other than the defaults.
  ASSERT_NE(one_pass.find("m=1024,t=1,p=1"), std::string::npos);
  EXPECT_TRUE(verify_password("password1", one_pass));
  EXPECT_FALSE(verify_password("password2", one_pass));
  EXPECT_TRUE(verify_password("password1", encode_with(Argon2_i, 1, 1024, "password1")));
  EXPECT_TRUE(verify_password("password1", encode_with(Argon2_d, 1, 1024, "password1")));
}

TEST(Passwords, WellFormedStringsThatCannotMatchVerifyFalse) {
  const std::string good = encode_with(Argon2_id, 1, 1024, "password1");
  const std::string tail = good.substr(good.find("$m="));  // "$m=...$salt$hash"
  // The search starts at 1 to skip the "$" in front of "m=", so the result is "$salt$hash".
  // Cutting it at its last "$" then gives the salt alone or the hash alone.
  const std::string salt_and_hash = tail.substr(tail.find('$', 1));
  for (const std::string& stored : {
           std::string("$pbkdf2-sha256$i=1000$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA"),  // another algorithm
           "$argon2id$v=19$m=1024,t=1,p=1" + salt_and_hash.substr(0, salt_and_hash.rfind('$')),  // no hash part
           std::string("$argon2id$v=19$m=1024,t=1,p=1"),                                       // no salt either
           "$argon2id$v=18" + tail,                                                           // unknown version
           "$argon2id$v=19$m=1024,t=1,p=1,keyid=abcd" + salt_and_hash,                        // a secret key id
           "$argon2id$v=19$m=1,t=1,p=1" + salt_and_hash,                                      // memory too small
           "$argon2id$v=19$m=1024,t=1,p=1$c2FsdA" + salt_and_hash.substr(salt_and_hash.rfind('$')),  // short salt
       }) {
    // Starts as true so that only a verify_password call that really returns false can pass.
    bool verified = true;
    EXPECT_EQ(failure_text([&] { verified = verify_password("password1", stored); }), "") << stored;
    EXPECT_FALSE(verified) << stored;
  }
}

// Unlike the strings above, these break the format itself: an empty string, a capital in the
// algorithm name, a repeated m, a version that is no number, or text after the hash. They must
// throw, so a damaged record can be told from a wrong password.
TEST(Passwords, TextThatIsNotAPhcStringIsAnError) {
  const std::string good = encode_with(Argon2_id, 1, 1024, "password1");
  for (const std::string& stored : {std::string(""), std::string("plain text"), std::string("$"),
                                    std::string("$Argon2id$v=19"), good + "$extra", good + "!",
                                    std::string("$argon2id$v=19$m=1024,m=1024$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA"),
                                    std::string("$argon2id$v=x$m=1024$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA")}) {
    const std::string text = failure_text([&] { verify_password("password1", stored); });
    EXPECT_FALSE(text.empty()) << stored;
    // The message must not repeat the typed password.
    EXPECT_EQ(text.find("password1"), std::string::npos);
  }
  EXPECT_EQ(failure_text([&] { verify_password("x", ""); }), "password hash string missing field");
  EXPECT_EQ(failure_text([&] { verify_password("x", good + "$extra"); }),
            "password hash string contains trailing data");
}

// The check on a thread of its own answers as verify_password does, its
// failure text included.
TEST(Passwords, ACheckOnItsOwnThreadAnswersAsTheCheckItself) {
  const std::string good = encode_with(Argon2_id, 1, 1024, "password1");
  // Covers a match, a mismatch and two malformed strings, so both the answer and the failure path
  // cross the thread.
  for (const auto& attempt : std::vector<std::pair<std::string, std::string>>{
           {"password1", good}, {"password2", good}, {"x", ""}, {"x", good + "$extra"}}) {
    const std::string& typed = attempt.first;
    const std::string& stored = attempt.second;
    PasswordCheck check(typed, stored);
    bool expected = false;
    const std::string expected_failure = failure_text([&] { expected = verify_password(typed, stored); });
    bool passed = false;
    // The failure surfaces from passed(), not from the constructor, which runs outside
    // failure_text.
    EXPECT_EQ(failure_text([&] { passed = check.passed(); }), expected_failure) << stored;
    EXPECT_EQ(passed, expected) << typed << " " << stored;
  }
}

TEST(RecoveryKey, NormalisationKeepsAsciiLettersAndDigits) {
  struct Case {
    std::string typed;
    std::string normalised;
  };
  for (const Case& c : {Case{"ABCD-EFGH-JKLM-NPQR-STUV", "ABCDEFGHJKLMNPQRSTUV"},
                        Case{"abcd efgh jklm npqr stuv", "ABCDEFGHJKLMNPQRSTUV"},
                        Case{"--ab--cd  ", "ABCD"}, Case{"O0 I1", "O0I1"}, Case{"- -- ", ""},
                        Case{"\xc3\xa9\xc3\x89", ""}, Case{"z9\xef\xbc\xa1", "Z9"}}) {
    EXPECT_EQ(normalize_recovery_key(c.typed), c.normalised) << c.typed;
  }
}

TEST(RecoveryKey, DisplayedFormFromRandomBytes) {
  std::array<unsigned char, 20> bytes{};
  // Only the low five bits of a byte choose the symbol. Multiples of 32 have them all zero, which
  // gives index 0, "A"; adding 31 sets them all, which gives index 31, "9".
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 32);  // all "A"
  EXPECT_EQ(recovery_key_from_bytes(bytes), "AAAA-AAAA-AAAA-AAAA-AAAA");
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(31 + i * 32);  // all "9"
  EXPECT_EQ(recovery_key_from_bytes(bytes), "9999-9999-9999-9999-9999");
  // Bytes 0 to 19 walk the alphabet in order and show its gaps: 7 is H and 8 is J, 12 is N and 13
  // is P.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i);
  EXPECT_EQ(recovery_key_from_bytes(bytes), "ABCD-EFGH-JKLM-NPQR-STUV");

  // Nine characters in groups of four leave a short last group, which is kept without padding.
  EXPECT_EQ(split_recovery_key_groups("ABCDEFGHJ", 4), (std::vector<std::string>{"ABCD", "EFGH", "J"}));
  EXPECT_TRUE(split_recovery_key_groups("", 4).empty());
}

}  // namespace
}  // namespace vestrel
