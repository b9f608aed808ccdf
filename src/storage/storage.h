// The foundation every other layer stands on: the one failure type a command
// answers with, the texts of errors that come from below the program, the
// files and folders of the books, the clock, the warning log, the poisonable
// locks around shared state, and the SQLite connection with its schema.
#pragma once

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

// xxHash's streaming state (xxhash.h), which only files.cpp sees whole.
struct XXH3_state_s;

namespace vestrel {

// ---------------------------------------------------------------------------
// Failures

// An ordinary failure: one human-readable text that reaches the user
// unchanged. Command bodies throw it (or a subclass) for every expected
// refusal; anything else that escapes a body is a fault and poisons the locks
// it was holding.
class Failure : public std::exception {
 public:
  explicit Failure(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
};

// A failure reported by the database engine or its driver layer. `code` is
// the engine's extended result code, or -1 for the driver's own errors.
class DbError : public Failure {
 public:
  DbError(int code, std::string text) : Failure(std::move(text)), code_(code) {}
  int code() const noexcept { return code_; }
  int primary_code() const noexcept { return code_ < 0 ? code_ : (code_ & 0xff); }

 private:
  int code_;
};

// Text of an operating-system error: the system's message, then
// " (os error N)". Errors with no system code read as their kind's short name.
std::string io_error_text(const std::error_code& error);
std::string io_error_text(int os_error_code);

// A path that a command was given, as the system will take it. Every path
// argument becomes a path here. The system reads a path only up to its first
// NUL byte, so a text holding one would name something the user never chose
// (cut at the NUL, "<folder>\0.partial" is "<folder>" itself): such a text is
// refused with the system's own text for it, "Invalid argument (os error 22)".
std::filesystem::path path_argument(std::string_view text);

// The text of a poisoned lock, the same for every state object.
inline constexpr std::string_view kPoisonedLockText = "poisoned lock: another task failed inside";

// A commit of the live books (on the handle marked by hold_live_books, and
// not inside its outside_live_books) whose last step, the sync of the folder
// after the engine deleted its journal, failed: the change is stored, and
// the answer says so before the engine's text. Added in one place, the
// engine's error of that connection.
inline constexpr std::string_view kSavedButNotSyncedText =
    "The change was saved, but the disk did not confirm that it is kept: ";

// What every use of the books answers while the program holds no usable live
// database: a restore could put back neither the new nor the previous books.
inline constexpr std::string_view kBooksUnavailableText = "The books could not be opened. Please restart Vestrel.";

// ---------------------------------------------------------------------------
// Files and folders of the books

// The books are their owner's alone: every folder the program makes for them
// (the data folder and its missing parents, the journal and logo folders,
// staging, safety, a local backup's folder) is 0700, and every file it writes
// among them (the database and its side files, the journal, logos, a
// backup's files) 0600, whatever the umask. A folder that is already there
// keeps its mode. What the user saves as a document (an export, a statement)
// is no part of the books and follows the umask, as any editor's file does.
// A file system without modes (a FAT memory stick) refuses to change one:
// that never fails a command, since its files are as private as it can make
// them anyway.
inline constexpr mode_t kPrivateFolderMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// A link the user put at one of the books' names (the data folder, the
// journal, its folder, the logos folder, the database) that leads nowhere
// now: to a drive that is not plugged in, to a name that no longer exists,
// or round in a loop. Nothing is ever made at its far end: the user's file
// is there, and one made in its stead (under an empty mount point, say)
// would split the books in two.
struct UnreachableLink {
  std::filesystem::path link;    // the name the link stands at
  std::filesystem::path target;  // where it leads, as an absolute path
  bool loop = false;             // it leads round to itself
};
// The link at `path`, or at one of the folders on the way to it, that keeps
// the path from leading anywhere; nullopt when no link does (the name is
// simply missing, or something else is wrong).
std::optional<UnreachableLink> unreachable_link(const std::filesystem::path& path);
// The sentence of such a link, in English: which name leads where, that it
// cannot be reached, and to connect the drive or mend the link.
std::string unreachable_link_text(const UnreachableLink& link);
// The same sentence for books kept in Spanish.
std::string unreachable_link_spanish_text(const UnreachableLink& link);
// Where the link standing at `path` leads, as an absolute path, as the user
// would look for it; none when no link stands there.
std::optional<std::filesystem::path> link_target(const std::filesystem::path& path);

// Something other than a file standing at a name where one of the books'
// files is wanted (the database and its side files, the journal and its
// state, a restore's note, a logo), a link there taken as what it leads to.
// It is never opened as a file: a named pipe would wait for ever for a
// writer (or take what is written and wait for a reader), a device or a
// socket holds no books, and a folder's bytes are no file's.
struct NotAFile {
  enum class Kind { folder, named_pipe, socket, device };
  std::filesystem::path path;         // the name
  std::filesystem::path link_target;  // where a link at the name leads, absolute; empty where no link stands
  Kind kind = Kind::folder;
};
// What stands at `path` when it is no file; nullopt for a file, for nothing
// there and for a name that cannot be looked at (the open then says why).
// It is looked at, never opened.
std::optional<NotAFile> not_a_file(const std::filesystem::path& path);
// Its sentence, in English (the start has its Spanish one): what stands at
// the name, that it is no file, and to move it away or mend the link.
std::string not_a_file_text(const NotAFile& found);

// Creates the folder and every missing parent, private, and makes each folder
// it made durable in its parent. A folder already there, or a link to one, is
// kept as it is; a link at its name or on its way that leads nowhere is its
// sentence (unreachable_link_text), and nothing is made where it leads. Any
// other failure is the failing system call's own error text: a file standing
// at the folder's name is "File exists (os error 17)", a file on the way to
// it "Not a directory (os error 20)".
void create_private_folder(const std::filesystem::path& folder);

// Makes one folder, private and durable in its parent (a folder made whose
// sync fails is removed again), or takes the one already there when it is a
// real folder (not a link) owned by this account or by the owner of the
// folder it stands in: what a command writes into must be the user's, never
// a link planted at its name nor another account's folder in a shared one,
// which are refused with `refusal`. Any other file there is "File exists
// (os error 17)". Answers whether it made the folder.
bool create_own_folder(const std::filesystem::path& folder, std::string_view refusal);

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();
  int get() const { return fd_; }
  // Closes now; a failing close (a write the system could not finish) is
  // reported with its error text.
  void close();

