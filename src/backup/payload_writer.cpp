// The payload JSON of an encrypted backup, written compactly with its keys in
// their fixed order.
#include <charconv>
#include <string>

#include "backup/payload.h"
#include "records/records.h"

namespace vestrel::backup {

namespace {

// Bytes become a JSON array of decimal numbers, so 0 and 255 give [0,255] and an empty input gives
// [].
void append_bytes(std::string& out, const Bytes& bytes) {
  out.push_back('[');
  // A byte needs at most three digits (255), so the conversion always fits and its error code can
  // go unchecked.
  char digits[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out.push_back(',');
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned>(bytes[i])).ptr;
    out.append(digits, end);
  }
  out.push_back(']');
}

// An empty list still yields [], so its key in the payload never lacks a value.
void append_entries(std::string& out, const std::vector<BackupFileEntry>& entries) {
  out.push_back('[');
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += "{\"relativePath\":";
    // The path is the only free text in the payload; this call must supply its quotes, as none are
    // added here.
    records::append_json_string(out, entries[i].relative_path);
    out += ",\"bytes\":";
    append_bytes(out, entries[i].bytes);
    out.push_back('}');
  }
  out.push_back(']');
}

}  // namespace

std::string encode_backup_payload(const EncryptedBackupPayload& payload) {
  std::string out;
  // Each database byte takes at most three digits and a comma: 1000 bytes reserve 4256. Logos and
  // journal are not counted, so the string may still grow.
  out.reserve(payload.database.size() * 4 + 256);
  out += "{\"version\":" + std::to_string(payload.version);
  out += ",\"createdAtUnix\":" + std::to_string(payload.created_at_unix);
  out += ",\"database\":";
  append_bytes(out, payload.database);
  out += ",\"logos\":";
  append_entries(out, payload.logos);
  out += ",\"auditJournal\":";
  append_entries(out, payload.audit_journal);
  out.push_back('}');
  return out;
}

}  // namespace vestrel::backup
