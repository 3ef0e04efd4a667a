// The log: one UTF-8 text of "\n"-terminated lines, plus an index of where each line
// starts so that a view can reach any line without scanning the text. A log may hold
// hundreds of megabytes, so both grow by small steps and the index takes four bytes a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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
        committed_(std::exchange(other.committed_, 0)) {}
  ReservedBytes& operator=(ReservedBytes&& other) noexcept {
    std::swap(base_, other.base_);
    std::swap(reserved_, other.reserved_);
    std::swap(committed_, other.committed_);
    return *this;
  }
  ~ReservedBytes() { release(); }

  char* data() const { return base_; }
  std::size_t committed() const { return committed_; }
  // Makes at least `bytes` usable, keeping the first `used`; throws std::bad_alloc when
  // the system has no more to give.
  void ensure(std::size_t bytes, std::size_t used) {
    if (bytes > committed_) grow(bytes, used);
  }
  void release();

 private:
  void grow(std::size_t bytes, std::size_t used);

  char* base_ = nullptr;
  std::size_t reserved_ = 0;
  std::size_t committed_ = 0;
};

// A growable array of plain values in ReservedBytes. One spare element past the end is
// always there and zeroed, so that text kept in it ends with a NUL.
template <typename T>
class GrowBuffer {
 public:
  const T* data() const { return size_ > 0 ? reinterpret_cast<const T*>(bytes_.data()) : &kZero; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return bytes_.committed() / sizeof(T); }
  const T& operator[](std::size_t i) const { return data()[i]; }

  // Makes room for `n` more elements and returns where they go; the caller writes them.
  T* extend(std::size_t n) {
    bytes_.ensure((size_ + n + 1) * sizeof(T), size_ * sizeof(T));
    T* const base = reinterpret_cast<T*>(bytes_.data());
    T* const at = base + size_;
    size_ += n;
    base[size_] = T{};
    return at;
  }
  void push_back(T value) { *extend(1) = value; }
  // Empties the buffer and frees its memory.
  void release() {
    bytes_.release();
    size_ = 0;
  }

 private:
  static constexpr T kZero{};
  ReservedBytes bytes_;
  std::size_t size_ = 0;
};

class LogText {
 public:
  // Lines are summarised in blocks of this many, for views that must not visit each one.
  static constexpr std::size_t kBlockLines = 1024;

  // Appends `text` and a line feed. Amortised O(text.size()). `text` should hold no
  // line feed of its own; if it does, the index still records each line it contains.
  void append_line(std::string_view text, LineKind kind = LineKind::Plain);
  // Appends `prefix`, `text` and a line feed as one line, without a temporary.
  void append_line(std::string_view prefix, std::string_view text, LineKind kind = LineKind::Plain);
  // Empties the log, gives its memory back and starts a new generation.
  void clear();

  // The whole text; a NUL follows it in memory.
  std::string_view text() const { return {text_.data(), text_.size()}; }
  bool empty() const { return text_.size() == 0; }
  std::size_t line_count() const { return starts_.size(); }
  // Byte offset of line `i`'s first byte; line_start(line_count()) is text().size().
  std::size_t line_start(std::size_t i) const {
    if (i >= starts_.size()) return text_.size();
    if (high_.empty()) return starts_[i];
    return static_cast<std::size_t>((std::uint64_t{high_of(i)} << 32) | starts_[i]);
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
    return text_.capacity() + starts_.capacity() * sizeof(std::uint32_t) +
           high_.capacity() * sizeof(std::size_t) + blocks_.capacity() * sizeof(Block) +
           marks_.capacity() * sizeof(marks_[0]);
  }

 private:
  struct Block {
    std::uint32_t widest = 0;
    bool tab = false;
  };

  // The upper 32 bits of line `i`'s start: how many 4 GiB marks lie at or before it.
  std::uint32_t high_of(std::size_t i) const;
  void index_from(std::size_t from, LineKind kind);
  void add_line(std::size_t start);

  GrowBuffer<char> text_;
  // The low 32 bits of each line's start; high_[k] is the first line that starts at or
  // past (k + 1) * 4 GiB, so that a log under 4 GiB needs no more than the low bits.
  GrowBuffer<std::uint32_t> starts_;
  std::vector<std::size_t> high_;
  std::vector<Block> blocks_;
  // The lines that are not Plain, in order: few next to the plain ones, so kept apart.
  std::vector<std::pair<std::size_t, LineKind>> marks_;
  std::uint64_t generation_ = 0;
  bool has_tab_ = false;
};

}  // namespace vexlo
