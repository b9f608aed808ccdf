// The journal file, its hash chain and its state file.

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <span>

#include "audit/audit.h"
#include "audit/internal.h"
#include "audit/journal_json.h"
#include "records/records.h"

namespace vestrel {

using audit_detail::path_exists;
using records::append_json_string;

namespace {

// Turns audit events into a file of JSON lines, where an entry carries the SHA-256 of its own
// members and the hash of the entry before it, and keeps a small state file with the last sequence
// and hash. An append takes the state, makes and hashes the next entry from it, writes and syncs
// the line, and only then replaces the state file. No lock is taken here, so this order relies on
// one writer at a time. Reading goes through field tables whose order the parsers index by. File
// stamps from before and after a write let a caller tell its own change from another's.
std::filesystem::path journal_path(const std::filesystem::path& folder) { return folder / kJournalFileName; }
std::filesystem::path state_path(const std::filesystem::path& folder) { return folder / kJournalStateFileName; }

// Appends `"key":` to a JSON object under construction.
void append_key(std::string& out, std::string_view key) {
  append_json_string(out, key);
  out.push_back(':');
}

void append_member(std::string& out, std::string_view key, std::string_view text) {
  append_key(out, key);
  append_json_string(out, text);
}

// Numbers go in bare, without quotes: an entity id of -5 becomes "entityId":-5. Texts take the
// overload above, which quotes and escapes them.
template <class Integer>
  requires std::is_integral_v<Integer>
void append_member(std::string& out, std::string_view key, Integer value) {
  append_key(out, key);
  out += std::to_string(value);
}

// Two lower-case digits a byte, high half first: 0xa7 gives "a7". WrittenEntryHasher::matches
// spells digests the same way, so a change of case here must be made there too.
std::string to_hex(const unsigned char* bytes, std::size_t count) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    hex.push_back(kHex[bytes[i] >> 4]);
    hex.push_back(kHex[bytes[i] & 0x0f]);
  }
  return hex;
}

// SHA-256 fetched once: an implicit fetch on every digest costs more than
// hashing a short journal entry.
const EVP_MD* sha256() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (md == nullptr) throw std::bad_alloc();
  return md;
}

// The digest's 32 bytes come back as 64 lower-case hex digits, the form kept in previousHash and
// entryHash.
std::string sha256_hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, sha256(), nullptr) != 1) {
    // Only an allocation failure inside the library gets here.
    throw std::bad_alloc();
  }
  return to_hex(digest, length);
}

void write_all(int fd, std::string_view data) {
  write_fully(fd, std::span(reinterpret_cast<const unsigned char*>(data.data()), data.size()));
}

// parse_journal_entry picks the values by their position in this table, from 0 for sequence to 10
// for eventKey. A field added, moved or given another type here needs the same change there. Only
// eventKey may be missing from a line.
const std::vector<audit_detail::FieldSpec>& entry_fields() {
  using audit_detail::FieldType;
  static const std::vector<audit_detail::FieldSpec> fields = {
      {"sequence", FieldType::Unsigned64},   {"createdAtUnix", FieldType::Unsigned64},
      {"action", FieldType::Text},           {"entityType", FieldType::Text},
      {"entityId", FieldType::Signed64},     {"summary", FieldType::Text},
      {"beforeJson", FieldType::Text},       {"afterJson", FieldType::Text},
      {"previousHash", FieldType::Text},     {"entryHash", FieldType::Text},
      {"eventKey", FieldType::OptionalText},
  };
  return fields;
}

// parse_journal_state relies on this order in the same way: 0 is the sequence, 1 the hash.
const std::vector<audit_detail::FieldSpec>& state_fields() {
  using audit_detail::FieldType;
  static const std::vector<audit_detail::FieldSpec> fields = {
      {"sequence", FieldType::Unsigned64},
      {"lastHash", FieldType::Text},
  };
  return fields;
}

}  // namespace