 private:
  int fd_ = -1;
};

// Opens a file for reading, interruptions retried, or throws the system's
// error text. Anything else at the name is refused with not_a_file_text
// before it is opened (and, should it be put there meanwhile, once it is, by
// an open that cannot wait), so that no pipe can hold the reader for ever.
Descriptor open_for_reading(const std::filesystem::path& path);
// The same for a caller that has just looked at the name (lstat, stat) and
// found a file there, which reads many (a folder's logos): the look is not
// made again, and anything else put there since is still refused once it
// is opened. `info`, where given, is the status of what was opened.
Descriptor open_for_reading_after_look(const std::filesystem::path& path, struct stat* info = nullptr);
// Opens a folder (a link to one is followed) to sync or lock it.
Descriptor open_folder(const std::filesystem::path& path);
// Reads from `offset` on until `bytes` is full or the file ends; answers how
// many bytes it read.
std::size_t read_up_to(int fd, std::span<unsigned char> bytes, std::uint64_t offset);
// The same where the end of the file before `bytes` is full is "failed to
// fill whole buffer".
void read_exactly(int fd, std::span<unsigned char> bytes, std::uint64_t offset);
// The whole file; a failing read is reported as such, never taken for its end.
std::vector<unsigned char> read_whole_file(const std::filesystem::path& path);

// Opens the books' own file (the journal) for appending, through a link at
// its name as the user may have put one there (the data folder is theirs;
// places others can write never come here). A file that is missing is made
// private at its own name, and durable in its folder; an empty one found,
// through a link too, is made durable in the folder it is in (its making may
// have been stopped before). A link that leads to no file (a drive not
// plugged in, a loop) is its sentence (unreachable_link_text): nothing is
// made where it leads. Only a file this call made has its mode set. Anything
// but a file at the name is refused as open_for_reading refuses it.
Descriptor open_for_appending(const std::filesystem::path& path);

// Opens what stands at the path (a device or a pipe the user chose) for
// writing from its start, as it is: nothing is made or replaced.
Descriptor open_for_overwriting(const std::filesystem::path& path);

// Opens the books' own file (the journal) where its name leads, a link
// followed as open_for_appending follows it, for writing in place from
// `offset`: nothing is made, cut or appended by the opening, so bytes can be
// written again where they stand (cut_back cuts what follows them). Anything
// but a file at the name is refused as open_for_reading refuses it.
Descriptor open_for_writing_at(const std::filesystem::path& path, std::uint64_t offset);

// Writes every byte to the descriptor, going on after short writes and
// interruptions; a failing write is reported with its own error text (a full
// disk as "No space left on device (os error 28)"), and a write that puts
// nothing down as "failed to write whole buffer" rather than tried forever.
void write_fully(int fd, std::span<const unsigned char> bytes);

// Cuts the file back to `size` bytes (a write that failed part-way); false
// when that fails too.
bool cut_back(int fd, std::uint64_t size) noexcept;

// Makes what was written through the descriptor durable.
void sync_descriptor(int fd);
// Whether a folder's sync failed only because its file system cannot sync
// folders at all (EINVAL: a virtual machine's shared folder is one). Such a
// sync counts as done: nothing more can be asked of that file system, and
// any other failure still fails the command.
inline bool cannot_sync_folders(int error) { return error == EINVAL; }
// Makes the entries of the open folder (files made, renamed or removed in
// it) durable, as far as its file system can.
void sync_folder_descriptor(int fd);
// The same for the folder at the path.
void sync_folder(const std::filesystem::path& folder);
// Whether anything, a link included, stands at the path: false only when
// nothing is there (no such name, or a file on the way); a path that cannot
// be looked at is the failing call's error text.
bool something_at(const std::filesystem::path& path);
// Renames, replacing a file or link at `to` (never following it); the
// system's error text otherwise. Makes nothing durable: see sync_folder.
void rename_path(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes a file, a link (never what it leads to) or a folder with
// everything in it (links inside removed, never followed); nothing there, as
// something_at sees it, is success. A failure is the failing call's own
// error text. Makes nothing durable.
void remove_path_if_exists(const std::filesystem::path& path);

// A file's bytes by their size and xxHash's XXH3 (64 bits), taken piece by
// piece as they pass: the one digest by which a copy, a write and a reading
// of the same bytes agree. XXH3 guards against accidents, not against a
// forger, and costs a small part of what reading the bytes does.
class ContentDigest {
 public:
  ContentDigest() = default;
  ContentDigest(const ContentDigest& other);
  ContentDigest& operator=(const ContentDigest& other);
  ContentDigest(ContentDigest&&) noexcept = default;
  ContentDigest& operator=(ContentDigest&&) noexcept = default;
  ~ContentDigest() = default;

  void add(std::span<const unsigned char> bytes);
  std::uint64_t size() const { return size_; }
  // The hash of every byte added so far.
  std::uint64_t value() const;

 private:
  struct Free {
    void operator()(XXH3_state_s* state) const noexcept;
  };
  // The library's streaming state, made at the first byte.
  std::unique_ptr<XXH3_state_s, Free> state_;
  std::uint64_t size_ = 0;
};

// A file that a command made new, known by its device and inode. It is made
// exclusively and never through a link, so nothing that stood at its name is
// written; it takes its final name by a rename, which replaces a link there
// instead of writing through it. Its clean-up is one plain unlink of that
// file, and only while its name still leads to it.
class File {
 public:
  // A new, empty file of the books (private) open for writing at `path`.
  static File create(std::filesystem::path path);
  // The same for a file the user saves as a document, whose mode the umask
  // decides.
  static File create_document(std::filesystem::path path);
  // A new file beside `target`, under a hidden name of its own, to take the
  // target's name once whole (publish).
  static File create_beside(const std::filesystem::path& target, bool document = false);

  File(File&& other) noexcept;
  File& operator=(File&&) = delete;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // Closes the file if it is still open; removes nothing.
  ~File();

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_.get(); }
  void write(std::span<const unsigned char> bytes);
  void write(std::string_view text);
  // A file the program has just made may take the mode of the one it is to
  // replace; a file system without modes refuses, which changes nothing.
  void take_mode(mode_t mode);
  // Writes everything the file at `source` holds.
  void write_contents_of(const std::filesystem::path& source, ContentDigest* digest = nullptr);
  // Makes the contents durable.
  void sync();
  // Closes the file, reporting a failing close.
  void close();
  // Renames the file to `target` (replacing a file or link there); the
  // clean-up then follows it. Makes nothing durable by itself.
  void rename_to(const std::filesystem::path& target);
  // The whole way to a durable file: sync, close, rename to `target` and
  // sync the folder. A file that cannot take its name is of no use: it is
  // removed before the failure goes on.
  void publish(const std::filesystem::path& target);
  // Writes `text` as the whole file, then publishes it; removed on failure.
  void write_and_publish(std::string_view text, const std::filesystem::path& target);
  // Unlinks the file if its name still leads to it; failures are ignored.
  void remove() noexcept;

 private:
  static File adopt(std::filesystem::path path, int fd);
  File(std::filesystem::path path, int fd, dev_t device, ino_t inode)
      : path_(std::move(path)), fd_(fd), device_(device), inode_(inode) {}
  std::filesystem::path path_;
  Descriptor fd_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// Copies the contents of the file `source` into a new file beside `target`
// that then takes the target's name durably (replacing a file or link there,
// never writing through it). Only the contents travel: never the source's
// mode. Refused as "Invalid argument" when the source or what stands at the
// target is something other than a file or link (a pipe would wait forever),
// and as "File exists" when both are the same file; any other failure is its
// system call's own error text.
void copy_file_replacing(const std::filesystem::path& source, const std::filesystem::path& target);

// What a copy wrote, digested as the bytes passed, and the file as the copy
// left it (device, inode, time of last write), by which a later look tells
// whether it is still that file.
struct CopiedFile {
  std::filesystem::path target;
  ContentDigest digest;
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
};

// Many files written beside their final names, which all take them at once
// and durably. At publish the write-back of every file under the root is
// started, then each of those files is synced, then the files take their
// names, then every folder under the root is synced; where no file needs a
// rename, the files' and the folders' syncs go together. Syncs run together
// from two on (on several threads, so that the file system commits them
// together instead of one after another). Only the command's own files are
// waited for: the root is a folder the command made or reused for itself,
// and everything under it is walked, a folder mounted there included. Every
// target lies under the root. A file not published is removed when the batch
// ends, in a fresh folder too. In a folder the command has just made
// (`fresh`), no name can be taken yet and nothing can stand in the way: each
// copy is made exclusively at its own name and no rename is needed.
class FileBatch {
 public:
  // `root` is the folder the files are written under; whatever the command
  // writes there by other means (a database copy, staged files) is made
  // durable by publish too.
  explicit FileBatch(const std::filesystem::path& root, bool fresh = false);
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;
  ~FileBatch();

  // A copy of `source` to take `target`'s name (checked as
  // copy_file_replacing checks).
  void copy(const std::filesystem::path& source, const std::filesystem::path& target);
  // From now on, each copy's bytes are digested as they pass, so that whoever
  // needs them digested reads them no second time; `copied` gives them, in
  // the order of the copies, each under its target (a rename at publish
  // keeps the time of last write).
  void digest_copies() { digest_ = true; }
  const std::vector<CopiedFile>& copied() const { return copied_; }
  // A file holding `text`, to take `target`'s name.
  void write(const std::filesystem::path& target, std::string_view text);
  // Syncs every file under the root, renames every file to its target and
  // syncs every folder under the root; with no file added, it only makes
  // what stands under the root durable.
  void publish();

 private:
  struct Entry;
  void add(File file, const std::filesystem::path& target);
  std::filesystem::path root_;
  bool fresh_ = false;
  bool digest_ = false;
  std::vector<Entry> entries_;
  std::vector<CopiedFile> copied_;
};

// ---------------------------------------------------------------------------
// UTF-8 text

// Well-formed UTF-8 has no overlong form, no surrogate and nothing past
// U+10FFFF. Bytes that are not (old rows, file names from the system) are
// shown with one U+FFFD for each maximal ill-formed piece, as Unicode
// recommends and as the answers have always shown them.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// One step through text from `at` (< text.size()): a well-formed character,
// or the longest beginning of one found there (at least one byte), which
// stands for one U+FFFD.
struct Utf8Step {
  char32_t code;
  std::size_t length;
  bool valid;
};
Utf8Step next_utf8(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view text);

// The text with each ill-formed piece replaced by one U+FFFD.
std::string well_formed_utf8(std::string_view text);

// ---------------------------------------------------------------------------
// Clock

// Current time in whole Unix seconds. Throws Failure("second time provided was
// later than self") for a clock before 1970.
std::int64_t now_unix();

// Tests move time by replacing the clock source; nullptr restores the system
// clock. Not thread-safe: set it before any command runs.
using ClockSource = std::function<std::chrono::system_clock::time_point()>;
void set_clock_source(ClockSource source);

// ---------------------------------------------------------------------------
// Randomness

// The program's one random source, the kernel's, for everything that must
// not be guessed: keys, salts, nonces, session tokens, event keys and hidden
// names. Fills `bytes`, waiting only while the kernel's source is not yet
// seeded, early in the machine's boot. A source that fails is a Failure with
// this text and the system's error text after it; nothing falls back to a
// source of its own.
inline constexpr std::string_view kRandomSourceFailedText = "The system random source failed: ";
void fill_random_bytes(unsigned char* bytes, std::size_t count);

// A fresh random version-4 UUID in its 36-character lower-case hyphenated
// form (session tokens, event keys, hidden names).
std::string new_uuid_v4();

// ---------------------------------------------------------------------------
// Logging

// Warnings of the program go to standard error under a target name. Never pass
// command arguments or results here: they carry passwords and recovery keys.
void log_warning(std::string_view target, std::string_view message);
// The same message given in two parts, written one after the other: a
// warning's fixed text and the failure it reports, with no text to build
// (a warning about memory that could not be had must not need more).
void log_warning(std::string_view target, std::string_view message, std::string_view detail);
inline constexpr std::string_view kLogTarget = "app_lib";

// Inside a catch handler: the text of the exception being handled, a
// Failure's text or another standard exception's what(), or `otherwise` for
// anything else. It lives as long as the handler's exception.
std::string_view current_exception_text(std::string_view otherwise) noexcept;

// ---------------------------------------------------------------------------
// Poisonable locks

namespace detail {
using PoisonFlag = std::shared_ptr<std::atomic<bool>>;
// How many locks one thread can have noted at a time. A command takes a
// handful of state objects, and a lock is noted once however often it
// unwinds, so no command comes near it.
inline constexpr std::size_t kUnwoundLockNotes = 32;
// A guard that is released while an exception unwinds notes its lock here;
// the command wrapper then decides whether the exception was a fault. The
// notes sit in places the thread has from its start, so noting never
// allocates (a destructor could not report that it failed). When every
// place is taken, the notes of locks that no longer exist are given up;
// a lock that still finds no place is poisoned at once: without its note no
// one could poison it after a fault, and a lock refused until the program
// starts again is the safe side of that choice.
void note_unwound_lock(const PoisonFlag& flag) noexcept;
}  // namespace detail

// Called by the command wrapper once a body has ended. `fault` is true when the
// body ended with something other than a Failure: every lock released during
// that unwinding is poisoned for good. With `fault` false the notes are
// dropped.
void settle_unwound_locks(bool fault);

// A step that handles its own exception takes the mark before it runs and
// drops the notes made since in its handler: the guards that unwound inside
// it were released by an exception that was dealt with, and a later,
// unrelated fault of the same command must not poison them. Notes made
// before the mark stay. run_benign_step below is that rule; use it.
std::size_t unwound_locks_mark() noexcept;
void drop_unwound_locks_since(std::size_t mark) noexcept;

// ---------------------------------------------------------------------------
// Benign failures

// What a benign step's warning names when the step was stopped by something
// that is no standard exception and so has no text of its own.
inline constexpr std::string_view kUnknownFailureText = "unknown failure";

namespace detail {
// Inside the handler of a benign step that began at `mark`: drops the notes
// made since and logs `warning`, if there is one, followed by the
// exception's text.
void end_benign_failure(std::size_t mark, std::optional<std::string_view> warning);

template <class Step>
bool run_benign(Step& step, std::optional<std::string_view> warning) {
  const std::size_t mark = unwound_locks_mark();
  try {
    step();
    return true;
  } catch (...) {
    end_benign_failure(mark, warning);
    return false;
  }
}
}  // namespace detail

// Runs `step`, whose failure must not fail the command (as SQLite calls a
// failure it can go on without "benign"): a step after a commit that only
// keeps something current, such as the journal export or the count of
// failed sign-ins. Whatever stops it, of whatever type, is caught; its
// guards' notes are dropped (above); and `warning` followed by the
// exception's text (kUnknownFailureText for one with none) is logged under
// kLogTarget. Its caller vouches that what those guards hold is whole after
// any failure of the step (the export takes up where it stopped). Returns
// whether the step succeeded.
template <class Step>
bool run_benign_step(std::string_view warning, Step&& step) {
  return detail::run_benign(step, warning);
}

// The same for a step that only saves work (a cache): when it fails, the
// caller does the work the plain way, so there is nothing to log.
template <class Step>
bool run_benign_step_quietly(Step&& step) {
  return detail::run_benign(step, std::nullopt);
}

// A mutex around a value that, like the state objects of the program, refuses
// every later use once a command failed abnormally while holding it.
template <class T>
class Guarded {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : lock_(std::move(other.lock_)),
          value_(other.value_),
          flag_(std::move(other.flag_)),
          uncaught_(other.uncaught_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > uncaught_) detail::note_unwound_lock(flag_);
    }
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class Guarded;
    Guard(std::unique_lock<std::mutex> lock, T* value, detail::PoisonFlag flag)
        : lock_(std::move(lock)), value_(value), flag_(std::move(flag)), uncaught_(std::uncaught_exceptions()) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
    detail::PoisonFlag flag_;
    int uncaught_;
  };

