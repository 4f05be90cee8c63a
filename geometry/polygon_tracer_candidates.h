// A set of positions in the point list, for the fast tracer's candidate
// corners and edges: a bit per position plus a summary bit per 64-bit word,
// so that the first member at or after a position is found in a few word
// reads however long the list is, and an insertion into the list can shift
// the members behind it along with their points.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace pixoran::tracer {

class CandidateSet {
  public:
    // Room for positions 0 .. positions + 1 (an insertion at the end of a full
    // list shifts members two places up).
    explicit CandidateSet(int32_t positions)
        : words_(static_cast<size_t>(positions + 2) / 64 + 2), summary_(words_.size() / 64 + 1) {}

    bool Contains(int32_t position) const {
        return (words_[Word(position)] >> (position & 63) & 1) != 0;
    }

    void Insert(int32_t position) {
        const size_t w = Word(position);
        words_[w] |= uint64_t{1} << (position & 63);
        summary_[w >> 6] |= uint64_t{1} << (w & 63);
    }

    // Inserts positions from .. to - 1.
    void InsertRange(int32_t from, int32_t to) {
        if (from >= to) return;
        const size_t first = Word(from);
        const size_t last = Word(to - 1);
        for (size_t w = first; w <= last; ++w) {
            uint64_t bits = ~uint64_t{0};
            if (w == first) bits &= ~uint64_t{0} << (from & 63);
            if (w == last) bits &= ~uint64_t{0} >> (63 - ((to - 1) & 63));
            words_[w] |= bits;
            summary_[w >> 6] |= uint64_t{1} << (w & 63);
        }
    }

    void Erase(int32_t position) {
        const size_t w = Word(position);
        words_[w] &= ~(uint64_t{1} << (position & 63));
        if (words_[w] == 0) summary_[w >> 6] &= ~(uint64_t{1} << (w & 63));
    }

    // The smallest member at or after `from`, or -1 when there is none.
    int32_t FindFrom(int32_t from) const {
        size_t w = Word(from);
        if (w >= words_.size()) return -1;
        const uint64_t bits = words_[w] & (~uint64_t{0} << (from & 63));
        if (bits != 0) return static_cast<int32_t>(w * 64 + std::countr_zero(bits));
        // The summary tells which later words hold members.
        ++w;
        size_t s = w >> 6;
        if (s >= summary_.size()) return -1;
        uint64_t words = summary_[s] & (~uint64_t{0} << (w & 63));
        while (words == 0) {
            if (++s == summary_.size()) return -1;
            words = summary_[s];
        }
        w = s * 64 + static_cast<size_t>(std::countr_zero(words));
        return static_cast<int32_t>(w * 64 + std::countr_zero(words_[w]));
    }

    // Follows an insertion of `shift` list positions at `from`: every member
    // at or after `from` moves `shift` places up, and the opened positions
    // are left out. `end` bounds the members before the shift (none at or
    // after it).
    void OpenStep(int32_t from, int32_t end, int32_t shift = 2) {
        if (shift <= 0 || end <= from) return;
        const int32_t firstMember = FindFrom(from);
        if (firstMember < 0) return;  // nothing moves, and the opened places are empty
        from = firstMember;           // members below it stay; the rest move alike
        const size_t first = Word(from);
        const size_t last = std::min(Word(end - 1 + shift), words_.size() - 1);
        const uint64_t keep = (uint64_t{1} << (from & 63)) - 1;  // members below `from`
        const size_t wordShift = static_cast<size_t>(shift) >> 6;
        const unsigned bitShift = static_cast<unsigned>(shift) & 63;
        // Word j of the members that move; words are read before they are
        // written, since the loop runs downwards and reads at or below w.
        const auto moving = [&](size_t j) -> uint64_t {
            if (j < first) return 0;
            return j == first ? words_[j] & ~keep : words_[j];
        };
        for (size_t w = last + 1; w-- > first;) {
            uint64_t word = 0;
            if (w >= first + wordShift) {
                const size_t j = w - wordShift;
                word = moving(j) << bitShift;
                if (bitShift != 0 && j > first) word |= moving(j - 1) >> (64 - bitShift);
            }
            if (w == first) word |= words_[first] & keep;
            words_[w] = word;
        }
        // The summary of the words written, one summary word at a time
        // (a branch-free loop the compiler can widen).
        for (size_t s = first >> 6; s <= last >> 6; ++s) {
            const size_t lo = std::max(first, s * 64);
            const size_t hi = std::min(last, s * 64 + 63);
            uint64_t nonEmpty = 0;
            for (size_t w = lo; w <= hi; ++w) nonEmpty |= uint64_t{words_[w] != 0} << (w & 63);
            const uint64_t range = (~uint64_t{0} >> (63 - (hi & 63))) & (~uint64_t{0} << (lo & 63));
            summary_[s] = (summary_[s] & ~range) | nonEmpty;
        }
    }

    // Empties the set, given that no member lies at or after `end`.
    void Clear(int32_t end) {
        const size_t last = Word(end);
        for (size_t w = 0; w <= last && w < words_.size(); ++w) words_[w] = 0;
        for (size_t s = 0; s <= (last >> 6) && s < summary_.size(); ++s) summary_[s] = 0;
    }

  private:
    static size_t Word(int32_t position) { return static_cast<size_t>(position) >> 6; }

    std::vector<uint64_t> words_;
    std::vector<uint64_t> summary_;
};

}  // namespace pixoran::tracer