namespace audit_detail {

// The digest of the empty text is thrown away; what counts is that sha256() does its one fetch
// now, so that a lack of memory for it shows here and not at the first entry.
void fetch_entry_hash() { (void)sha256_hex({}); }

// Owns the OpenSSL context. Freeing a null context does nothing, so the destructor also serves
// when the allocation failed and the constructor below throws.
struct WrittenEntryHasher::Digest {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~Digest() { EVP_MD_CTX_free(context); }
};

WrittenEntryHasher::WrittenEntryHasher() : digest_(std::make_unique<Digest>()) {
  if (digest_->context == nullptr) throw std::bad_alloc();
}

// Defined here because the unique_ptr can delete a Digest only where that type is complete.
WrittenEntryHasher::~WrittenEntryHasher() = default;

// Tells whether a line's stored hash fits its other members, without unescaping them. The keys and
// their order must stay those of journal_entry_hash, byte for byte, or entries that are sound
// would stop matching. The input buffer and the context are members used again for the next entry,
// so one hasher must not serve two threads at once.
bool WrittenEntryHasher::matches(const WrittenEntry& entry) {
  // The same input journal_entry_hash builds: a written text is already in
  // the escaping that the input uses, so it is copied as it stands.
  input_.clear();
  const auto member = [&](std::string_view key_and_colon, std::string_view value) {
    input_ += key_and_colon;
    input_ += value;
  };
  member("{\"action\":", entry.action);
  member(",\"afterJson\":", entry.after_json);
  member(",\"beforeJson\":", entry.before_json);
  member(",\"createdAtUnix\":", entry.created_at_digits);
  member(",\"entityId\":", entry.entity_id_digits);
  member(",\"entityType\":", entry.entity_type);
  // An entry without a key has no such member in its hash input, not an empty one;
  // journal_entry_hash leaves it out likewise.
  if (entry.event_key) member(",\"eventKey\":", *entry.event_key);
  member(",\"previousHash\":", entry.previous_hash);
  member(",\"sequence\":", entry.sequence_digits);
  member(",\"summary\":", entry.summary);
  input_ += '}';

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The init call starts the kept context afresh, so nothing of the entry hashed before gets into
  // this digest.
  if (EVP_DigestInit_ex(digest_->context, sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(digest_->context, input_.data(), input_.size()) != 1 ||
      EVP_DigestFinal_ex(digest_->context, digest, &length) != 1) {
    throw std::bad_alloc();
  }
  static constexpr char kHex[] = "0123456789abcdef";
  // The stored hash still has its quotes: 66 written characters leave 64 digits to compare.
  const std::string_view stored = entry.entry_hash.substr(1, entry.entry_hash.size() - 2);
  // The loop below reads two characters a byte without checking bounds, so the length has to be
  // right first.
  if (stored.size() != std::size_t{length} * 2) return false;
  for (unsigned int i = 0; i < length; ++i) {
    if (stored[2 * i] != kHex[digest[i] >> 4] || stored[2 * i + 1] != kHex[digest[i] & 0x0f]) return false;
  }
  return true;
}

// An error while asking counts as absent and is not thrown.
bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error) && !error;
}

// Asks the open descriptor, not the path, so the stamp belongs to the very file being read or
// written even if the path is given to another meanwhile. The change time is kept beside the
// modification time because a program can set the latter back.
FileStamp stamp_of(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw Failure(io_error_text(errno));
  return FileStamp{static_cast<std::uint64_t>(info.st_dev),   static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::uint64_t>(info.st_size),  info.st_mtim.tv_sec,
                   info.st_mtim.tv_nsec,                      info.st_ctim.tv_sec,
                   info.st_ctim.tv_nsec};
}

}  // namespace audit_detail

