// The encrypted backup file: Argon2id key, AES-256-GCM, one gzip member, and
// the JSON payload inside, written and read whole in memory.
#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <functional>
#include <istream>
#include <nlohmann/json.hpp>
#include <streambuf>
#include <utility>

#include "access/access.h"
#include "backup/internal.h"
#include "records/records.h"

namespace vestrel::backup {

namespace {

constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kHeaderSize = 4 + kSaltSize + kNonceSize;

// Wipes a key when it goes out of scope.
struct KeyGuard {
  std::array<unsigned char, 32>& key;
  ~KeyGuard() { OPENSSL_cleanse(key.data(), key.size()); }
};

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)>;

}  // namespace

// ---------------------------------------------------------------------------
// Key

std::array<unsigned char, 32> derive_backup_key(std::string_view password, std::span<const unsigned char> salt) {
  std::array<unsigned char, 32> key{};
  const int rc = argon2id_hash_raw(2, 19456, 1, password.data(), password.size(), salt.data(), salt.size(), key.data(),
                                   key.size());
  if (rc != ARGON2_OK) throw Failure(argon2_error_message(rc));
  return key;
}

// ---------------------------------------------------------------------------
// gzip

Bytes gzip_bytes(std::span<const unsigned char> data) {
  // The header is fixed so that equal payloads compress to equal bytes on
  // every platform: deflate, no flags, time 0, extra flags 0, OS "unknown".
  Bytes out = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};
  z_stream stream{};
  if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw Failure(stream.msg ? stream.msg : "could not start the compressor");
  }
  std::unique_ptr<z_stream, int (*)(z_stream*)> cleanup(&stream, deflateEnd);
  const unsigned char* next = data.data();
  std::size_t left = data.size();
  unsigned char buffer[1 << 16];
  int rc = Z_OK;
  do {
    const uInt chunk = static_cast<uInt>(std::min<std::size_t>(left, UINT_MAX));
    stream.next_in = const_cast<unsigned char*>(next);
    stream.avail_in = chunk;
    const int flush = left == chunk ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = buffer;
      stream.avail_out = sizeof buffer;
      rc = deflate(&stream, flush);
      if (rc == Z_STREAM_ERROR) throw Failure(stream.msg ? stream.msg : "compression failed");
      out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
    } while (stream.avail_out == 0);
    next += chunk;
    left -= chunk;
  } while (rc != Z_STREAM_END);
  uLong crc = crc32(0L, Z_NULL, 0);
  for (std::size_t at = 0; at < data.size();) {
    const uInt chunk = static_cast<uInt>(std::min<std::size_t>(data.size() - at, UINT_MAX));
    crc = crc32(crc, data.data() + at, chunk);
    at += chunk;
  }
  const auto size = static_cast<std::uint32_t>(data.size() & 0xFFFFFFFFu);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>((crc >> shift) & 0xFF));
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>((size >> shift) & 0xFF));
  return out;
}

