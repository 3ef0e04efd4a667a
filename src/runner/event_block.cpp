/*
 * Fills, merges and empties blocks. The order of events lives in pieces_, which point into text_
 * for lines and whole_ for the rest. Merging therefore rebases every piece onto this block's
 * buffers.
 */
#include "runner/event_block.h"

namespace vexlo {

void EventBlock::add_lines(OutputStream stream, std::string_view lines) {
  // Tested first so that the subtraction cannot wrap.
  if (text_.size() > kMaxOffset || lines.size() > kMaxOffset - text_.size()) {
    for (std::size_t start = 0; start < lines.size();) {
      const std::size_t end = lines.find('\n', start);
      add_line(stream, lines.substr(start, end - start));
      // Relies on the closing LF: npos + 1 would restart at 0.
      start = end + 1;
    }
    return;
  }
  extend(stream, lines.size());
  text_.append(lines);
}

void EventBlock::add(RunnerEvent&& event) {
  if (const std::string* text = output_text(event)) whole_bytes_ += text->size();
  pieces_.push_back({0, static_cast<std::uint32_t>(whole_.size()), Kind::Whole});
  whole_.push_back(std::move(event));
}

void EventBlock::append(EventBlock& other) {
  // Both bases are read before the appends below change the sizes.
  const auto text_base = static_cast<std::uint32_t>(text_.size());
  const auto whole_base = static_cast<std::uint32_t>(whole_.size());
  text_.append(other.text_);
  for (Piece piece : other.pieces_) {
    if (piece.kind == Kind::Whole) {
      piece.value += whole_base;
      pieces_.push_back(piece);
    } else if (!pieces_.empty() && pieces_.back().kind == piece.kind &&
               pieces_.back().offset + pieces_.back().value == text_base + piece.offset) {
      // With 10 bytes at offset 0 and text_base 10, a same-stream piece at 0 only lengthens the
      // last.
      pieces_.back().value += piece.value;  // the lines before are of the same stream
    } else {
      piece.offset += text_base;
      pieces_.push_back(piece);
    }
  }
  for (RunnerEvent& event : other.whole_) whole_.push_back(std::move(event));
  whole_bytes_ += other.whole_bytes_;
  other.clear();
}

void EventBlock::clear() {
  whole_.clear();
  whole_bytes_ = 0;
  // The swap frees the buffer, where clear() would keep its capacity.
  if (text_.capacity() > kMaxKeptText) std::string().swap(text_);
  else text_.clear();
  if (pieces_.capacity() > kMaxKeptPieces) std::vector<Piece>().swap(pieces_);
  else pieces_.clear();
}

}  // namespace vexlo
