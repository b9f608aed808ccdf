// The memory an encrypted restore takes, measured as the peak resident size
// of a driver process that signs in and restores. Whatever text the payload
// holds, the restore stays within twice the books it holds plus 64 MiB: a
// payload padded with 512 MiB of spaces before, between or after its values
// restores; one holding a 512 MiB string, 256 MiB of brackets and separators
// without a value, or nesting 128 Mi levels deep under a key nobody reads is
// refused, the live books left as they were; a hundred thousand entries with
// long paths restore. The backup files stay small (the padding compresses to
// a few megabytes) and are compressed as they are made, so the test never
// holds the padding either.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "backup/payload_text.h"
#include "backup_fixture.h"

namespace vestrel::testing {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kPadding = 512 * kMiB;

// Under AddressSanitizer the driver carries the sanitizer's shadow memory and
// allocator, some 70 MiB, more than the allowance itself: there the restores
// are run for their answers and the books only.
constexpr bool kPeakMeasured = !kUnderAddressSanitizer;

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

// A stretch of a payload's text: `unit`, `times` times over.
struct Stretch {
  std::string unit;
  std::uint64_t times = 1;
};

// An encrypted backup whose payload is the stretches in order, compressed as
// it is written, so that the test never holds the payload itself.
backup::Bytes backup_of(const std::vector<Stretch>& stretches) {
  GzipStream gzip;
  for (const Stretch& stretch : stretches) {
    const std::uint64_t per_chunk = std::max<std::uint64_t>(1, kMiB / std::max<std::size_t>(1, stretch.unit.size()));
    std::string chunk;
    for (std::uint64_t i = 0; i < std::min(per_chunk, stretch.times); ++i) chunk += stretch.unit;
    std::uint64_t left = stretch.times;
    for (; left >= per_chunk; left -= per_chunk) gzip.write(chunk);
    gzip.write(std::string_view(chunk).substr(0, left * stretch.unit.size()));
  }
  return backup::seal_encrypted_backup(gzip.finish(), kBackupPassword);
}

// A book with a backup of it made, the books changed since, and the peak a
// restore may reach: twice the database and files its payload holds, plus
// 64 MiB.
class RestoreMemory : public ::testing::Test {
 protected:
  RestoreMemory() {
    const fs::path plain(create_encrypted_backup(book.outside.path().string(), book.password(), book.admin, book.host,
                                                 book.db, book.sessions, book.journal));
    const backup::EncryptedBackupPayload payload =
        backup::read_encrypted_backup(read_whole_file(plain), kBackupPassword);
    std::uint64_t held = payload.database.size();
    for (const auto* entries : {&payload.logos, &payload.audit_journal}) {
      for (const backup::BackupFileEntry& entry : *entries) held += entry.bytes.size();
    }
    bound = 2 * held + 64 * kMiB;
    backed_up = book.books();
    book.add_fund("Added later");
    live = book.books();
    journal = book.journal_text();
    json = backup::encode_backup_payload(payload);
  }

  struct Case {
    std::string name;
    std::vector<Stretch> payload;
    std::string answer;  // or how it begins, for a refusal that names its place
  };

  // Restores each case's backup in a driver of its own, on a copy of the
  // books: the answer, the peak, and the books restored or left as they were.
  void check(const std::vector<Case>& cases, const std::function<void(const fs::path& data)>& also = {}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const fs::path file = book.outside / "crafted.qwbackup";
      const backup::Bytes crafted = backup_of(c.payload);
      testing::write_bytes(file, crafted);
      const DataFolderCopy copy(book.dir.path());
      const fs::path& data = copy.path();

      LiveDriver driver(data);
      const std::string token =
          driver.ok("login", {{"input", {{"username", "ada"}, {"password", sample_setup_input().password}}}})["sessionToken"];
      const std::string answer = driver.send("restore_encrypted_backup", {{"backupFile", file.string()},
                                                                          {"input", {{"password", kBackupPassword}}},
                                                                          {"sessionToken", token}});
      EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer);
      const std::uint64_t peak = driver.peak_resident_bytes();
      std::printf("%s: a file of %zu KB, %llu MiB at most, %s\n", c.name.c_str(), crafted.size() / 1000,
                  static_cast<unsigned long long>(peak / kMiB), answer.substr(0, 60).c_str());
      if (kPeakMeasured) {
        EXPECT_LE(peak, bound) << "peak " << peak / kMiB << " MiB";
      }