namespace {

// Inflates the first gzip member one piece of output at a time.
class Inflater {
 public:
  explicit Inflater(std::span<const unsigned char> data) : next_(data.data()), left_(data.size()) {
    if (inflateInit2(&stream_, 16 + 15) != Z_OK) {
      throw Failure(stream_.msg ? stream_.msg : "could not start the decompressor");
    }
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() { inflateEnd(&stream_); }

  // The next piece of output; empty once the member has ended (bytes after
  // it are not read).
  std::span<const unsigned char> next() {
    while (!ended_) {
      if (stream_.avail_in == 0 && left_ > 0) {
        const uInt chunk = static_cast<uInt>(std::min<std::size_t>(left_, UINT_MAX));
        stream_.next_in = const_cast<unsigned char*>(next_);
        stream_.avail_in = chunk;
        next_ += chunk;
        left_ -= chunk;
      }
      stream_.next_out = buffer_;
      stream_.avail_out = sizeof buffer_;
      const int rc = inflate(&stream_, Z_NO_FLUSH);
      const std::span<const unsigned char> piece(buffer_, sizeof buffer_ - stream_.avail_out);
      if (rc == Z_STREAM_END) {
        ended_ = true;
        return piece;
      }
      if (rc == Z_BUF_ERROR && stream_.avail_in == 0 && left_ == 0) throw Failure("unexpected end of file");
      if (rc != Z_OK && rc != Z_BUF_ERROR) fail();
      if (!piece.empty()) return piece;
    }
    return {};
  }

 private:
  [[noreturn]] void fail() const {
    const std::string message = stream_.msg ? stream_.msg : "";
    if (message == "incorrect data check" || message == "incorrect length check") {
      throw Failure("corrupt gzip stream does not have a matching checksum");
    }
    if (message == "incorrect header check" || message == "unknown compression method" ||
        message == "unknown header flags set" || message == "header crc mismatch") {
      throw Failure("invalid gzip header");
    }
    throw Failure("corrupt deflate stream");
  }

  z_stream stream_{};
  const unsigned char* next_;
  std::size_t left_;
  bool ended_ = false;
  unsigned char buffer_[1 << 16];
};

}  // namespace

std::uint64_t unpacked_size(std::span<const unsigned char> data, std::uint64_t max_size) {
  std::uint64_t size = 0;
  Inflater inflater(data);
  for (auto piece = inflater.next(); !piece.empty(); piece = inflater.next()) {
    size += piece.size();
    if (size > max_size) throw Failure(std::string(kBackupTooLargeText));
  }
  return size;
}

Bytes gunzip_bytes(std::span<const unsigned char> data, std::uint64_t max_size) {
  // A first pass only counts, so that a small file that unpacks to far more
  // than the limit is refused without holding what it unpacks to.
  Bytes out;
  out.reserve(static_cast<std::size_t>(unpacked_size(data, max_size)));
  Inflater inflater(data);
  for (auto piece = inflater.next(); !piece.empty(); piece = inflater.next()) {
    out.insert(out.end(), piece.begin(), piece.end());
  }
  return out;
}

// ---------------------------------------------------------------------------
// Payload JSON: writing

namespace {

void append_bytes(std::string& out, const Bytes& bytes) {
  out.push_back('[');
  char digits[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out.push_back(',');
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned>(bytes[i])).ptr;
    out.append(digits, end);
  }
  out.push_back(']');
}

void append_entries(std::string& out, const std::vector<BackupFileEntry>& entries) {
  out.push_back('[');
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += "{\"relativePath\":";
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

// ---------------------------------------------------------------------------
// Payload JSON: reading

namespace {

// One step of the filter, for every character but those of give's own
// path; inlined there.
[[gnu::always_inline]] inline TextPass scan_step(PayloadTextScan& s, char c, const PayloadTextBounds& bounds) {
  if (s.in_string) {
    if (s.escaped) {
      s.escaped = false;
    } else if (c == '\\') {
      s.escaped = true;
    } else if (c == '"') {
      s.in_string = false;
      s.token = 0;
      return TextPass::Give;
    }
    return ++s.token > bounds.token ? TextPass::TooLong : TextPass::Give;
  }
  // Outside the payload's value only whitespace is read before the reader
  // stops, so only the characters inside it count towards a run.
  const auto without_value = [&] {
    return s.depth > 0 && ++s.valueless > bounds.valueless_run ? TextPass::Valueless : TextPass::Give;
  };
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
      s.token = 0;
      if (++s.blank_run > bounds.kept_blank_run) return TextPass::Drop;
      return without_value();
    case '"':
      // A string: the reader starts what it keeps afresh.
      s.in_string = true;
      s.blank_run = 0;
      s.token = 0;
      s.valueless = 0;
      return TextPass::Give;
    case '{':
    case '[':
      s.blank_run = 0;
      s.token = 0;
      if (++s.depth > bounds.depth) return TextPass::TooDeep;
      return without_value();
    case '}':
    case ']':
      s.blank_run = 0;
      s.token = 0;
      if (s.depth > 0) --s.depth;
      return without_value();
    case ':':
    case ',':
      s.blank_run = 0;
      s.token = 0;
      return without_value();
    default:
      s.blank_run = 0;
      if (s.token == 0) {
        // A number: the reader starts what it keeps afresh. A literal
        // (true, false, null) or a stray word does not.
        s.in_number = c == '-' || (c >= '0' && c <= '9');
        if (s.in_number) s.valueless = 0;
      }
      if (++s.token > bounds.token) return TextPass::TooLong;
      return s.in_number ? TextPass::Give : without_value();
  }
}

}  // namespace

const char* PayloadTextScan::give(const char* from, const char* to, const PayloadTextBounds& bounds, TextPass& pass) {
  const PayloadTextBounds b = bounds;
  pass = TextPass::Give;
  while (from != to) {
    // Most of a payload is its byte arrays: digits and commas, which take
    // this path and need only the counters, as scan_step keeps them. They
    // are kept in locals, which the compiler holds in registers (the
    // characters read could alias the members).
    if (!in_string) {
      const char* const start = from;
      const bool inside = depth > 0;
      bool number = in_number;
      std::uint64_t word = token;
      std::uint64_t run = valueless;
      for (; from != to; ++from) {
        const char c = *from;
        if (c >= '0' && c <= '9') {
          if (word == 0) {
            number = true;
            run = 0;
          }
          if (++word > b.token) {
            pass = TextPass::TooLong;
            break;
          }
          if (!number && inside && ++run > b.valueless_run) {
            pass = TextPass::Valueless;
            break;
          }
        } else if (c == ',') {
          word = 0;
          if (inside && ++run > b.valueless_run) {
            pass = TextPass::Valueless;
            break;
          }
        } else {
          break;
        }
      }
      in_number = number;
      token = word;
      valueless = run;
      if (from != start) blank_run = 0;
      if (pass != TextPass::Give || from == to) break;
    }
    pass = scan_step(*this, *from, b);
    if (pass != TextPass::Give) break;
    ++from;
  }
  return from;
}

TextPass PayloadTextScan::step(char c, const PayloadTextBounds& bounds) {
  TextPass pass = TextPass::Give;
  give(&c, &c + 1, bounds, pass);
  return pass;
}

namespace {

using Json = nlohmann::json;


// Reading stops at the first problem; this carries its text (without the
// position, which the reader adds).
struct ReadProblem {
  std::string text;
};

std::string float_text(double value) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  std::string text(buffer, end);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

enum class Field { Version, CreatedAt, Database, Logos, Journal, RelativePath, EntryBytes, Unknown };

enum class FrameKind { Payload, Entry, ByteArray, EntryList, Skip };

struct Frame {
  FrameKind kind = FrameKind::Skip;
  bool is_array = false;
  std::size_t count = 0;        // values seen (array form)
  Field field = Field::Unknown;  // the field the next value belongs to
  unsigned seen = 0;            // bit per field (object form)
  int skip_depth = 0;
  bool journal = false;       // which list an entry list or entry belongs to
  std::string relative_path;  // of an entry
};

// The text of a payload, piece by piece, as the reader is given it (see
// PayloadTextBounds), with the place reading has reached for the reader's
// messages.
//
// A run of whitespace keeps its first characters, so the reader meets the
// same character where it looks one past a number, and the same run where a
// message quotes what it read last, unless the run is longer than the bound.
// The characters left out count as read once the reader reads past them: at
// its next character, or at the end of the text.
class PayloadText : public std::streambuf {
 public:
  PayloadText(std::function<std::span<const char>()> pull, PayloadTextBounds bounds)
      : pull_(std::move(pull)), bounds_(bounds) {}

