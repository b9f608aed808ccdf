// The payload of an encrypted backup: the books' database image and the
// files of the logo and journal folders, written as compact JSON and read
// back by the format's strict rules, its byte arrays handed to a sink as
// they are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backup/limits.h"

namespace vestrel::backup {

struct BackupFileEntry {
  std::string relative_path;
  Bytes bytes;
  bool operator==(const BackupFileEntry&) const = default;
};

struct EncryptedBackupPayload {
  std::uint32_t version = 2;
  std::uint64_t created_at_unix = 0;
  Bytes database;
  std::vector<BackupFileEntry> logos;
  std::vector<BackupFileEntry> audit_journal;
  bool operator==(const EncryptedBackupPayload&) const = default;
};

// The payload as compact JSON, keys in their fixed order.
std::string encode_backup_payload(const EncryptedBackupPayload& payload);

// The fields of a payload that are no byte arrays.
struct PayloadHeader {
  std::uint32_t version = 2;
  std::uint64_t created_at_unix = 0;
};

// Where a payload's byte arrays go while it is read, in the order they stand
// in the text: the database image, and each entry of the logo or the journal
// list (its bytes, then its path when the entry closes). A restore streams
// them into files, so that what it holds in memory does not grow with them.
class PayloadSink {
 public:
  virtual ~PayloadSink() = default;
  virtual void begin_database() = 0;
  virtual void begin_entry() = 0;
  // The next bytes of the database image or of the entry begun last.
  virtual void write(std::span<const unsigned char> bytes) = 0;
  virtual void end_entry(bool journal, std::string relative_path) = 0;
};

// Keeps the whole payload in memory.
class MemorySink : public PayloadSink {
 public:
  explicit MemorySink(EncryptedBackupPayload& payload) : payload_(payload) {}
  void begin_database() override;
  void begin_entry() override;
  void write(std::span<const unsigned char> bytes) override;
  void end_entry(bool journal, std::string relative_path) override;

 private:
  EncryptedBackupPayload& payload_;
  Bytes entry_;
  Bytes* target_ = &entry_;
};

// Reads the payload JSON inside a gzip member by the format's strict rules,
// unpacking it piece by piece; no version check. Call unpacked_size first:
// that pass finds the gzip layer's faults and the size limit.
PayloadHeader decode_packed_backup_payload(std::span<const unsigned char> packed, PayloadSink& sink);

}  // namespace vestrel::backup