// The input includes previousHash, which is what makes the chain: altering an early entry changes
// its hash, and the next entry no longer points to it.
std::string journal_entry_hash(const AuditJournalEntry& entry) {
  // The members in ascending byte order of their keys; entryHash is the
  // result, never part of the input.
  std::string input = "{";
  append_member(input, "action", entry.action);
  input.push_back(',');
  append_member(input, "afterJson", entry.after_json);
  input.push_back(',');
  append_member(input, "beforeJson", entry.before_json);
  input.push_back(',');
  append_member(input, "createdAtUnix", entry.created_at_unix);
  input.push_back(',');
  append_member(input, "entityId", entry.entity_id);
  input.push_back(',');
  append_member(input, "entityType", entry.entity_type);
  input.push_back(',');
  if (entry.event_key) {
    append_member(input, "eventKey", *entry.event_key);
    input.push_back(',');
  }
  append_member(input, "previousHash", entry.previous_hash);
  input.push_back(',');
  append_member(input, "sequence", entry.sequence);
  input.push_back(',');
  append_member(input, "summary", entry.summary);
  input.push_back('}');
  return sha256_hex(input);
}

// The members stand in another order than in the hash input, so hashing a line as it is written
// does not give its entryHash. The line feed is left to append_entry.
std::string journal_entry_line(const AuditJournalEntry& entry) {
  std::string line = "{";
  append_member(line, "sequence", entry.sequence);
  line.push_back(',');
  append_member(line, "createdAtUnix", entry.created_at_unix);
  line.push_back(',');
  append_member(line, "action", entry.action);
  line.push_back(',');
  append_member(line, "entityType", entry.entity_type);
  line.push_back(',');
  append_member(line, "entityId", entry.entity_id);
  line.push_back(',');
  append_member(line, "summary", entry.summary);
  line.push_back(',');
  append_member(line, "beforeJson", entry.before_json);
  line.push_back(',');
  append_member(line, "afterJson", entry.after_json);
  line.push_back(',');
  append_member(line, "previousHash", entry.previous_hash);
  line.push_back(',');
  append_member(line, "entryHash", entry.entry_hash);
  if (entry.event_key) {
    line.push_back(',');
    append_member(line, "eventKey", *entry.event_key);
  }
  line.push_back('}');
  return line;
}

// Restores the fields only; the stored hash is taken as it stands and not computed again.
AuditJournalEntry parse_journal_entry(std::string_view line) {
  auto values = audit_detail::read_flat_record(line, "AuditJournalEntry", entry_fields());
  AuditJournalEntry entry;
  entry.sequence = std::get<std::uint64_t>(values[0]);
  entry.created_at_unix = std::get<std::uint64_t>(values[1]);
  entry.action = std::move(std::get<std::string>(values[2]));
  entry.entity_type = std::move(std::get<std::string>(values[3]));
  entry.entity_id = std::get<std::int64_t>(values[4]);
  entry.summary = std::move(std::get<std::string>(values[5]));
  entry.before_json = std::move(std::get<std::string>(values[6]));
  entry.after_json = std::move(std::get<std::string>(values[7]));
  entry.previous_hash = std::move(std::get<std::string>(values[8]));
  entry.entry_hash = std::move(std::get<std::string>(values[9]));
  // Without an eventKey in the line the value holds no string, and the entry's key stays unset.
  if (auto* key = std::get_if<std::string>(&values[10])) entry.event_key = std::move(*key);
  return entry;
}

AuditJournalStateSnapshot parse_journal_state(std::string_view text) {
  auto values = audit_detail::read_flat_record(text, "AuditJournalStateSnapshot", state_fields());
  AuditJournalStateSnapshot snapshot;
  snapshot.sequence = std::get<std::uint64_t>(values[0]);
  snapshot.last_hash = std::move(std::get<std::string>(values[1]));
  return snapshot;
}

