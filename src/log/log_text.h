// The log: one UTF-8 text of "\n"-terminated lines, plus an index of where each line
// starts so that a view can reach any line without scanning the text. A log may hold
// hundreds of megabytes, so both grow by small steps and the index takes four bytes a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlo {

// What a line is, for its colour: the text itself never changes.
enum class LineKind : std::uint8_t { Plain, Stderr, ExitOk, ExitFailed };

// Bytes in address space reserved ahead and backed by memory only as far as it is used
// (plus a sixteenth), so that a buffer of hundreds of megabytes grows in place: no copy
// each time it grows, no capacity twice its size. Only when the reservation is full is a
// new one, four times as large, taken and the bytes moved over.
class ReservedBytes {
 public:
  ReservedBytes() = default;
  ReservedBytes(const ReservedBytes&) = delete;
  ReservedBytes& operator=(const ReservedBytes&) = delete;
  ReservedBytes(ReservedBytes&& other) noexcept
      : base_(std::exchange(other.base_, nullptr)),
        reserved_(std::exchange(other.reserved_, 0)),
        committed_(std::exchange(other.committed_, 0)),
        discarded_(std::exchange(other.discarded_, 0)),
        at_least_(other.at_least_) {}
  ReservedBytes& operator=(ReservedBytes&& other) noexcept {
    std::swap(base_, other.base_);
    std::swap(reserved_, other.reserved_);
    std::swap(committed_, other.committed_);
    std::swap(discarded_, other.discarded_);
    std::swap(at_least_, other.at_least_);
    return *this;
  }
  ~ReservedBytes() { release(); }

  char* data() const { return base_; }
  // Memory backing the reservation: committed, less what discard gave back.
  std::size_t committed() const { return committed_ - discarded_; }
  // Makes at least `bytes` from the start usable, keeping [from, used). Returns true when
  // the bytes had to move to a new reservation: [from, used) then starts at data().
  // Throws std::bad_alloc when the system has no more to give.
  bool ensure(std::size_t bytes, std::size_t used, std::size_t from = 0) {
    return bytes > committed_ && grow(bytes, used, from);
  }
  // Gives back the memory of the whole pages before `bytes`, which are never read again: at
  // most `at_most` bytes of them (whole pages) in this call. Returns the bytes of them left.
  std::size_t discard(std::size_t bytes, std::size_t at_most = SIZE_MAX);
  // From now on a reservation is at least this large (address space only); a smaller
  // one in use is replaced at once, [from, used) moving to its start. Returns true when
  // the bytes moved.
  bool reserve_at_least(std::size_t bytes, std::size_t used, std::size_t from) {
    at_least_ = bytes;
    if (base_ == nullptr || reserved_ >= bytes) return false;
    move(committed_, used, from);
    return true;
  }
  void release();

 private:
  bool grow(std::size_t bytes, std::size_t used, std::size_t from);
  // Takes a new reservation with `bytes` (counted from the old start) committed and moves
  // [from, used) to its start.
  void move(std::size_t bytes, std::size_t used, std::size_t from);

  char* base_ = nullptr;
  std::size_t reserved_ = 0;
  std::size_t committed_ = 0;
  std::size_t discarded_ = 0;
  std::size_t at_least_ = 0;
};

// A growable array of plain values in ReservedBytes. One spare element past the end is
// always there and zeroed, so that text kept in it ends with a NUL. Elements can be let go
// at the front: their memory goes back, and the rest stays where it is.
template <typename T>
class GrowBuffer {
 public:
  const T* data() const { return size_ > 0 ? reinterpret_cast<const T*>(bytes_.data()) + front_ : &kZero; }
  T* mutable_data() { return reinterpret_cast<T*>(bytes_.data()) + front_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return bytes_.committed() / sizeof(T); }
  const T& operator[](std::size_t i) const { return data()[i]; }