  // " at line L column C" of the place reading has reached, both from 1
  // (the column counts the characters read on that line).
  std::string position() const {
    std::size_t line = line_;
    std::size_t column = column_;
    count(eback(), gptr(), line, column);
    return place(line, column);
  }

 protected:
  int_type underflow() override {
    // Everything given so far has been read.
    count(eback(), egptr(), line_, column_);
    for (;;) {
      if (next_ == end_) {
        const std::span<const char> piece = pull_();
        if (piece.empty()) {
          setg(nullptr, nullptr, nullptr);
          return traits_type::eof();
        }
        next_ = const_cast<char*>(piece.data());  // only ever read
        end_ = next_ + piece.size();
      }
      char* const begin = next_;
      // The character that ended the last stretch given keeps its pass;
      // from there on each character is scanned while it is given.
      TextPass pass = std::exchange(held_, TextPass::Give);
      if (pass == TextPass::Give) next_ = const_cast<char*>(scan_.give(next_, end_, bounds_, pass));
      if (next_ != begin) {
        // What comes before is given first; the character that ended it
        // keeps its pass for when the reader reads past it.
        if (next_ != end_) held_ = pass;
        setg(begin, begin, next_);
        return traits_type::to_int_type(*begin);
      }
      switch (pass) {
        case TextPass::TooLong: throw Failure(std::string(kBackupTooLargeText));
        case TextPass::Valueless: throw Failure(std::string(kPayloadValuelessRunText) + place());
        case TextPass::TooDeep: throw Failure(std::string(kPayloadTooDeepText) + place());
        case TextPass::Give:
        case TextPass::Drop: break;
      }
      // Whitespace beyond the kept part of its run: left out, with the rest
      // of the run in this piece, and counted as read.
      char* run_end = next_ + 1;
      while (run_end != end_ && is_blank(*run_end)) ++run_end;
      scan_.blank_run += static_cast<std::uint64_t>(run_end - next_ - 1);
      count(next_, run_end, line_, column_);
      next_ = run_end;
    }
  }

