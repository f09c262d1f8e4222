// The loader's checkpoint lists: a list keeps its items through every move as it grows,
// short lists share pages, and each page goes back with the last list in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/runtime/memory.h"
#include "viewer/node_arena.h"

namespace {

constexpr std::int64_t Page = 4096;
constexpr std::int64_t ItemBytes = sizeof(PieceCheckpoint);

// Appends {offset, piece}, growing the list where it is full.
void Append(CheckpointList& list, std::int64_t offset, std::int64_t piece) {
    if (list.Count == list.Capacity) {
        ASSERT_TRUE(GrowCheckpoints(list));
    }
    ASSERT_LT(list.Count, list.Capacity);
    list.Items[list.Count++] = {offset, piece};
}

// Item k of the list with the given mark holds {mark, k}.
bool Holds(const CheckpointList& list, std::int64_t mark, std::size_t count) {
    if (list.Count != count) return false;
    for (std::size_t k = 0; k < count; ++k)
        if (list.Items[k].Offset != mark || list.Items[k].Piece != static_cast<std::int64_t>(k)) return false;
    return true;
}

// Lists grown a few items at a time in a random order, as the loading threads grow
// theirs, and given back at random: each keeps exactly its own items (a slot handed out
// twice, or items lost in a move, shows as another list's or a wrong item), and all the
// memory goes back.
TEST(CheckpointList, ListsGrownAndGivenBackInAnyOrderKeepTheirItems) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const std::int64_t held = HeldMemory();
        constexpr int Lists = 200;
        std::vector<CheckpointList> lists(Lists);
        std::vector<std::int64_t> marks(Lists);
        std::int64_t nextMark = 1;
        for (std::int64_t& m : marks) m = nextMark++;
        for (int step = 0; step < 20000; ++step) {
            const int i = static_cast<int>(random() % Lists);
            if (random() % 64 == 0) {
                ASSERT_TRUE(Holds(lists[i], marks[i], lists[i].Count)) << "list " << i;
                ReleaseCheckpoints(lists[i]);
                EXPECT_EQ(lists[i].Items, nullptr);
                marks[i] = nextMark++;
                continue;
            }
            // Mostly a few items, now and then many, so lists reach pages of their own too.
            const int add = random() % 200 == 0 ? 300 : static_cast<int>(random() % 8);
            for (int k = 0; k < add; ++k) Append(lists[i], marks[i], static_cast<std::int64_t>(lists[i].Count));
        }
        for (int i = 0; i < Lists; ++i) {
            EXPECT_TRUE(Holds(lists[i], marks[i], lists[i].Count)) << "list " << i;
            ReleaseCheckpoints(lists[i]);
        }
        EXPECT_EQ(HeldMemory(), held);
    }
}

// A load of a 2 GB document keeps a list for each of 240 stretches, most of a few dozen
// items: lists take at most about twice the room their items need (and a slot's worth at
// the least), not a page each; and all of it goes back.
TEST(CheckpointList, ShortListsSharePagesAndEveryListTakesAboutWhatItNeeds) {
    constexpr int Lists = 240;
    for (int items : {1, 15, 16, 66, 85, 127, 128, 300, 2000}) {
        SCOPED_TRACE(std::to_string(items) + " items each");
        const std::int64_t held = HeldMemory();
        std::vector<CheckpointList> lists(Lists);
        // Round by round, as stretches read at once grow their lists side by side.
        for (int k = 0; k < items; ++k)
            for (int i = 0; i < Lists; ++i) Append(lists[i], i, k);
        const std::int64_t taken = HeldMemory() - held;
        EXPECT_LE(taken, 2 * Lists * std::max(items, 16) * ItemBytes + 8 * Page);
        for (int i = 0; i < Lists; ++i) {
            EXPECT_TRUE(Holds(lists[i], i, static_cast<std::size_t>(items))) << "list " << i;
            ReleaseCheckpoints(lists[i]);
        }
        EXPECT_EQ(HeldMemory(), held);
    }
}

}  // namespace