  Guarded() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  explicit Guarded(T value) : value_(std::move(value)), flag_(std::make_shared<std::atomic<bool>>(false)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Takes the lock; a poisoned lock is released at once and refused.
  Guard lock() {
    std::unique_lock<std::mutex> held(mutex_);
    if (flag_->load()) {
      held.unlock();
      throw Failure(std::string(kPoisonedLockText));
    }
    return Guard(std::move(held), &value_, flag_);
  }

  bool poisoned() const { return flag_->load(); }
  void poison() { flag_->store(true); }

 private:
  std::mutex mutex_;
  T value_;
  detail::PoisonFlag flag_;
};

// ---------------------------------------------------------------------------
// SQLite

class Connection;

// One prepared statement, finalized when it goes out of scope. Parameters are
// positional (?1..?N); user text is always bound, never spliced into SQL.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, const std::optional<std::string>& value);
  Statement& bind(int index, const std::optional<std::int64_t>& value);

  // Binds the values to ?1, ?2, ... in order; the count must match the
  // statement's parameters.
  template <class... Values>
  Statement& bind_all(const Values&... values) {
    check_parameter_count(static_cast<int>(sizeof...(Values)));
    int index = 0;
    (bind(++index, values), ...);
    return *this;
  }

  // Advances one row: true while a row is available, false when done.
  bool step();
  // Runs a statement that must not return rows; returns the changed row count.
  int run();
  // Makes the statement ready to run again, its parameters unbound.
  void reset();