 private:
  static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  static std::string place(std::size_t line, std::size_t column) {
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
  }
  // Inside underflow: everything given has been read and counted.
  std::string place() const { return place(line_, column_); }

  // Every character given passes here; a payload has few line feeds, and
  // the search for the next one runs over many characters at a time.
  static void count(const char* from, const char* to, std::size_t& line, std::size_t& column) {
    while (from != to) {  // an empty stretch may have no address at all
      const auto* feed = static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(to - from)));
      if (feed == nullptr) break;
      ++line;
      column = 0;
      from = feed + 1;
    }
    column += static_cast<std::size_t>(to - from);
  }

  std::function<std::span<const char>()> pull_;
  PayloadTextBounds bounds_;
  PayloadTextScan scan_;
  TextPass held_ = TextPass::Give;
  char* next_ = nullptr;  // the rest of the current piece, not yet given
  char* end_ = nullptr;
  std::size_t line_ = 1;  // at the start of what is being given
  std::size_t column_ = 0;
};

class PayloadReader : public nlohmann::json_sax<Json> {
 public:
  PayloadReader(const PayloadText& text, PayloadSink& sink) : text_(text), sink_(sink) {}

  PayloadHeader header;
  bool done = false;
  std::optional<std::string> problem;  // with its position
  std::string syntax_error;

