// Shared set-up of the audit tests: a real database file and journal folder
// in a temporary folder, a fixed clock, a captured warning log, and a reading
// of the journal file that does not use the code under test.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "audit/audit.h"
#include "support/captured_log.h"
#include "support/test_support.h"

namespace vestrel::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// The file's lines, split at line feeds, without the final empty one.
inline std::vector<std::string> file_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::string content = read_file(path);
  std::size_t start = 0;
  while (start < content.size()) {
    auto end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    lines.push_back(content.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

inline std::string join_lines(const std::vector<std::string>& lines) {
  std::string content;
  for (const auto& line : lines) content += line + "\n";
  return content;
}

inline std::string sha256_hex_openssl(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  EVP_DigestUpdate(context, data.data(), data.size());
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  std::string hex;
  char byte[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", digest[i]);
    hex += byte;
  }
  return hex;
}

// Re-checks a journal file from its bytes alone: every line parses, keeps the
// fixed key order, chains to the one before, and carries the SHA-256 of its
// other members written as a sorted compact object. Returns the last entry.
inline nlohmann::json expect_independently_valid_journal(const std::filesystem::path& journal_file,
                                                         std::size_t expected_entries) {
  const std::vector<std::string> expected_order = {"sequence",   "createdAtUnix", "action",       "entityType",
                                                   "entityId",   "summary",       "beforeJson",   "afterJson",
                                                   "previousHash", "entryHash"};
  const auto lines = file_lines(journal_file);
  EXPECT_EQ(lines.size(), expected_entries);
  std::string previous_hash;
  nlohmann::json last;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto ordered = nlohmann::ordered_json::parse(lines[i]);
    std::vector<std::string> keys;
    for (const auto& item : ordered.items()) keys.push_back(item.key());
    auto order = expected_order;
    if (ordered.contains("eventKey")) order.push_back("eventKey");
    EXPECT_EQ(keys, order) << "line " << i + 1;
    EXPECT_EQ(ordered.dump(), lines[i]) << "line " << i + 1 << " is not compact";

    nlohmann::json sorted = nlohmann::json::parse(lines[i]);
    EXPECT_EQ(sorted["sequence"].get<std::uint64_t>(), i + 1);
    EXPECT_EQ(sorted["previousHash"].get<std::string>(), previous_hash);
    const std::string stored_hash = sorted["entryHash"].get<std::string>();
    sorted.erase("entryHash");
    EXPECT_EQ(sha256_hex_openssl(sorted.dump()), stored_hash) << "line " << i + 1;
    previous_hash = stored_hash;
    sorted["entryHash"] = stored_hash;
    last = sorted;
  }
  return last;
}

class AuditTest : public ::testing::Test {
 protected:
  AuditTest() : connection_(open_database(temp_ / "quenlow.sqlite3")), journal_(journal_dir()) {
    set_clock_source([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'767'225'600)); });
  }
  ~AuditTest() override { set_clock_source(nullptr); }

  std::filesystem::path journal_dir() const { return temp_.path() / ".audit-journal"; }
  std::filesystem::path journal_file() const { return journal_dir() / "audit-journal.jsonl"; }
  std::filesystem::path state_file() const { return journal_dir() / "journal-state.json"; }

  std::int64_t count(const std::string& sql) {
    return connection_.query_one(sql, [](const Statement& row) { return row.integer(0); });
  }
  std::int64_t pending_events() { return count("SELECT COUNT(*) FROM audit_journal_outbox WHERE exported_at IS NULL"); }

  // An audited creation of one fund, as the master-data commands make it.
  AuditRecord create_fund(const std::string& name) {
    return run_audited_change(connection_, journal_, [&] {
      connection_.execute("INSERT INTO funds (name) VALUES (?1)", name);
      AuditRecord record;
      record.action = "create";
      record.entity_type = "fund";
      record.entity_id = connection_.last_insert_rowid();
      record.summary = "Fund created: " + name;
      record.after_json = audit_snapshot({{"name", name}, {"description", ""}, {"fundScope", "local"}});
      return record;
    });
  }

  TempDir temp_;
  Connection connection_;
  AuditJournalLock journal_;
};

}  // namespace vestrel::testing
