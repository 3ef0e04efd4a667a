#include "config/line_diff.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <dtl/dtl.hpp>

namespace vexlo {
namespace {

struct Line {
  std::string_view whole;  // with its end
  std::size_t offset = 0;
  std::size_t length = 0;  // without its end
  LineEnd end = LineEnd::None;
};

std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    Line line;
    line.offset = start;
    if (lf == std::string_view::npos) {
      line.length = text.size() - start;
      line.end = LineEnd::None;
      start = text.size();
    } else {
      const bool cr = lf > start && text[lf - 1] == '\r';
      line.length = lf - start - (cr ? 1 : 0);
      line.end = cr ? LineEnd::CrLf : LineEnd::Lf;
      start = lf + 1;
    }
    line.whole = text.substr(line.offset, start - line.offset);
    lines.push_back(line);
  }
  return lines;
}

class DiffBuilder {
 public:
  DiffBuilder(std::string_view old_text, std::string_view new_text, const std::vector<Line>& a,
              const std::vector<Line>& b)
      : old_text_(old_text), new_text_(new_text), a_(a), b_(b) {
    diff_.lines.reserve(a.size() + b.size());
  }

  void same(std::size_t i, std::size_t j) {
    end_block();
    push(LineChange::Same, b_[j], i + 1, j + 1);
  }
  void removed(std::size_t i) { removed_.push_back(i); }
  void added(std::size_t j) { added_.push_back(j); }

  LineDiff finish() {
    end_block();
    return std::move(diff_);
  }

 private:
  void push(LineChange change, const Line& line, std::size_t old_no, std::size_t new_no) {
    DiffLine out;
    out.change = change;
    out.end = line.end;
    out.old_no = static_cast<std::uint32_t>(old_no);
    out.new_no = static_cast<std::uint32_t>(new_no);
    out.offset = line.offset;
    out.length = line.length;
    diff_.lines.push_back(out);
  }

  // Writes out the block of changes gathered since the last unchanged line: the removed
  // lines first, then the added ones.
  void end_block() {
    if (removed_.empty() && added_.empty()) return;
    const std::size_t first = diff_.lines.size();
    for (std::size_t i : removed_) push(LineChange::Removed, a_[i], i + 1, 0);
    for (std::size_t j : added_) push(LineChange::Added, b_[j], 0, j + 1);
    mark_line_end_changes(first);
    diff_.removed += removed_.size();
    diff_.added += added_.size();
    diff_.changed += std::max(removed_.size(), added_.size());
    removed_.clear();
    added_.clear();
  }

  // Pairs each added line with a removed line of the same block that has the same text but
  // another end, so the view can say that only the end changed.
  void mark_line_end_changes(std::size_t first) {
    if (removed_.empty() || added_.empty()) return;
    // Per text, the removed lines not yet paired, by their end, in order.
    struct Unpaired {
      std::vector<std::size_t> by_end[3];
      std::size_t next[3] = {0, 0, 0};
    };
    std::unordered_map<std::string_view, Unpaired> unpaired;
    unpaired.reserve(removed_.size());
    for (std::size_t k = 0; k < removed_.size(); ++k) {
      const DiffLine& line = diff_.lines[first + k];
      unpaired[old_text_.substr(line.offset, line.length)].by_end[static_cast<int>(line.end)].push_back(first + k);
    }
    for (std::size_t k = removed_.size(); first + k < diff_.lines.size(); ++k) {
      DiffLine& line = diff_.lines[first + k];
      const auto found = unpaired.find(new_text_.substr(line.offset, line.length));
      if (found == unpaired.end()) continue;
      Unpaired& same_text = found->second;
      for (int end = 0; end < 3; ++end) {
        if (end == static_cast<int>(line.end) || same_text.next[end] == same_text.by_end[end].size()) continue;
        diff_.lines[same_text.by_end[end][same_text.next[end]++]].only_end_differs = true;
        line.only_end_differs = true;
        ++diff_.end_only;
        break;
      }
    }
  }