  bool null() override { return scalar(Scalar{}); }
  bool boolean(bool value) override {
    Scalar s;
    s.kind = Scalar::Boolean;
    s.boolean = value;
    return scalar(s);
  }
  bool number_integer(number_integer_t value) override {
    Scalar s;
    s.kind = Scalar::Signed;
    s.signed_value = value;
    return scalar(s);
  }
  bool number_unsigned(number_unsigned_t value) override {
    // The bytes of the payload's arrays, nearly all of its values.
    if (value <= 255 && !frames_.empty() && frames_.back().kind == FrameKind::ByteArray) {
      add_byte(static_cast<unsigned char>(value));
      return true;
    }
    Scalar s;
    s.kind = Scalar::Unsigned;
    s.unsigned_value = value;
    return scalar(s);
  }
  bool number_float(number_float_t value, const string_t&) override {
    Scalar s;
    s.kind = Scalar::Float;
    s.float_value = value;
    return scalar(s);
  }
  bool string(string_t& value) override {
    Scalar s;
    s.kind = Scalar::String;
    s.text = &value;
    return scalar(s);
  }
  bool binary(binary_t&) override { return fail("invalid type: byte array"); }
  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    Frame& frame = frames_.back();
    if (frame.kind == FrameKind::Skip) return true;
    Field field = Field::Unknown;
    if (frame.kind == FrameKind::Payload) {
      if (name == "version") field = Field::Version;
      else if (name == "createdAtUnix") field = Field::CreatedAt;
      else if (name == "database") field = Field::Database;
      else if (name == "logos") field = Field::Logos;
      else if (name == "auditJournal") field = Field::Journal;
    } else {
      if (name == "relativePath") field = Field::RelativePath;
      else if (name == "bytes") field = Field::EntryBytes;
    }
    if (field != Field::Unknown) {
      const unsigned bit = 1u << static_cast<unsigned>(field);
      if (frame.seen & bit) return fail("duplicate field `" + name + "`");
      frame.seen |= bit;
    }
    frame.field = field;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    syntax_error = error.what();
    return false;
  }

 private:
  struct Scalar {
    enum Kind { Null, Boolean, Signed, Unsigned, Float, String } kind = Null;
    bool boolean = false;
    std::int64_t signed_value = 0;
    std::uint64_t unsigned_value = 0;
    double float_value = 0;
    std::string* text = nullptr;
  };

  // How a refused value is named; built only when a value is refused.
  static std::string describe(const Scalar& value) {
    switch (value.kind) {
      case Scalar::Null: return "null";
      case Scalar::Boolean: return std::string("boolean `") + (value.boolean ? "true" : "false") + "`";
      case Scalar::Signed: return "integer `" + std::to_string(value.signed_value) + "`";
      case Scalar::Unsigned: return "integer `" + std::to_string(value.unsigned_value) + "`";
      case Scalar::Float: return "floating point `" + float_text(value.float_value) + "`";
      case Scalar::String: {
        std::string quoted;
        records::append_json_string(quoted, *value.text);
        return "string " + quoted;
      }
    }
    return "value";
  }

  bool fail(std::string text) {
    if (!problem) problem = std::move(text) + text_.position();
    return false;
  }

  // Byte arrays reach the sink in pieces of this size.
  void flush() {
    if (pending_size_ == 0) return;
    sink_.write(std::span<const unsigned char>(pending_.get(), pending_size_));
    pending_size_ = 0;
  }

  // The field the next value of `frame` fills; in array form it follows the
  // count, and a value beyond the record's fields is refused.
  bool next_field(Frame& frame, Field& field) {
    if (!frame.is_array) {
      field = frame.field;
      return true;
    }
    const std::size_t index = frame.count++;
    if (frame.kind == FrameKind::Payload) {
      static constexpr Field kOrder[] = {Field::Version, Field::CreatedAt, Field::Database, Field::Logos,
                                         Field::Journal};
      if (index >= 5) return fail("trailing characters");
      field = kOrder[index];
    } else {
      if (index >= 2) return fail("trailing characters");
      field = index == 0 ? Field::RelativePath : Field::EntryBytes;
    }
    frame.seen |= 1u << static_cast<unsigned>(field);
    return true;
  }

  template <class T>
  bool read_unsigned(const Scalar& value, T& out, std::string_view expected) {
    if (value.kind == Scalar::Unsigned && value.unsigned_value <= std::numeric_limits<T>::max()) {
      out = static_cast<T>(value.unsigned_value);
      return true;
    }
    if (value.kind == Scalar::Unsigned || value.kind == Scalar::Signed) {
      return fail("invalid value: " + describe(value) + ", expected " + std::string(expected));
    }
    return fail("invalid type: " + describe(value) + ", expected " + std::string(expected));
  }

  bool scalar(const Scalar& value) {
    if (frames_.empty()) return fail("invalid type: " + describe(value) + ", expected struct EncryptedBackupPayload");
    Frame& frame = frames_.back();
    switch (frame.kind) {
      case FrameKind::Skip: return true;
      case FrameKind::ByteArray: {
        unsigned char byte = 0;
        if (!read_unsigned(value, byte, "u8")) return false;
        add_byte(byte);
        return true;
      }
      case FrameKind::EntryList: return fail("invalid type: " + describe(value) + ", expected struct BackupFileEntry");
      case FrameKind::Payload:
      case FrameKind::Entry: break;
    }
    Field field = Field::Unknown;
    if (!next_field(frame, field)) return false;
    switch (field) {
      case Field::Version: return read_unsigned(value, header.version, "u32");
      case Field::CreatedAt: return read_unsigned(value, header.created_at_unix, "u64");
      case Field::RelativePath:
        if (value.kind != Scalar::String) return fail("invalid type: " + describe(value) + ", expected a string");
        frame.relative_path = std::move(*value.text);
        return true;
      case Field::Database:
      case Field::Logos:
      case Field::Journal:
      case Field::EntryBytes: return fail("invalid type: " + describe(value) + ", expected a sequence");
      case Field::Unknown: return true;
    }
    return true;
  }

  bool open(bool is_array) {
    const std::string what = is_array ? "sequence" : "map";
    if (frames_.empty()) {
      Frame frame;
      frame.kind = FrameKind::Payload;
      frame.is_array = is_array;
      frames_.push_back(std::move(frame));
      return true;
    }
    Frame& frame = frames_.back();
    switch (frame.kind) {
      case FrameKind::Skip: ++frame.skip_depth; return true;
      case FrameKind::ByteArray: return fail("invalid type: " + what + ", expected u8");
      case FrameKind::EntryList: {
        Frame entry;
        entry.kind = FrameKind::Entry;
        entry.is_array = is_array;
        entry.journal = frame.journal;
        frames_.push_back(std::move(entry));
        sink_.begin_entry();
        return true;
      }
      case FrameKind::Payload:
      case FrameKind::Entry: break;
    }
    Field field = Field::Unknown;
    if (!next_field(frame, field)) return false;
    Frame child;
      child.kind = FrameKind::Skip;
    switch (field) {
      case Field::Unknown: child.skip_depth = 1; break;
      case Field::Version: return fail("invalid type: " + what + ", expected u32");
      case Field::CreatedAt: return fail("invalid type: " + what + ", expected u64");
      case Field::RelativePath: return fail("invalid type: " + what + ", expected a string");
      case Field::Database:
      case Field::EntryBytes:
      case Field::Logos:
      case Field::Journal: {
        if (!is_array) return fail("invalid type: map, expected a sequence");
        if (field == Field::Database || field == Field::EntryBytes) {
          child.kind = FrameKind::ByteArray;
          if (field == Field::Database) sink_.begin_database();
        } else {
          child.kind = FrameKind::EntryList;
          child.journal = field == Field::Journal;
        }
        break;
      }
    }
    frames_.push_back(std::move(child));
    return true;
  }

  bool close() {
    Frame& frame = frames_.back();
    if (frame.kind == FrameKind::Skip && --frame.skip_depth > 0) return true;
    if (frame.kind == FrameKind::Payload || frame.kind == FrameKind::Entry) {
      const bool is_payload = frame.kind == FrameKind::Payload;
      if (frame.is_array) {
        const std::size_t needed = is_payload ? 4 : 2;
        if (frame.count < needed) {
          return fail("invalid length " + std::to_string(frame.count) + ", expected " +
                      (is_payload ? "struct EncryptedBackupPayload with 5 elements"
                                  : "struct BackupFileEntry with 2 elements"));
        }
      } else {
        static constexpr std::pair<Field, std::string_view> kPayloadRequired[] = {
            {Field::Version, "version"}, {Field::CreatedAt, "createdAtUnix"}, {Field::Database, "database"},
            {Field::Logos, "logos"}};
        static constexpr std::pair<Field, std::string_view> kEntryRequired[] = {
            {Field::RelativePath, "relativePath"}, {Field::EntryBytes, "bytes"}};
        const std::span<const std::pair<Field, std::string_view>> required =
            is_payload ? std::span<const std::pair<Field, std::string_view>>(kPayloadRequired)
                       : std::span<const std::pair<Field, std::string_view>>(kEntryRequired);
        for (const auto& [field, name] : required) {
          if (!(frame.seen & (1u << static_cast<unsigned>(field)))) {
            return fail("missing field `" + std::string(name) + "`");
          }
        }
      }
      if (!is_payload) sink_.end_entry(frame.journal, std::move(frame.relative_path));
      if (is_payload) done = true;
    }
    if (frame.kind == FrameKind::ByteArray) flush();
    frames_.pop_back();
    return true;
  }

  static constexpr std::size_t kPieceSize = 1 << 16;

  void add_byte(unsigned char byte) {
    pending_[pending_size_++] = byte;
    if (pending_size_ == kPieceSize) flush();
  }

  const PayloadText& text_;
  PayloadSink& sink_;
  std::vector<Frame> frames_;
  std::unique_ptr<unsigned char[]> pending_ = std::make_unique<unsigned char[]>(kPieceSize);
  std::size_t pending_size_ = 0;
};

