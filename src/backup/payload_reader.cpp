// The payload reader: the payload JSON of an encrypted backup, read by the
// format's strict rules as the library's SAX events, its byte arrays handed
// to a sink as they are read.
#include <cmath>
#include <istream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "backup/gzip.h"
#include "backup/payload.h"
#include "backup/payload_text.h"
#include "records/reader_rules.h"

namespace vestrel::backup {

namespace {

using Json = nlohmann::json;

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

class PayloadReader : public nlohmann::json_sax<Json> {
 public:
  PayloadReader(PayloadText& text, PayloadSink& sink) : text_(text), sink_(sink) {}

  PayloadHeader header;
  std::optional<std::string> problem;  // with its position
  std::string syntax_error;
  std::size_t syntax_error_read = 0;  // the characters the lexer had read, the end counting as one

  bool null() override { return scalar(Scalar{}); }
  bool boolean(bool value) override {
    Scalar s;
    s.kind = Scalar::Kind::Boolean;
    s.boolean = value;
    return scalar(s);
  }
  bool number_integer(number_integer_t value) override { return scalar(records::negative_literal(value)); }
  bool number_unsigned(number_unsigned_t value) override {
    // The bytes of the payload's arrays, nearly all of its values, and the
    // only place a byte is added.
    if (value <= 255 && !frames_.empty() && frames_.back().kind == FrameKind::ByteArray) {
      pending_[pending_size_++] = static_cast<unsigned char>(value);
      if (pending_size_ == kPieceSize) flush();
      return true;
    }
    Scalar s;
    s.kind = Scalar::Kind::Unsigned;
    s.unsigned_value = value;
    return scalar(s);
  }
  bool number_float(number_float_t value, const string_t&) override {
    Scalar s;
    s.kind = Scalar::Kind::Float;
    // A number too large for a double reaches the reader as a harmless one
    // of the same length, its sign kept ("-1e400" as "-1e000").
    s.float_value = text_.take_replaced() ? std::copysign(std::numeric_limits<double>::infinity(), value) : value;
    return scalar(s);
  }
  bool string(string_t& value) override {
    Scalar s;
    s.kind = Scalar::Kind::String;
    s.text = value;
    return scalar(s, &value);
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

  // Cold: the parser builds its message texts on the way to this call, and
  // inlined into its loop they cost every value of a byte array a few
  // instructions; marked so, the loop is laid out for the values.
  [[gnu::cold]] bool parse_error(std::size_t lexer_read, const std::string&,
                                 const nlohmann::detail::exception& error) override {
    syntax_error = error.what();
    syntax_error_read = lexer_read;
    return false;
  }

 private:
  using Scalar = records::UnexpectedValue;

  // How a refused value is named; built only when a value is refused.
  static std::string describe(const Scalar& value) { return records::describe_unexpected(value); }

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
      if (index >= 5) return fail(std::string(kTrailingText));
      field = kOrder[index];
    } else {
      if (index >= 2) return fail(std::string(kTrailingText));
      field = index == 0 ? Field::RelativePath : Field::EntryBytes;
    }
    frame.seen |= 1u << static_cast<unsigned>(field);
    return true;
  }

  template <class T>
  bool read_unsigned(const Scalar& value, T& out, std::string_view expected) {
    if (value.kind == Scalar::Kind::Unsigned && value.unsigned_value <= std::numeric_limits<T>::max()) {
      out = static_cast<T>(value.unsigned_value);
      return true;
    }
    return refuse(value, expected);
  }

  // A value that is not the number expected.
  bool refuse(const Scalar& value, std::string_view expected) {
    if (value.kind == Scalar::Kind::Unsigned || value.kind == Scalar::Kind::Signed) {
      return fail("invalid value: " + describe(value) + ", expected " + std::string(expected));
    }
    return fail("invalid type: " + describe(value) + ", expected " + std::string(expected));
  }

  // `text`: the lexer's own buffer of a string value.
  bool scalar(const Scalar& value, std::string* text = nullptr) {
    if (frames_.empty()) return fail("invalid type: " + describe(value) + ", expected struct EncryptedBackupPayload");
    Frame& frame = frames_.back();
    switch (frame.kind) {
      case FrameKind::Skip: return true;
      // A byte from 0 to 255 was taken by number_unsigned: what reaches
      // here is no byte.
      case FrameKind::ByteArray: return refuse(value, "u8");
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
        if (value.kind != Scalar::Kind::String) return fail("invalid type: " + describe(value) + ", expected a string");
        // Taken from the lexer rather than copied: its buffer, left short
        // again, stays in the string's inline form for the bytes that follow,
        // which costs each of them less.
        frame.relative_path = std::move(*text);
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
    }
    if (frame.kind == FrameKind::ByteArray) flush();
    frames_.pop_back();
    return true;
  }

  static constexpr std::size_t kPieceSize = 1 << 16;

  PayloadText& text_;
  PayloadSink& sink_;
  std::vector<Frame> frames_;
  std::unique_ptr<unsigned char[]> pending_ = std::make_unique<unsigned char[]>(kPieceSize);
  std::size_t pending_size_ = 0;
};

PayloadHeader read_payload(PayloadText& text, PayloadSink& sink) {
  PayloadReader reader(text, sink);
  std::istream stream(&text);
  if (Json::sax_parse(stream, &reader, Json::input_format_t::json, true)) return reader.header;
  // A character after the payload's value is the filter's to refuse.
  if (reader.problem) throw Failure(*reader.problem);
  // Counted before the quote reads on past where the reader stopped.
  const std::string place = text.syntax_error_position(reader.syntax_error_read);
  throw Failure(text.as_written(records::syntax_error_message(reader.syntax_error)) + place);
}

}  // namespace

void MemorySink::begin_database() {
  payload_.database.clear();
  target_ = &payload_.database;
}

void MemorySink::begin_entry() {
  entry_ = Bytes();
  target_ = &entry_;
}

void MemorySink::write(std::span<const unsigned char> bytes) {
  target_->insert(target_->end(), bytes.begin(), bytes.end());
}

void MemorySink::end_entry(bool journal, std::string relative_path) {
  (journal ? payload_.audit_journal : payload_.logos).push_back({std::move(relative_path), std::move(entry_)});
  entry_ = Bytes();
}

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

}  // namespace vestrel::backup