  // Typed column reads with the driver's conversion texts.
  std::int64_t integer(int column) const;
  std::string text(int column) const;
  std::optional<std::int64_t> optional_integer(int column) const;
  std::optional<std::string> optional_text(int column) const;
  bool boolean(int column) const { return integer(column) != 0; }
  bool is_null(int column) const;
  int column_count() const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Connection;
  Statement(Connection* connection, sqlite3_stmt* stmt) : connection_(connection), stmt_(stmt) {}
  void check_parameter_count(int given) const;
  [[noreturn]] void fail_column_type(int column) const;
  void check_column(int column) const;
  Connection* connection_;
  sqlite3_stmt* stmt_;
};

// The rows that statements on one connection changed in the tables it
// watches, as the engine reported them, since the last time they were taken.
struct TableChanges {
  // False when the notes cannot be trusted and everything must be read
  // again: the first time, or after a rollback, a commit by another
  // connection, a change of the schema, an attached database, or a statement
  // the engine does not report row by row.
  bool complete = false;
  // Per watched table, in the order given to watch_changes: each changed
  // rowid with the first kind of change seen (SQLITE_INSERT, SQLITE_UPDATE
  // or SQLITE_DELETE). A row may be noted without having changed in the end
  // (a change rolled back to a savepoint); never the other way round.
  std::vector<std::unordered_map<std::int64_t, int>> rows;
};

