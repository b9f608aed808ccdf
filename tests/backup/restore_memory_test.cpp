// The memory an encrypted restore takes, measured as the peak resident size
// of a driver process that signs in and restores: a payload padded with
// 512 MiB of spaces before, between or after its values restores within
// twice the books it holds plus 64 MiB, and one holding a 512 MiB string
// under a key nobody reads is refused within that, the live books left as
// they were. The backup files stay small (the padding compresses to a few
// megabytes) and are compressed as they are made, so the test never holds
// the padding either.
#include <zlib.h>

#include "backup_fixture.h"

namespace vestrel::testing {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kPadding = 512 * kMiB;

// Under AddressSanitizer the driver carries the sanitizer's shadow memory and
// allocator, some 70 MiB, more than the allowance itself: there the restores
// are run for their answers and the books only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakMeasured = false;
#elif defined(__has_feature)
constexpr bool kPeakMeasured = !__has_feature(address_sanitizer);
#else
constexpr bool kPeakMeasured = true;
#endif

// One gzip member, written piece by piece.
class GzipStream {
 public:
  GzipStream() {
    if (deflateInit2(&stream_, Z_BEST_SPEED, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("could not start the compressor");
    }
  }
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;
  ~GzipStream() { deflateEnd(&stream_); }

  void write(std::string_view text) { deflate_all(text, Z_NO_FLUSH); }
  backup::Bytes finish() {
    deflate_all({}, Z_FINISH);
    return std::move(out_);
  }

 private:
  void deflate_all(std::string_view text, int flush) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream_.avail_in = static_cast<uInt>(text.size());
    unsigned char buffer[1 << 16];
    do {
      stream_.next_out = buffer;
      stream_.avail_out = sizeof buffer;
      deflate(&stream_, flush);
      out_.insert(out_.end(), buffer, buffer + (sizeof buffer - stream_.avail_out));
    } while (stream_.avail_out == 0);
  }

  z_stream stream_{};
  backup::Bytes out_;
};

// An encrypted backup of `before`, `size` times `fill`, then `after`.
backup::Bytes padded_backup(const std::string& before, char fill, std::uint64_t size, const std::string& after) {
  GzipStream gzip;
  gzip.write(before);
  const std::string piece(kMiB, fill);
  for (std::uint64_t written = 0; written < size; written += piece.size()) gzip.write(piece);
  gzip.write(after);
  return backup::seal_encrypted_backup(gzip.finish(), kBackupPassword);
}

TEST(RestoreMemory, WhitespaceAndLongStringsCostNoMemoryOfTheirOwn) {
  BackupBook book;
  const fs::path plain(create_encrypted_backup(book.outside.path().string(), book.password(), book.admin, book.host,
                                               book.db, book.sessions, book.journal));
  const backup::EncryptedBackupPayload payload =
      backup::read_encrypted_backup(backup::read_file_bytes(plain), kBackupPassword);
  std::uint64_t held = payload.database.size();
  for (const auto* entries : {&payload.logos, &payload.audit_journal}) {
    for (const backup::BackupFileEntry& entry : *entries) held += entry.bytes.size();
  }
  const std::uint64_t bound = 2 * held + 64 * kMiB;
  const std::string backed_up = book.books();
  book.add_fund("Added later");
  const std::string live = book.books();
  const std::string journal = book.journal_text();

  const std::string json = backup::encode_backup_payload(payload);
  const std::size_t first_value_end = json.find(',');  // right after a number: the reader looks one past it
  const std::string restored = R"(ok "Encrypted backup restored. Please log in again.")";
  const std::string too_large = "err " + nlohmann::json(backup::kBackupTooLargeText).dump();
  const struct {
    std::string name, before;
    char fill;
    std::string after, answer;
  } cases[] = {
      {"spaces before", "", ' ', json, restored},
      {"spaces between", json.substr(0, first_value_end), ' ', json.substr(first_value_end), restored},
      {"spaces after", json, ' ', "", restored},
      {"unknown string", "{\"note\":\"", 'x', "\"," + json.substr(1), too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = book.outside / "padded.qwbackup";
    backup::write_file_bytes(file, padded_backup(c.before, c.fill, kPadding, c.after));
    TempDir scratch;
    const fs::path data = scratch / "data";
    fs::copy(book.dir.path(), data, fs::copy_options::recursive);

    LiveDriver driver(data);
    const std::string token =
        driver.ok("login", {{"input", {{"username", "ada"}, {"password", sample_setup_input().password}}}})["sessionToken"];
    EXPECT_EQ(driver.send("restore_encrypted_backup", {{"backupFile", file.string()},
                                                        {"input", {{"password", kBackupPassword}}},
                                                        {"sessionToken", token}}),
              c.answer);
    const std::uint64_t peak = driver.peak_resident_bytes();
    if (kPeakMeasured) {
      EXPECT_LE(peak, bound) << "peak " << peak / kMiB << " MiB";
    }

    if (c.answer == restored) {
      EXPECT_EQ(books_in(data), backed_up);
    } else {
      EXPECT_EQ(books_in(data), live);
      EXPECT_EQ(read_text(data / ".audit-journal" / "audit-journal.jsonl"), journal);
      EXPECT_TRUE(entries_starting_with(data, ".restore-staging-").empty());
    }
  }
}

}  // namespace
}  // namespace vestrel::testing