// The library's syntax error without its own prefix and position.
std::string syntax_message(const std::string& what) {
  std::string message = what;
  if (const auto bracket = message.find("] "); bracket != std::string::npos) message = message.substr(bracket + 2);
  if (const auto at = message.find(" at line "); at != std::string::npos) {
    if (const auto colon = message.find(": ", at); colon != std::string::npos) message = message.substr(colon + 2);
  }
  return message;
}

PayloadHeader read_payload(PayloadText& text, PayloadSink& sink) {
  PayloadReader reader(text, sink);
  std::istream stream(&text);
  if (Json::sax_parse(stream, &reader, Json::input_format_t::json, true)) return reader.header;
  if (reader.problem) throw Failure(*reader.problem);
  if (reader.done) throw Failure("trailing characters" + text.position());
  throw Failure(syntax_message(reader.syntax_error) + text.position());
}

// Keeps the whole payload in memory.
class MemorySink : public PayloadSink {
 public:
  explicit MemorySink(EncryptedBackupPayload& payload) : payload_(payload) {}
  void begin_database() override {
    payload_.database.clear();
    target_ = &payload_.database;
  }
  void begin_entry() override {
    entry_ = Bytes();
    target_ = &entry_;
  }
  void write(std::span<const unsigned char> bytes) override { target_->insert(target_->end(), bytes.begin(), bytes.end()); }
  void end_entry(bool journal, std::string relative_path) override {
    (journal ? payload_.audit_journal : payload_.logos).push_back({std::move(relative_path), std::move(entry_)});
    entry_ = Bytes();
  }

