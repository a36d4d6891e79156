#include "core/foundation/ValueChunks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts the elements alive, so a chunk that destroyed one twice or never shows up.
struct Tracked {
    static inline int alive = 0;
    int number = 0;
    std::string text; // long enough to live on the heap
    explicit Tracked(int n = 0) : number(n), text("element number " + std::to_string(n) + " of the list") { ++alive; }
    Tracked(const Tracked& other) : number(other.number), text(other.text) { ++alive; }
    Tracked(Tracked&& other) noexcept : number(other.number), text(std::move(other.text)) { ++alive; }
    Tracked& operator=(const Tracked&) = default;
    Tracked& operator=(Tracked&&) noexcept = default;
    ~Tracked() { --alive; }
    friend bool operator==(const Tracked&, const Tracked&) = default;
};

// Chunks of four, so a handful of elements crosses their bounds.
using Chunks = quorl::foundation::ValueChunks<Tracked, 2>;

std::vector<Tracked> numbers(int first, int count) {
    std::vector<Tracked> out;
    for (int n = first; n < first + count; ++n) out.emplace_back(n);
    return out;
}

} // namespace

// Each edit leaves the list as a vector given the same edit would be, and every copy taken
// before it as it was, on both sides of a chunk's bound and on a list whose first chunk is
// still growing.
TEST(ValueChunks, EditsMatchAVectorsAndLeaveEarlierCopiesAsTheyWere) {
    using Edit = std::function<void(std::vector<Tracked>&)>;
    struct Case {
        const char* name;
        int size;
        std::function<void(Chunks&)> chunked;
        Edit plain;
    };
    int fresh = 1000;
    const std::vector<Case> cases{
        {"an append that opens a chunk", 8, [&](Chunks& c) { c.push_back(Tracked(fresh)); },
         [&](std::vector<Tracked>& v) { v.push_back(Tracked(fresh)); }},
        {"an append to a growing first chunk", 3, [&](Chunks& c) { c.push_back(Tracked(fresh)); },
         [&](std::vector<Tracked>& v) { v.push_back(Tracked(fresh)); }},
        {"the last of a chunk changed", 12, [&](Chunks& c) { c[3] = Tracked(fresh); },
         [&](std::vector<Tracked>& v) { v[3] = Tracked(fresh); }},
        {"one put in place of another", 7, [&](Chunks& c) { c.replace(5, Tracked(fresh)); },
         [&](std::vector<Tracked>& v) { v[5] = Tracked(fresh); }},
        {"the last element taken off, closing its chunk", 9, [](Chunks& c) { c.pop_back(); },
         [](std::vector<Tracked>& v) { v.pop_back(); }},
        {"the last elements erased, across a chunk's bound", 9, [](Chunks& c) { c.erase(c.end() - 3, c.end()); },
         [](std::vector<Tracked>& v) { v.erase(v.end() - 3, v.end()); }},
        {"an erase that moves the chunks after it", 12, [](Chunks& c) { c.erase(c.begin() + 3); },
         [](std::vector<Tracked>& v) { v.erase(v.begin() + 3); }},
        {"an insert in the first chunk", 6, [&](Chunks& c) { c.insert(c.begin() + 1, Tracked(fresh)); },
         [&](std::vector<Tracked>& v) { v.insert(v.begin() + 1, Tracked(fresh)); }},
        {"every other element erased", 11, [](Chunks& c) { erase_if(c, [](const Tracked& t) { return t.number % 2 == 1; }); },
         [](std::vector<Tracked>& v) { std::erase_if(v, [](const Tracked& t) { return t.number % 2 == 1; }); }},
        {"a resize down into the first chunk", 10, [](Chunks& c) { c.resize(2); },
         [](std::vector<Tracked>& v) { v.resize(2); }},
        {"a resize up past two chunks", 1, [](Chunks& c) { c.resize(9); }, [](std::vector<Tracked>& v) { v.resize(9); }},
        {"all cleared", 7, [](Chunks& c) { c.clear(); }, [](std::vector<Tracked>& v) { v.clear(); }},
    };
    for (const Case& c : cases) {
        {
            std::vector<Tracked> plain = numbers(0, c.size);
            Chunks chunked(plain);
            const Chunks held = chunked;
            c.chunked(chunked);
            c.plain(plain);
            EXPECT_TRUE(chunked == plain) << c.name;
            EXPECT_TRUE(held == numbers(0, c.size)) << c.name;
            EXPECT_EQ(std::vector<Tracked>(held).size(), static_cast<std::size_t>(c.size)) << c.name;
            // The edited list goes on growing as a vector would.
            chunked.push_back(Tracked(fresh + 1));
            plain.push_back(Tracked(fresh + 1));
            EXPECT_TRUE(chunked == plain) << c.name;
            EXPECT_TRUE(held == numbers(0, c.size)) << c.name;
        }
        EXPECT_EQ(Tracked::alive, 0) << c.name;
    }
}