      if (c.answer == kRestored) {
        EXPECT_EQ(books_in(data), backed_up);
        if (also) also(data);
      } else {
        EXPECT_EQ(books_in(data), live);
        EXPECT_EQ(read_text(data / ".audit-journal" / "audit-journal.jsonl"), journal);
        EXPECT_TRUE(entries_starting_with(data, ".restore-staging-").empty());
      }
    }
  }

  inline static const std::string kRestored = "ok " + nlohmann::json(std::string(kEncryptedBackupRestoredText)).dump();
  BackupBook book;
  std::uint64_t bound = 0;
  std::string backed_up, live, journal, json;
};

TEST_F(RestoreMemory, WhitespaceAndLongStringsCostNoMemoryOfTheirOwn) {
  const std::size_t first_value_end = json.find(',');  // right after a number: the reader looks one past it
  const std::string spaces(kMiB, ' ');
  const std::string restored(kRestored);
  check({
      {"spaces before", {{spaces, kPadding / kMiB}, {json}}, restored},
      {"spaces between", {{json.substr(0, first_value_end)}, {spaces, kPadding / kMiB}, {json.substr(first_value_end)}},
       restored},
      {"spaces after", {{json}, {spaces, kPadding / kMiB}}, restored},
      {"unknown string",
       {{"{\"note\":\""}, {std::string(kMiB, 'x'), kPadding / kMiB}, {"\"," + json.substr(1)}},
       failure_line(backup::kBackupTooLargeText)},
  });
}

// 256 MiB of structure under a key nobody reads, in a file of a few hundred
// KB: a reader that kept what it reads between values, or a mark per level of
// nesting, would hold hundreds of MiB. Each is refused before it grows.
TEST_F(RestoreMemory, RunsOfStructureAndDeepNestingAreRefusedBeforeTheyGrow) {
  constexpr std::uint64_t kText = 256 * kMiB;
  const std::string rest = "," + json.substr(1);
  const std::string valueless = failure_line_start(backup::kPayloadValuelessRunText);
  const std::string too_deep = failure_line_start(backup::kPayloadTooDeepText);
  const std::string blanks = "[" + std::string(1000, ' ') + "],";
  check({
      {"[[],[],...]", {{"{\"zz\":["}, {"[],", kText / 3}, {"[]]"}, {rest}}, valueless},
      {"[{},{},...]", {{"{\"zz\":["}, {"{},", kText / 3}, {"{}]"}, {rest}}, valueless},
      {"[[[...]]] nested", {{"{\"zz\":"}, {"[", kText / 2}, {"]", kText / 2}, {rest}}, too_deep},
      {"[ blanks ], repeated", {{"{\"zz\":["}, {blanks, kText / blanks.size()}, {"[]]"}, {rest}}, valueless},
      {"{\"a\":...1...} nested", {{"{\"zz\":"}, {"{\"a\":", kText / 6}, {"1"}, {"}", kText / 6}, {rest}}, too_deep},
  });
}

// A hundred thousand entries with long paths: the list of what waits to be
// written out once the books have passed their checks stays on disk.
TEST_F(RestoreMemory, ManyEntriesWaitOnDisk) {
  const std::string component(250, 'p');
  const std::string path = component + "/" + component + "/" + component + "/" + component;
  const std::string entry = "{\"relativePath\":\"" + path + "\",\"bytes\":[]},";
  const std::size_t logos = json.find("\"logos\":[") + 9;
  check({{"many entries", {{json.substr(0, logos)}, {entry, 100000}, {json.substr(logos)}}, std::string(kRestored)}},
        [&](const fs::path& data) { EXPECT_TRUE(fs::is_regular_file(data / "logos" / path)); });
}

}  // namespace
}  // namespace vestrel::testing