// The one kind of connection the program opens: read-write, created if
// missing, URI names allowed, no engine mutex, extended result codes, busy
// time-out 5000 ms, statements prepared each time they run.
class Connection {
 public:
  // What an upper layer keeps beside one connection (a cache of what it read
  // there): made on first use, and gone with the connection when it closes or
  // is replaced, so that it never outlives the books it was read from.
  class Companion {
   public:
    virtual ~Companion() = default;
  };
  // The change notes and companions (internal to the storage folder).
  struct Extras;

  // Opens `path` (UTF-8) with the settings above; no schema step.
  static Connection open(const std::filesystem::path& path);
  // The same, but a missing file is an error instead of a new, empty book.
  static Connection open_existing(const std::filesystem::path& path);
  // An existing file read as it lies: read-only and immutable, so no lock,
  // no rollback journal replayed, no write-ahead log read and nothing made
  // beside it. For looking into books that are not opened as the live ones.
  static Connection open_as_it_lies(const std::filesystem::path& path);
  static Connection open_in_memory();
  // An empty in-memory database that stands in for the books while they are
  // away: every statement on it fails with kBooksUnavailableText.
  static Connection stand_in();

  Connection() = default;
  // Neither move carries the live books' mark (hold_live_books).
  Connection(Connection&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)),
        stand_in_(std::exchange(other.stand_in_, false)),
        extras_(std::move(other.extras_)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  bool is_open() const { return db_ != nullptr; }
  // Whether this connection reaches real books (open and no stand-in).
  bool holds_books() const { return db_ != nullptr && !stand_in_; }
  // Throws Failure(kBooksUnavailableText) unless holds_books().
  void require_books() const;
  // Marks this handle as the one the program keeps as its live books, which
  // the commands change them through: only there is a commit whose folder
  // sync failed answered with kSavedButNotSyncedText. The mark belongs to the
  // handle, never to the database behind it, and no move carries it: a
  // connection moved into the handle (the books a restore installs, the
  // stand-in while they move) answers there as the live books, and one moved
  // or constructed out of it does not; the handle keeps its mark while it is
  // empty. So the handle is marked once it is in place.
  void hold_live_books() { live_books_ = true; }
  // Runs `step` with this handle answering as any database other than the
  // live books: for work on the live connection that changes none of them
  // (a copy it writes elsewhere), whose failed folder sync kept nothing the
  // user asked for. The mark is back when the step ends, however it ends.
  template <class Step>
  void outside_live_books(Step&& step) {
    struct Restore {
      bool& mark;
      bool held;
      ~Restore() { mark = held; }
    } restore{live_books_, std::exchange(live_books_, false)};
    step();
  }
  void close();

  // Runs a script of one or more statements, each committing on its own.
  void exec(std::string_view script);
  Statement prepare(std::string_view sql);

  // Prepares, binds ?1..?N, runs a statement that returns no rows.
  template <class... Values>
  int execute(std::string_view sql, const Values&... values) {
    Statement statement = prepare(sql);
    statement.bind_all(values...);
    return statement.run();
  }

  // Runs a query and calls `read` for each row; collects the results.
  template <class Read, class... Values>
  auto query(std::string_view sql, Read&& read, const Values&... values)
      -> std::vector<std::invoke_result_t<Read&, const Statement&>> {
    Statement statement = prepare(sql);
    statement.bind_all(values...);
    std::vector<std::invoke_result_t<Read&, const Statement&>> rows;
    while (statement.step()) rows.push_back(read(statement));
    return rows;
  }

  // Runs a query that must return a row; "Query returned no rows" otherwise.
  template <class Read, class... Values>
  auto query_one(std::string_view sql, Read&& read, const Values&... values)
      -> std::invoke_result_t<Read&, const Statement&> {
    Statement statement = prepare(sql);
    statement.bind_all(values...);
    if (!statement.step()) throw DbError(-1, "Query returned no rows");
    return read(statement);
  }

  std::int64_t last_insert_rowid() const;
  int changes() const;
  sqlite3* raw() const { return db_; }
  // Whether no transaction is open.
  bool autocommit() const { return db_ != nullptr && sqlite3_get_autocommit(db_) != 0; }

  // Starts noting the rows changed in `tables` of this connection (a second
  // call with other tables starts anew). The engine's update hook, rollback
  // hook and authorizer of the connection are taken for it.
  void watch_changes(const std::vector<std::string>& tables);
  // The changes noted since the last call (or since watch_changes), and a
  // fresh start. Call it only outside a transaction: it reads the engine's
  // data and schema versions to learn of changes it was not told about.
  TableChanges take_changes();

  // The companion of type T (derived from Companion, default-constructible).
  template <class T>
  T& companion() {
    for (const auto& kept : companions()) {
      if (auto* found = dynamic_cast<T*>(kept.get())) return *found;
    }
    auto made = std::make_unique<T>();
    T& result = *made;
    companions().push_back(std::move(made));
    return result;
  }

  // The engine's error for this connection's last failing call, as a DbError.
  DbError error(int code) const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  static Connection open_with(const std::filesystem::path& path, int flags);
  Extras& extras();
  std::vector<std::unique_ptr<Companion>>& companions();
  sqlite3* db_ = nullptr;
  bool stand_in_ = false;
  bool live_books_ = false;
  // On the heap: the engine's hooks hold its address, which must survive a
  // move of the connection.
  struct DropExtras {
    void operator()(Extras* extras) const noexcept;
  };
  std::unique_ptr<Extras, DropExtras> extras_;
};