// Copies of one list that each add at its end share the chunk they started from: the first to
// add takes the chunk's next free place, and a later one finds it taken and copies the chunk,
// so none of them reads another's element.
TEST(ValueChunks, CopiesThatEachAddAtTheEndKeepTheirOwnElements) {
    {
        Chunks original(numbers(0, 6)); // a full chunk and half of the next
        Chunks first = original;
        Chunks second = original;
        first.push_back(Tracked(100));
        second.push_back(Tracked(200));
        second.push_back(Tracked(201));
        first.push_back(Tracked(101));
        EXPECT_TRUE(original == numbers(0, 6));
        std::vector<Tracked> expectFirst = numbers(0, 6);
        expectFirst.emplace_back(100);
        expectFirst.emplace_back(101);
        std::vector<Tracked> expectSecond = numbers(0, 6);
        expectSecond.emplace_back(200);
        expectSecond.emplace_back(201);
        EXPECT_TRUE(first == expectFirst);
        EXPECT_TRUE(second == expectSecond);

        // A list that took its last element off, and a copy that still holds it: the list's
        // next element goes to a place of its own.
        Chunks shorter = first;
        shorter.pop_back();
        shorter.push_back(Tracked(300));
        EXPECT_TRUE(first == expectFirst);
        expectFirst.back() = Tracked(300);
        EXPECT_TRUE(shorter == expectFirst);

        // The full chunk before them is the very one all of them hold.
        EXPECT_EQ(&std::as_const(first)[0], &std::as_const(original)[0]);
        EXPECT_EQ(&std::as_const(second)[3], &std::as_const(original)[3]);
    }
    EXPECT_EQ(Tracked::alive, 0);
}

// The place a list added at is taken again by a sibling once nothing reads it (the list that
// added there was undone and let go), in the chunk they share; while anything still reads it,
// the sibling copies the chunk.
TEST(ValueChunks, APlaceNothingReadsAnyMoreIsTakenAgainInTheSharedChunk) {
    {
        const Chunks original(numbers(0, 6));
        const Tracked* sharedChunk = &original[4];
        { Chunks undone = original; undone.push_back(Tracked(100)); }

        Chunks next = original;
        next.push_back(Tracked(200));
        EXPECT_EQ(&std::as_const(next)[4], sharedChunk);
        std::vector<Tracked> expectNext = numbers(0, 6);
        expectNext.emplace_back(200);
        EXPECT_TRUE(next == expectNext);

        // `next` still reads the place: another sibling, and a copy of `next` that took its
        // last element off, each get a chunk of their own.
        Chunks other = original;
        other.push_back(Tracked(300));
        EXPECT_NE(&std::as_const(other)[4], sharedChunk);
        Chunks shorter = next;
        shorter.pop_back();
        shorter.push_back(Tracked(400));
        EXPECT_NE(&std::as_const(shorter)[4], sharedChunk);
        EXPECT_TRUE(next == expectNext);
        EXPECT_TRUE(original == numbers(0, 6));
        EXPECT_EQ(std::as_const(other)[6].number, 300);
        EXPECT_EQ(std::as_const(shorter)[6].number, 400);

        // Taking the last element off leaves the chunk shared, and once `next` is gone the
        // shorter list takes the place back.
        Chunks trimmed = next;
        trimmed.pop_back();
        EXPECT_EQ(&std::as_const(trimmed)[4], sharedChunk);
        next = Chunks();
        trimmed.push_back(Tracked(500));
        EXPECT_EQ(&std::as_const(trimmed)[4], sharedChunk);
        EXPECT_EQ(std::as_const(trimmed)[6].number, 500);
        EXPECT_TRUE(original == numbers(0, 6));
    }
    EXPECT_EQ(Tracked::alive, 0);
}

// Siblings of one list adding at its end on many threads at once: each keeps its own
// elements, and none reads a place another made or took back.
TEST(ValueChunksThreads, SiblingsAddingAtTheEndAtOnceKeepTheirOwnElements) {
    using Texts = quorl::foundation::ValueChunks<std::string, 2>;
    const Texts base{"zero is the first", "one is the second", "two is the third", "three is the fourth",
                     "four opens the second chunk", "five is the last shared"};
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<Texts> kept(3); // a few siblings stay alive a while, as undone steps do
            for (int round = 0; round < kRounds; ++round) {
                Texts mine = base;
                const std::string text = "thread " + std::to_string(t) + " round " + std::to_string(round);
                mine.push_back(text);
                mine.push_back(text + " again");
                if (mine.size() != 8 || std::as_const(mine)[6] != text || std::as_const(mine)[7] != text + " again")
                    ++wrong[t];
                if (std::as_const(mine)[5] != "five is the last shared") ++wrong[t];
                kept[static_cast<std::size_t>(round) % kept.size()] = std::move(mine);
                for (const Texts& held : kept)
                    if (held.size() == 8 && std::as_const(held)[6].rfind("thread " + std::to_string(t), 0) != 0)
                        ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
    EXPECT_EQ(base.size(), 6u);
    EXPECT_EQ(std::as_const(base)[5], "five is the last shared");
}