AuditJournalStateSnapshot read_journal_state(const std::filesystem::path& folder) {
  const auto path = state_path(folder);
  // No state file means a journal not yet begun. A file that exists but is empty is different: it
  // goes to the parser like any other text.
  if (!path_exists(path)) return {};
  const std::vector<unsigned char> read = read_whole_file(path);
  return parse_journal_state(std::string_view(reinterpret_cast<const char*>(read.data()), read.size()));
}

// The temporary file is made in the journal's own folder because a rename replaces a file only
// within one file system. The fresh UUID keeps its name from meeting a leftover of an earlier
// attempt.
void write_journal_state(const std::filesystem::path& folder, const AuditJournalStateSnapshot& snapshot) {
  create_private_folder(folder);
  const auto target = state_path(folder);

  std::string buffer = "{\n  \"sequence\": " + std::to_string(snapshot.sequence) + ",\n  \"lastHash\": ";
  append_json_string(buffer, snapshot.last_hash);
  buffer += "\n}";

  // The new state must be on the device before it replaces the old one, and
  // the rename itself must be durable: otherwise a power loss can leave an
  // empty or stale state file that stops every later export. The old state
  // is untouched until then; a half-written new one is removed.
  File::create(folder / (".journal-state-" + new_uuid_v4() + ".tmp")).write_and_publish(buffer, target);
}

// The stamps are dropped, so a journal index is not told of this append; its next search meets
// another stamp and reads the file whole again.
void append_journal_entry(const std::filesystem::path& folder, std::string_view action,
                          std::string_view entity_type, std::int64_t entity_id, std::string_view summary,
                          std::string_view before_json, std::string_view after_json,
                          const std::optional<std::string>& event_key) {
  audit_detail::append_journal_entry_stamped(folder, action, entity_type, entity_id, summary, before_json,
                                             after_json, event_key);
}

// Touches no file and leaves the given state as it was; the entry counts only once it has been
// appended.
AuditJournalEntry next_journal_entry(const AuditJournalStateSnapshot& state, std::string_view action,
                                     std::string_view entity_type, std::int64_t entity_id, std::string_view summary,
                                     std::string_view before_json, std::string_view after_json,
                                     const std::optional<std::string>& event_key) {
  const std::int64_t now = now_unix();
  // One more would wrap round to 0 and start the numbering again.
  if (state.sequence == std::numeric_limits<std::uint64_t>::max()) {
    throw Failure("The audit journal has reached its last sequence number and cannot grow any further.");
  }
  AuditJournalEntry entry;
  entry.sequence = state.sequence + 1;
  entry.created_at_unix = static_cast<std::uint64_t>(now);
  entry.action = action;
  entry.entity_type = entity_type;
  entry.entity_id = entity_id;
  entry.summary = summary;
  entry.before_json = before_json;
  entry.after_json = after_json;
  entry.previous_hash = state.last_hash;
  entry.event_key = event_key;
  // Has to come last, since the hash covers the fields set above.
  entry.entry_hash = journal_entry_hash(entry);
  return entry;
}

void append_made_journal_entry(const std::filesystem::path& folder, const AuditJournalEntry& entry) {
  create_private_folder(folder);
  const AuditJournalStateSnapshot state = read_journal_state(folder);
  // An entry made as number 8 fits only a state at 7 with the hash it was made from. The hash is
  // compared too, because a journal put in this one's place could also stand at 7. Nothing has
  // been written when this throws.
  if (state.sequence + 1 != entry.sequence || state.last_hash != entry.previous_hash) {
    throw Failure("The audit journal in " + folder.string() + " changed while its next entry was made.");
  }
  audit_detail::append_entry(folder, entry);
}

// A known state saves reading the state file, but it is not compared with that file: a stale one
// would give the new entry a number already used or a wrong previous hash.
audit_detail::AppendStamps audit_detail::append_journal_entry_stamped(
    const std::filesystem::path& folder, std::string_view action, std::string_view entity_type,
    std::int64_t entity_id, std::string_view summary, std::string_view before_json, std::string_view after_json,
    const std::optional<std::string>& event_key, const AuditJournalStateSnapshot* known_state) {
  create_private_folder(folder);
  const AuditJournalStateSnapshot state = known_state != nullptr ? *known_state : read_journal_state(folder);
  return append_entry(folder, next_journal_entry(state, action, entity_type, entity_id, summary, before_json,
                                                 after_json, event_key));
}