// Makes the engine's file layer follow the program's rule for folder syncs
// (see cannot_sync_folders) where it syncs a folder after deleting a file,
// as it does after each commit under `synchronous = EXTRA`, and open no
// named pipe, socket or device it would write (see NotAFile) at any name it
// opens, the database's side files included; every connection's open calls
// it first.
void use_program_file_layer();

// Runs `body` inside SAVEPOINT `name`: released when it returns, rolled back
// and released when it throws (the exception goes on).
void with_savepoint(Connection& connection, std::string_view name, const std::function<void()>& body);
// The same in a plain BEGIN/COMMIT transaction.
void with_transaction(Connection& connection, const std::function<void()>& body);

// How long the path of a database at `path` is as the engine makes it whole
// (absolute, links resolved), and the longest at which the engine opens one:
// it keeps room for its rollback journal's name beside the database's.
struct DatabasePathLength {
  std::size_t length = 0;
  std::size_t longest = 0;
};
DatabasePathLength database_path_length(const std::filesystem::path& path);

// Creates the schema and brings an older file to the current shape.
void initialize_schema(Connection& connection);

// Opens `path` and runs initialize_schema on it.
Connection open_database(const std::filesystem::path& path);
// The same for a file that must already exist.
Connection open_existing_database(const std::filesystem::path& path);

// The state object `db`: the one live connection behind its lock.
using DatabaseHandle = Guarded<Connection>;

inline constexpr std::string_view kDatabaseFileName = "quenlow.sqlite3";
inline constexpr std::string_view kJournalFolderName = ".audit-journal";
inline constexpr std::string_view kLogoFolderName = "logos";

}  // namespace vestrel