  std::string_view old_text_, new_text_;
  const std::vector<Line>& a_;
  const std::vector<Line>& b_;
  std::vector<std::size_t> removed_, added_;
  LineDiff diff_;
};

}  // namespace

LineDiff diff_lines(std::string_view old_text, std::string_view new_text) {
  const std::vector<Line> a = split_lines(old_text);
  const std::vector<Line> b = split_lines(new_text);
  DiffBuilder out(old_text, new_text, a, b);

  // Most edits touch a small part of a document: what is equal at both ends needs no search.
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head].whole == b[head].whole) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail].whole == b[b.size() - 1 - tail].whole)
    ++tail;
  for (std::size_t k = 0; k < head; ++k) out.same(k, k);

  // The search compares every line many times: it compares small numbers, one per distinct
  // line, instead of the lines' bytes.
  std::unordered_map<std::string_view, std::uint32_t> ids;
  ids.reserve(a.size() + b.size() - 2 * (head + tail));
  std::vector<std::array<std::uint32_t, 2>> counts;  // per id: how often in the old text, in the new
  const auto number = [&](const std::vector<Line>& lines, int side) {
    std::vector<std::uint32_t> out_ids;
    out_ids.reserve(lines.size() - head - tail);
    for (std::size_t k = head; k < lines.size() - tail; ++k) {
      const auto [it, fresh] = ids.try_emplace(lines[k].whole, static_cast<std::uint32_t>(ids.size()));
      if (fresh) counts.push_back({0, 0});
      ++counts[it->second][static_cast<std::size_t>(side)];
      out_ids.push_back(it->second);
    }
    return out_ids;
  };
  const std::vector<std::uint32_t> a_ids = number(a, 0), b_ids = number(b, 1);

  // A line found in one text only can never be unchanged, so the search runs without such
  // lines. That leaves its result as short, and spares it most of its work: a line edited
  // in place leaves only a removal to find, which costs the search almost nothing, where a
  // removal and an addition at the same place cost it a step on every diagonal.
  std::vector<std::uint32_t> a_kept, b_kept;
  std::vector<std::size_t> a_at, b_at;  // where each kept line stands in its text
  const auto keep = [&](const std::vector<std::uint32_t>& in, std::vector<std::uint32_t>& kept,
                        std::vector<std::size_t>& at) {
    for (std::size_t k = 0; k < in.size(); ++k)
      if (counts[in[k]][0] > 0 && counts[in[k]][1] > 0) {
        kept.push_back(in[k]);
        at.push_back(head + k);
      }
  };
  keep(a_ids, a_kept, a_at);
  keep(b_ids, b_kept, b_at);

  // Everything between two unchanged lines is removed from the old text and added in the new.
  std::size_t i = head, j = head;
  const auto unchanged = [&](std::size_t to_i, std::size_t to_j) {
    for (; i < to_i; ++i) out.removed(i);
    for (; j < to_j; ++j) out.added(j);
    out.same(i++, j++);
  };
  // The unchanged lines among kept lines [ka, ka_end) and [kb, kb_end).
  const auto match = [&](std::size_t ka, std::size_t ka_end, std::size_t kb, std::size_t kb_end) {
    while (ka < ka_end && kb < kb_end && a_kept[ka] == b_kept[kb]) unchanged(a_at[ka++], b_at[kb++]);
    std::size_t same_tail = 0;
    while (same_tail < ka_end - ka && same_tail < kb_end - kb &&
           a_kept[ka_end - 1 - same_tail] == b_kept[kb_end - 1 - same_tail])
      ++same_tail;
    if (ka < ka_end - same_tail && kb < kb_end - same_tail) {
      const auto from = [](const std::vector<std::uint32_t>& v, std::size_t first, std::size_t last) {
        return std::vector<std::uint32_t>(v.begin() + static_cast<std::ptrdiff_t>(first),
                                          v.begin() + static_cast<std::ptrdiff_t>(last));
      };
      dtl::Diff<std::uint32_t> search(from(a_kept, ka, ka_end - same_tail), from(b_kept, kb, kb_end - same_tail));
      search.compose();
      for (const auto& step : search.getSes().getSequence()) {
        if (step.second.type == dtl::SES_COMMON) unchanged(a_at[ka++], b_at[kb++]);
        else if (step.second.type == dtl::SES_DELETE) ++ka;
        else ++kb;
      }
    }
    for (std::size_t n = same_tail; n > 0; --n) unchanged(a_at[ka_end - n], b_at[kb_end - n]);
  };

  // Lines that stand once in each text, in the same order in both, are unchanged: the
  // search runs between them, on short stretches, instead of over the whole document.
  // (Its cost grows with the length it searches times the changes in it.)
  std::vector<std::size_t> b_unique_at(counts.size(), 0);
  for (std::size_t k = 0; k < b_kept.size(); ++k)
    if (counts[b_kept[k]][1] == 1) b_unique_at[b_kept[k]] = k;
  std::vector<std::pair<std::size_t, std::size_t>> pairs;  // (ka, kb) of the lines unique in both
  for (std::size_t k = 0; k < a_kept.size(); ++k)
    if (counts[a_kept[k]][0] == 1 && counts[a_kept[k]][1] == 1) pairs.emplace_back(k, b_unique_at[a_kept[k]]);
  // The longest run of those pairs in the same order in both texts (patience sorting).
  std::vector<std::size_t> tops, before(pairs.size());
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const auto pile = std::lower_bound(tops.begin(), tops.end(), pairs[k].second,
                                       [&](std::size_t top, std::size_t kb) { return pairs[top].second < kb; });
    before[k] = pile == tops.begin() ? pairs.size() : *(pile - 1);
    if (pile == tops.end()) tops.push_back(k);
    else *pile = k;
  }
  std::vector<std::pair<std::size_t, std::size_t>> anchors;
  for (std::size_t k = tops.empty() ? pairs.size() : tops.back(); k < pairs.size(); k = before[k])
    anchors.push_back(pairs[k]);
  std::reverse(anchors.begin(), anchors.end());

  std::size_t ka = 0, kb = 0;
  for (const auto& [anchor_a, anchor_b] : anchors) {
    match(ka, anchor_a, kb, anchor_b);
    unchanged(a_at[anchor_a], b_at[anchor_b]);
    ka = anchor_a + 1;
    kb = anchor_b + 1;
  }
  match(ka, a_kept.size(), kb, b_kept.size());
  for (; i < a.size() - tail; ++i) out.removed(i);
  for (; j < b.size() - tail; ++j) out.added(j);
  for (std::size_t k = 0; k < tail; ++k) out.same(i + k, j + k);
  return out.finish();
}

std::vector<DiffRow> fold_unchanged(const LineDiff& diff, std::size_t context) {
  std::vector<DiffRow> rows;
  const std::vector<DiffLine>& lines = diff.lines;
  std::size_t k = 0;
  while (k < lines.size()) {
    if (lines[k].change != LineChange::Same) {
      rows.push_back({false, k++, 0});
      continue;
    }
    std::size_t end = k;
    while (end < lines.size() && lines[end].change == LineChange::Same) ++end;
    // Context after the change before this run, and before the change after it.
    const std::size_t keep_head = k == 0 ? 0 : context;
    const std::size_t keep_tail = end == lines.size() ? 0 : context;
    const std::size_t run = end - k;
    if (run <= keep_head + keep_tail + 1) {
      // Folding a single line away would save nothing.
      for (; k < end; ++k) rows.push_back({false, k, 0});
      continue;
    }
    for (std::size_t n = 0; n < keep_head; ++n) rows.push_back({false, k + n, 0});
    rows.push_back({true, 0, run - keep_head - keep_tail});
    for (std::size_t n = end - keep_tail; n < end; ++n) rows.push_back({false, n, 0});
    k = end;
  }
  return rows;
}

}  // namespace vexlo