// The line is synced before the state file names it. A stop between the two leaves the journal one
// entry ahead of its state, never a state naming an entry the journal lacks.
audit_detail::AppendStamps audit_detail::append_entry(const std::filesystem::path& folder,
                                                      const AuditJournalEntry& entry) {
  // The line is built whole before the file is opened, so running out of memory here leaves the
  // journal untouched; the handler below catches only Failure.
  std::string buffer = journal_entry_line(entry);
  buffer.push_back('\n');

  const auto path = journal_path(folder);
  Descriptor file = open_for_appending(path);
  AppendStamps stamps;
  // Taken before the write: its size is where a failed append is cut back to, and
  // note_journal_append compares it with what the index last read.
  stamps.before = stamp_of(file.get());
  try {
    write_all(file.get(), buffer);
    stamps.after = stamp_of(file.get());
    sync_descriptor(file.get());
  } catch (const Failure&) {
    // A part of a line would make every later reading of the journal fail.
    // And a line whose sync failed may never reach the disk: the system
    // drops the pages it could not write and a later sync answers success
    // without them, so the line could not be trusted once found there. The
    // file is cut back to the entries it held (one writer at a time): the
    // event stays pending, and the next export writes it again and syncs it.
    (void)cut_back(file.get(), stamps.before.size);
    // The first failure is the one reported, whether or not the cut succeeded.
    throw;
  }
  stamps.end = AuditJournalStateSnapshot{entry.sequence, entry.entry_hash};
  // Outside the try on purpose: the line is already synced, so a state file that cannot be written
  // does not take it back.
  write_journal_state(folder, stamps.end);
  return stamps;
}

// Writes the bytes from `from` up to `to` over themselves, so that the system holds them as
// changed again and the sync has to put them on the disk. `from` must not lie past `to`, and the
// file must reach at least to `to`.
audit_detail::AppendStamps audit_detail::write_journal_again(const std::filesystem::path& journal,
                                                             std::uint64_t from, std::uint64_t to,
                                                             const JournalEnding ending) {
  const Descriptor source = open_for_reading(journal);
  // In place, never cut back and appended: a kill part-way leaves the same
  // bytes, and no line that was on the disk ever leaves it.
  const Descriptor file = open_for_writing_at(journal, from);
  AppendStamps stamps;
  stamps.before = stamp_of(file.get());
  // What follows was never acknowledged; one sync below covers the cut.
  if (ending != JournalEnding::Kept && stamps.before.size > to && !cut_back(file.get(), to)) {
    throw Failure(io_error_text(errno));
  }
  // At most 64 KiB are held at a time, however long the stretch. For equal offsets the block is
  // empty and the loop does not run.
  std::vector<unsigned char> block(static_cast<std::size_t>(std::min<std::uint64_t>(to - from, 1 << 16)));
  for (std::uint64_t at = from; at < to; at += block.size()) {
    // Shortens the last block: 150000 bytes go as 65536, 65536 and 18928. The step of the loop
    // uses the shortened size and so ends exactly at `to`.
    block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), to - at)));
    read_exactly(source.get(), block, at);
    write_fully(file.get(), block);
  }
  // The writes have moved the descriptor on to `to`, so the feed lands just past the last byte
  // rewritten and ends a line that had none.
  if (ending == JournalEnding::CutAndFed) write_all(file.get(), "\n");
  stamps.after = stamp_of(file.get());
  sync_descriptor(file.get());
  // The `end` member is not set here, unlike in append_entry; a caller must not take it for the
  // journal's last entry.
  return stamps;
}

}  // namespace vestrel