 private:
  EncryptedBackupPayload& payload_;
  Bytes entry_;
  Bytes* target_ = &entry_;
};

}  // namespace

EncryptedBackupPayload decode_backup_payload(std::string_view text, PayloadTextBounds bounds, std::size_t piece) {
  EncryptedBackupPayload payload;
  MemorySink sink(payload);
  PayloadText source(
      [&]() -> std::span<const char> {
        const std::string_view next = text.substr(0, piece);
        text.remove_prefix(next.size());
        return {next.data(), next.size()};
      },
      bounds);
  const PayloadHeader header = read_payload(source, sink);
  payload.version = header.version;
  payload.created_at_unix = header.created_at_unix;
  return payload;
}

PayloadHeader decode_packed_backup_payload(std::span<const unsigned char> packed, PayloadSink& sink) {
  Inflater inflater(packed);
  PayloadText source(
      [&] {
        const std::span<const unsigned char> piece = inflater.next();
        return std::span<const char>(reinterpret_cast<const char*>(piece.data()), piece.size());
      },
      PayloadTextBounds{});
  return read_payload(source, sink);
}

// ---------------------------------------------------------------------------
// The file

Bytes write_encrypted_backup(const EncryptedBackupPayload& payload, std::string_view password) {
  if (password.size() < kMinBackupPasswordBytes) throw Failure(std::string(kPasswordTooShortText));
  Bytes compressed;
  {
    const std::string json = encode_backup_payload(payload);
    compressed = gzip_bytes(std::span(reinterpret_cast<const unsigned char*>(json.data()), json.size()));
  }
  return seal_encrypted_backup(compressed, password);
}

Bytes seal_encrypted_backup(std::span<const unsigned char> compressed, std::string_view password) {
  unsigned char salt[kSaltSize];
  unsigned char nonce[kNonceSize];
  fill_random_bytes(salt, sizeof salt);
  fill_random_bytes(nonce, sizeof nonce);
  std::array<unsigned char, 32> key = derive_backup_key(password, salt);
  KeyGuard wipe{key};

  if (compressed.size() > (std::uint64_t{1} << 36) || compressed.size() > static_cast<std::size_t>(INT_MAX)) {
    throw Failure(std::string(kEncryptErrorText));
  }
  Bytes file(kHeaderSize + compressed.size() + kTagSize);
  std::memcpy(file.data(), kMagic.data(), 4);
  std::memcpy(file.data() + 4, salt, kSaltSize);
  std::memcpy(file.data() + 4 + kSaltSize, nonce, kNonceSize);

  CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int length = 0;
  const bool sealed =
      context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
      EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
      EVP_EncryptUpdate(context.get(), file.data() + kHeaderSize, &length, compressed.data(),
                        static_cast<int>(compressed.size())) == 1 &&
      static_cast<std::size_t>(length) == compressed.size() &&
      EVP_EncryptFinal_ex(context.get(), file.data() + kHeaderSize + length, &length) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                          file.data() + kHeaderSize + compressed.size()) == 1;
  if (!sealed) throw Failure(std::string(kEncryptErrorText));
  return file;
}