  // Makes room for `n` more elements and returns where they go; the caller writes them.
  T* extend(std::size_t n) {
    if (bytes_.ensure((front_ + size_ + n + 1) * sizeof(T), (front_ + size_) * sizeof(T), front_ * sizeof(T)))
      front_ = 0;
    T* const base = mutable_data();
    T* const at = base + size_;
    size_ += n;
    base[size_] = T{};
    return at;
  }
  void push_back(T value) { *extend(1) = value; }
  // Keeps the first `n` elements (n <= size()); the memory stays for what comes next.
  void truncate(std::size_t n) {
    if (n >= size_) return;
    size_ = n;
    mutable_data()[n] = T{};
  }
  // Lets the first `n` elements (n <= size()) go; their memory goes back at once, or with
  // `later` as give_back gives it.
  void drop_front(std::size_t n, bool later = false) {
    front_ += n;
    size_ -= n;
    if (!later) bytes_.discard(front_ * sizeof(T));
  }
  // Gives back at most `at_most` bytes of the memory of elements let go; returns what is
  // left to give.
  std::size_t give_back(std::size_t at_most = SIZE_MAX) { return bytes_.discard(front_ * sizeof(T), at_most); }
  // See ReservedBytes::reserve_at_least.
  void reserve_at_least(std::size_t bytes) {
    if (bytes_.reserve_at_least(bytes, (front_ + size_ + 1) * sizeof(T), front_ * sizeof(T))) front_ = 0;
  }
  // Empties the buffer and frees its memory.
  void release() {
    bytes_ = ReservedBytes();  // and the size of reservations goes back to the usual
    size_ = front_ = 0;
  }

 private:
  static constexpr T kZero{};
  ReservedBytes bytes_;
  std::size_t front_ = 0;  // elements let go before data()
  std::size_t size_ = 0;
};

class LogText {
 public:
  // Lines are summarised in blocks of this many, for views that must not visit each one.
  static constexpr std::size_t kBlockLines = 1024;

  // What a log may hold (its text and its index of lines) unless told otherwise: a quarter
  // of the machine's memory, at most 2 GiB.
  static std::size_t default_ceiling();
  // Past `bytes`, the oldest lines give way: the log keeps the newest lines that fill
  // fifteen sixteenths of it, after one line that says how many lines and bytes were not
  // kept (counted since the last clear). A single line larger than that stays whole. A new
  // generation starts each time, as on clear().
  void set_ceiling(std::size_t bytes) {
    ceiling_ = bytes;
    why_.clear();
  }
  std::size_t ceiling() const { return ceiling_; }
  // Lowers the ceiling to `bytes` now, the oldest lines giving way at once as they would to
  // a line appended; the line that counts them gives `why` as the reason. A log of the
  // newest line and that count alone is left as it is.
  void give_way(std::size_t bytes, std::string why);
  // What the ceiling counts: the text and eight bytes a line of index.
  std::size_t footprint() const { return text_.size() + starts_.size() * kLineBytes; }
  // Lines and bytes (line feeds included) given way since the last clear.
  std::size_t dropped_lines() const { return dropped_lines_; }
  std::size_t dropped_bytes() const { return dropped_bytes_; }

  // Appends `text` and a line feed. Amortised O(text.size()). `text` should hold no
  // line feed of its own; if it does, the index still records each line it contains.
  void append_line(std::string_view text, LineKind kind = LineKind::Plain);
  // Appends `prefix`, `text` and a line feed as one line, without a temporary.
  void append_line(std::string_view prefix, std::string_view text, LineKind kind = LineKind::Plain);
  // Empties the log, gives its memory back and starts a new generation.
  void clear();

  // The wall-clock time (milliseconds since 1970 UTC) the lines appended from now on
  // arrived at; the frame loop sets it before it takes in the runner's lines.
  void set_arrival_time(std::int64_t unix_ms) { now_ms_ = unix_ms; }
  // When line `i` arrived. Kept as four bytes a line counted from the generation's first
  // line, so to the millisecond for 49 days; later lines read as that limit.
  std::int64_t arrival_ms(std::size_t i) const { return time_base_ + (i < times_.size() ? times_[i] : 0); }

  // The whole text; a NUL follows it in memory.
  std::string_view text() const { return {text_.data(), text_.size()}; }
  bool empty() const { return text_.size() == 0; }
  std::size_t line_count() const { return starts_.size(); }
  // Byte offset of line `i`'s first byte; line_start(line_count()) is text().size().
  std::size_t line_start(std::size_t i) const {
    if (i >= starts_.size()) return text_.size();
    if (high_.empty()) return starts_[i] - text_base_;
    return static_cast<std::size_t>(((std::uint64_t{high_of(i)} << 32) | starts_[i]) - text_base_);
  }
  // Line `i` without its line feed.
  std::string_view line(std::size_t i) const {
    const std::size_t b = line_start(i);
    return {text_.data() + b, line_start(i + 1) - b - 1};
  }
  // The line that holds byte `offset` (the last line for offset == text().size()).
  std::size_t line_of_offset(std::size_t offset) const;

