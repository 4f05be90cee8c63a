// The candidate set of the fast tracer against a plain vector of flags, under
// random inserts, erases, finds and two-place shifts at every word boundary.
#include "polygon_tracer_candidates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace pixoran::tracer {
namespace {

// Plain linear scan that FindFrom is held to: the first set position at or after `from`, or -1
// when there is none.
int32_t ModelFind(const std::vector<bool>& model, int32_t from) {
    for (int32_t i = from; i < static_cast<int32_t>(model.size()); ++i)
        if (model[static_cast<size_t>(i)]) return i;
    return -1;
}

// The model may be longer than the size the set was built with: the callers here add two
// positions, so Contains is also asked about those and must answer false there. A failed ASSERT
// leaves only this helper, and the calling test goes on.
void ExpectSame(const CandidateSet& set, const std::vector<bool>& model) {
    for (int32_t i = 0; i < static_cast<int32_t>(model.size()); ++i)
        ASSERT_EQ(set.Contains(i), model[static_cast<size_t>(i)]) << "position " << i;
    ASSERT_EQ(set.FindFrom(0), ModelFind(model, 0));
}

TEST(CandidateSet, OpenStepMovesMembersUpAcrossWords) {
    // Members around each word boundary, shifted from each position near it,
    // by two places (one insertion) and by the longer steps of a batch.
    for (int32_t shift : {2, 4, 62, 64, 66, 128, 200})
        for (int32_t from : {0, 1, 61, 62, 63, 64, 65, 126, 127, 128, 4000}) {
            CandidateSet set(4400);
            std::vector<bool> model(4402, false);
            for (int32_t p :
                 {0, 1, 60, 61, 62, 63, 64, 65, 126, 127, 128, 129, 190, 191, 4095, 4096, 4150}) {
                set.Insert(p);
                model[static_cast<size_t>(p)] = true;
            }
            // 4151 is one past the highest member, 4150. The longest shift takes that member to
            // 4350, still inside the 4400 places of the set.
            set.OpenStep(from, 4151, shift);
            std::vector<bool> shifted(model.size(), false);
            // Members below `from` stay and the rest move up by `shift`: with from 63 and shift 2,
            // 62 stays, 63 goes to 65 and 64 to 66.
            for (size_t p = 0; p < model.size(); ++p)
                if (model[p])
                    shifted[static_cast<int32_t>(p) < from ? p : p + static_cast<size_t>(shift)] =
                        true;
            SCOPED_TRACE("from " + std::to_string(from) + " shift " + std::to_string(shift));
            ExpectSame(set, shifted);
            for (int32_t p = from; p < from + shift; ++p) EXPECT_FALSE(set.Contains(p));
        }
}

TEST(CandidateSet, AgreesWithAVectorOfFlagsUnderRandomOperations) {
    std::mt19937 random(3);
    for (int32_t size : {5, 64, 200, 4100, 30001}) {
        CandidateSet set(size);
        std::vector<bool> model(static_cast<size_t>(size) + 2, false);
        int32_t end = size / 2;  // members stay below `end`, as the list's count bounds them
        for (int32_t step = 0; step < 4000; ++step) {
            const int32_t op = std::uniform_int_distribution<int32_t>(0, 9)(random);
            const int32_t p =
                std::uniform_int_distribution<int32_t>(0, std::max(end - 1, 0))(random);
            // Of ten draws three insert, one inserts a range, three erase, two find and one
            // shifts. Inserts may hit a member and erases an empty place; neither may disturb the
            // rest.
            if (op < 3) {
                set.Insert(p);
                model[static_cast<size_t>(p)] = true;
            } else if (op == 3) {
                // `to` is exclusive and held to `end`; a draw of 0 gives an empty range, which
                // must insert nothing.
                const int32_t to =
                    std::min(end, p + std::uniform_int_distribution<int32_t>(0, 150)(random));
                set.InsertRange(p, to);
                for (int32_t i = p; i < to; ++i) model[static_cast<size_t>(i)] = true;
            } else if (op < 7) {
                set.Erase(p);
                model[static_cast<size_t>(p)] = false;
            } else if (op < 9) {
                ASSERT_EQ(set.FindFrom(p), ModelFind(model, p))
                    << "size " << size << " step " << step;
            } else if (end + 2 <= size) {
                // Each shift uses up two places, so a set of 5 starts with end 2, shifts once to 4
                // and then skips this step.
                set.OpenStep(p, end);
                // Runs from the top down so that each flag is read before it is overwritten;
                // upwards, the flags at p and p + 1 would be copied along the whole tail.
                for (int32_t i = end + 1; i >= p + 2; --i)
                    model[static_cast<size_t>(i)] = model[static_cast<size_t>(i - 2)];
                model[static_cast<size_t>(p)] = model[static_cast<size_t>(p) + 1] = false;
                end += 2;
            }
        }
        ExpectSame(set, model);
        set.Clear(end);
        EXPECT_EQ(set.FindFrom(0), -1);
    }
}

TEST(CandidateSet, FindsPastWordsEmptiedByErase) {
    std::mt19937 random(5);
    CandidateSet set(30001);
    std::vector<bool> model(30003, false);
    std::vector<int32_t> members;
    for (int32_t i = 0; i < 3000; ++i) {
        const int32_t p = std::uniform_int_distribution<int32_t>(0, 29999)(random);
        set.Insert(p);
        // A position drawn twice is listed once, so each erase below removes a present member and
        // the last one empties the set.
        if (!model[static_cast<size_t>(p)]) members.push_back(p);
        model[static_cast<size_t>(p)] = true;
    }
    std::shuffle(members.begin(), members.end(), random);
    for (int32_t p : members) {
        set.Erase(p);
        model[static_cast<size_t>(p)] = false;
        const int32_t from = std::uniform_int_distribution<int32_t>(0, 29999)(random);
        ASSERT_EQ(set.FindFrom(from), ModelFind(model, from));
        ASSERT_EQ(set.FindFrom(0), ModelFind(model, 0));
    }
    EXPECT_EQ(set.FindFrom(0), -1);
}

}  // namespace
}  // namespace pixoran::tracer