EncryptedEnvelope parse_backup_envelope(std::span<const unsigned char> file) {
  if (file.size() > kMaxBackupFileBytes) throw Failure(std::string(kBackupTooLargeText));
  if (file.size() <= kHeaderSize || std::memcmp(file.data(), kMagic.data(), 4) != 0) {
    throw Failure(std::string(kNotABackupFileText));
  }
  return EncryptedEnvelope{file.subspan(4, kSaltSize), file.subspan(4 + kSaltSize, kNonceSize),
                           file.subspan(kHeaderSize)};
}

EncryptedBackupPayload read_backup_payload(std::string_view json) {
  if (json.size() > kMaxBackupPayloadBytes) throw Failure(std::string(kBackupTooLargeText));
  EncryptedBackupPayload payload = decode_backup_payload(json);
  check_backup_version(payload.version);
  return payload;
}

void check_backup_version(std::uint32_t version) {
  if (version != 1 && version != 2) throw Failure(std::string(kUnsupportedVersionText));
}

std::span<const unsigned char> open_encrypted_backup(std::span<unsigned char> file, std::string_view password) {
  const EncryptedEnvelope envelope = parse_backup_envelope(file);
  std::array<unsigned char, 32> key = derive_backup_key(password, envelope.salt);
  KeyGuard wipe{key};
  const std::span<const unsigned char> sealed = envelope.sealed;
  if (sealed.size() < kTagSize || sealed.size() - kTagSize > static_cast<std::size_t>(INT_MAX)) {
    throw Failure(std::string(kDecryptErrorText));
  }
  const std::size_t text_size = sealed.size() - kTagSize;
  // Decrypted in place: the plaintext takes the ciphertext's bytes, so the
  // file is held in memory once.
  unsigned char* const text = file.data() + kHeaderSize;
  unsigned char tag[kTagSize];
  std::memcpy(tag, sealed.data() + text_size, kTagSize);

  CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int length = 0;
  // The tag is checked by the final call (in constant time); nothing of the
  // plaintext is used unless it passes.
  const bool opened =
      context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
      EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), envelope.nonce.data()) == 1 &&
      EVP_DecryptUpdate(context.get(), text, &length, text, static_cast<int>(text_size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) == 1 &&
      EVP_DecryptFinal_ex(context.get(), text + length, &length) == 1;
  if (!opened) {
    OPENSSL_cleanse(text, text_size);
    throw Failure(std::string(kDecryptErrorText));
  }
  return {text, text_size};
}

EncryptedBackupPayload read_encrypted_backup(std::span<const unsigned char> file, std::string_view password) {
  return refusing_what_memory_cannot_hold([&] {
    Bytes image(file.begin(), file.end());
    const std::span<const unsigned char> packed = open_encrypted_backup(image, password);
    unpacked_size(packed, kMaxBackupPayloadBytes);
    EncryptedBackupPayload payload;
    MemorySink sink(payload);
    const PayloadHeader header = decode_packed_backup_payload(packed, sink);
    check_backup_version(header.version);
    payload.version = header.version;
    payload.created_at_unix = header.created_at_unix;
    return payload;
  });
}

// ---------------------------------------------------------------------------
// Gathering

void gather_backup_files(const fs::path& root, const fs::path& folder, std::vector<BackupFileEntry>& entries) {
  if (!found_following_links(folder)) return;
  std::error_code error;
  fs::directory_iterator listing(folder, error);
  if (error) throw Failure(io_error_text(error));
  for (const fs::directory_iterator end; listing != end; listing.increment(error)) {
    if (error) throw Failure(io_error_text(error));
    const fs::directory_entry& entry = *listing;
    const fs::file_status status = entry.symlink_status(error);
    if (error) throw Failure(io_error_text(error));
    if (fs::is_symlink(status) || is_journal_temp_file(entry.path())) continue;
    if (fs::is_directory(status)) {
      gather_backup_files(root, entry.path(), entries);
      continue;
    }
    std::string relative = path_text(entry.path().lexically_relative(root));
    std::replace(relative.begin(), relative.end(), '\\', '/');
    entries.push_back(BackupFileEntry{std::move(relative), read_file_bytes(entry.path())});
  }
  if (error) throw Failure(io_error_text(error));
}

}  // namespace vestrel::backup