  LineKind kind(std::size_t line) const;

  // Whether any line holds a tab. Views that wrap by cells rewrap faster without.
  bool has_tab() const { return has_tab_; }

  // Per block of kBlockLines lines (the last one may be partial): the length in bytes of
  // its longest line (without the line feed; at most UINT32_MAX) and whether one holds a tab.
  std::size_t block_count() const { return blocks_.size(); }
  std::uint32_t block_widest(std::size_t block) const { return blocks_[block].widest; }
  bool block_has_tab(std::size_t block) const { return blocks_[block].tab; }

  // Changes on clear() only: lines a view has seen stay valid while it is unchanged.
  std::uint64_t generation() const { return generation_; }

  // Bytes held, counted from the containers' capacities.
  std::size_t memory_bytes() const {
    return text_.capacity() + starts_.capacity() * sizeof(std::uint32_t) + high_.capacity() * sizeof(std::size_t) +
           blocks_.capacity() * sizeof(Block) + marks_.capacity() * sizeof(marks_[0]) +
           times_.capacity() * sizeof(std::uint32_t);
  }

 private:
  struct Block {
    std::uint32_t widest = 0;
    bool tab = false;
  };

  // The upper 32 bits of line `i`'s start: how many 4 GiB marks lie at or before it.
  std::uint32_t high_of(std::size_t i) const;
  // The lines after the oldest give way by whole blocks, the text and the index staying
  // where they are; false when that cannot be done (too few lines).
  bool drop_blocks(std::size_t first_kept);
  void compact(std::size_t first_kept);
  std::string note_line() const;
  void index_from(std::size_t from, LineKind kind);
  void add_line(std::size_t start);
  // A line's start and its arrival time: four bytes each.
  static constexpr std::size_t kLineBytes = 2 * sizeof(std::uint32_t);
  void drop_oldest();
  // Gives back part of the memory of lines that gave way to the ceiling, for `appended`
  // bytes taken in (all of it with SIZE_MAX).
  void give_back(std::size_t appended);
  // Memory of lines given way goes back at twice the pace new lines take it, in steps of
  // this much: all at once, a sixteenth of a 2 GB log would hold up its frame for tens of
  // milliseconds.
  static constexpr std::size_t kGiveBackStep = 256 << 10;

  // Positions and line numbers are counted from the last clear: when the oldest lines give
  // way, what stays keeps its numbers, and text_base_ and line_base_ say where the log now
  // begins.
  GrowBuffer<char> text_;
  std::size_t text_base_ = 0;  // the position of text_'s first byte
  // The low 32 bits of each line's position; high_[k] is the number of the first line at or
  // past (k + 1) * 4 GiB, so that a log under 4 GiB needs no more than the low bits.
  GrowBuffer<std::uint32_t> starts_;
  std::size_t line_base_ = 0;  // the number of starts_'s first line, a multiple of kBlockLines
  std::vector<std::size_t> high_;
  std::vector<Block> blocks_;
  // The lines that are not Plain, by number, in order (from mark_from_ on): few next to the
  // plain ones, so kept apart.
  std::vector<std::pair<std::size_t, LineKind>> marks_;
  // Arrival of each line, in milliseconds after time_base_ (the first line's).
  GrowBuffer<std::uint32_t> times_;
  std::int64_t time_base_ = 0;
  std::int64_t now_ms_ = 0;
  std::size_t mark_from_ = 0;
  std::uint64_t generation_ = 0;
  bool has_tab_ = false;
  std::size_t ceiling_ = default_ceiling();
  std::size_t dropped_lines_ = 0;
  std::size_t dropped_bytes_ = 0;
  std::string why_;           // what the count of lines given way says, when not the ceiling's size
  bool roomy_ = false;        // reservations for many ceilings' worth of lines taken
  bool giving_back_ = false;  // memory of lines given way is still to go back
  std::size_t give_back_quota_ = 0;
};

}  // namespace vexlo
