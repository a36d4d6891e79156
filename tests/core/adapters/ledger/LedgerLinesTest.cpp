#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "core/adapters/ledger/LedgerLines.h"
#include "tests/core/adapters/ProjectTextTestSupport.h"

using quorl::adapters::LedgerLines;

namespace {

// FNV-1a byte by byte over each line and its 0xFF separator: the hash the lists must give.
std::uint64_t plainHash(std::uint64_t value, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        for (unsigned char c : line + "\xFF") {
            value ^= c;
            value *= quorl::adapters::kLedgerFnvPrime;
        }
    }
    return value;
}

std::vector<std::string> numbered(std::size_t count, const std::string& stem) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) lines.push_back(stem + std::to_string(i));
    return lines;
}

} // namespace

// The per-chunk shortcut must give the plain hash from any starting state: bodies within
// one chunk, across chunk boundaries, with empty lines and separator bytes inside lines,
// and again when every chunk answers from what it remembers.
TEST(LedgerLines, HashEqualsThePlainHashFromAnyState) {
    const std::vector<std::vector<std::string>> bodies = {
        {},
        {""},
        {"", "", ""},
        {"a"},
        {std::string("\xFF\x00\xFF", 3), "tab\tand\\escape"},
        numbered(63, "line "),
        numbered(64, "line "),
        numbered(65, "line "),
        numbered(1000, "track\tgain\t"),
        std::vector<std::string>(200, std::string(300, 'x')),
    };
    const std::uint64_t states[] = {quorl::adapters::kLedgerFnvOffsetBasis, 0, 0xFF, 0x1234567890ABCD00ULL,
                                    ~0ULL};
    for (std::size_t b = 0; b < bodies.size(); ++b) {
        const LedgerLines lines(bodies[b]);
        // Remembered entries on the second round, the full tables on the third.
        for (int round = 0; round < 3; ++round) {
            if (round == 2) lines.tableNow();
            for (const std::uint64_t state : states)
                EXPECT_EQ(lines.hash(state), plainHash(state, bodies[b])) << "body " << b << " round " << round;
        }
        // A write drops the table along with the lines it was made of.
        LedgerLines written = lines;
        if (!written.empty()) {
            written.tableNow();
            written[written.size() - 1] += "?";
            std::vector<std::string> model = bodies[b];
            model.back() += "?";
            EXPECT_EQ(written.hash(3), plainHash(3, model)) << "body " << b;
            LedgerLines alone(model);
            alone.tableNow();
            alone[0] += "!";
            model[0] += "!";
            EXPECT_EQ(alone.hash(3), plainHash(3, model)) << "body " << b;
        }
    }
}

// A table's entries are the plain hash from each of the 256 low bytes, with the vector
// lanes and the plain ones alike: the upper half comes from the lower through the bytes
// with bit 7 set (separators, UTF-8 text, raw 0x80..0xFF), so bodies carry few, many and
// none of them besides their separators.
TEST(LedgerLines, TablesAreThePlainHashFromEveryLowByte) {
    std::string everyByte;
    for (int c = 0; c < 256; ++c) everyByte.push_back(static_cast<char>(c));
    const std::vector<std::vector<std::string>> bodies = {
        {},
        {""},
        {"track\tt1\tB\xC3\xA4sse \xE2\x80\x94 Gro\xC3\x9F\t0\t0"},
        {everyByte, std::string(200, '\x80'), std::string(3, '\xFF'), "note\tnote-1-2\t60\t100"},
        numbered(64, "note\tnote-7-"),
        std::vector<std::string>(10, std::string(2000, '\xFE')),
        // Top bytes further apart than a short step, and a line of one between.
        {std::string(300, 'a'), "\xC3\xA9" + std::string(1000, 'b') + "\xC3\xA9", "", std::string(255, 'c')},
    };
    for (const auto kernel : {quorl::adapters::LedgerTableKernel::Fastest, quorl::adapters::LedgerTableKernel::Plain}) {
        for (std::size_t b = 0; b < bodies.size(); ++b) {
            std::array<std::uint64_t, 256> rest{};
            const std::uint64_t power = quorl::adapters::ledgerHashTable(bodies[b], rest, kernel);
            // prime^n is the hash's change for a change of the state above its low byte.
            EXPECT_EQ(power * 0x100, plainHash(0x100, bodies[b]) - plainHash(0, bodies[b])) << "body " << b;
            for (std::uint64_t low = 0; low < 256; ++low)
                ASSERT_EQ(rest[low], plainHash(low, bodies[b]))
                    << "body " << b << " low " << low << " plain kernel " << (kernel == quorl::adapters::LedgerTableKernel::Plain);
        }
    }
    // Tabled chunks one after another hand each other their low bytes: a list of many
    // tabled chunks with non-ASCII lines, from states with every low byte.
    std::vector<std::string> body = numbered(700, "region\tKl\xC3\xA4nge ");
    body[3] = everyByte;
    const LedgerLines lines(body);
    lines.tableNow();
    for (std::uint64_t low = 0; low < 256; ++low) {
        const std::uint64_t state = 0x9E3779B97F4A7C00ULL | low;
        ASSERT_EQ(lines.hash(state), plainHash(state, body)) << "low " << low;
    }
}

namespace {

void editSharedCopies(const char* name, std::size_t count, std::size_t widest, int steps) {
    const std::uint64_t seed = quorl::adapters::testing::testSeed(name);
    std::mt19937_64 random(seed);
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random); };
    std::vector<std::string> model = numbered(count, "line ");
    LedgerLines lines(model);
    for (int step = 0; step < steps; ++step) {
        const std::vector<std::string> before = model;
        const LedgerLines kept = lines; // shares every chunk until the edit below
        ASSERT_EQ(kept.hash(7), plainHash(7, before));
        const std::size_t start = pick(model.size());
        const std::size_t removed = step % 50 == 0 ? model.size() - start : pick(std::min<std::size_t>(model.size() - start, widest));
        const std::size_t added = step % 3 == 0 ? removed : pick(step % 10 == 0 ? 200 : 5);
        std::vector<std::string> put;
        for (std::size_t i = 0; i < added; ++i) put.push_back("s" + std::to_string(step) + "-" + std::to_string(i));
        lines.replace(start, removed, put);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(start),
                    model.begin() + static_cast<std::ptrdiff_t>(start + removed));
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(start), put.begin(), put.end());
        ASSERT_EQ(lines, model) << "step " << step << " seed " << seed;
        ASSERT_EQ(lines.toVector(), model) << "step " << step << " seed " << seed;
        ASSERT_EQ(kept, before) << "step " << step << " seed " << seed;
        if (!model.empty()) {
            const std::size_t at = pick(model.size() - 1);
            ASSERT_EQ(lines[at], model[at]) << "step " << step << " seed " << seed;
        }
        ASSERT_EQ(lines.hash(7), plainHash(7, model)) << "step " << step << " seed " << seed;
        // Some chunks tabled while shared, as the worker leaves them for the next edit.
        if (step % 4 == 0) kept.tableNow();
        if (step % 9 == 0) lines.tableInBackground();
        if (model.size() < 40) {
            const std::vector<std::string> grown = numbered(count * 2 / 3, "g" + std::to_string(step) + " ");
            lines.replace(lines.size(), 0, grown);
            model.insert(model.end(), grown.begin(), grown.end());
        }
    }
    // A write through one line, or through the mutable iterators, reaches only this list.
    const LedgerLines kept = lines;
    lines[0] = "first";
    for (std::string& line : lines) line += "!";
    for (std::string& line : model) line += "!";
    model[0] = "first!";
    EXPECT_EQ(lines, model);
    EXPECT_EQ(lines.hash(7), plainHash(7, model));
    EXPECT_NE(kept, lines);
    EXPECT_THROW(lines.replace(lines.size() + 1, 0, {}), std::out_of_range);
    EXPECT_THROW(lines.replace(0, lines.size() + 1, {}), std::out_of_range);
    EXPECT_EQ(lines, model);
}

} // namespace

// Replacing runs in a list, and in copies sharing its chunks, must give what the same
// edits give on a plain vector; the list copied from stays as it was, and the hash follows
// every edit (no chunk answers from what it knew before a write).
TEST(LedgerLines, EditsOfSharedCopiesMatchAPlainVector) {
    editSharedCopies("ledger lines", 300, 150, 600);
    // Many groups of chunks: edits reach across groups, replace whole ones and empty some.
    editSharedCopies("ledger lines in groups", 5000, 3000, 200);
}

// A list that shares nothing is changed where its chunks stand: small runs put in and taken
// out inside one chunk, over chunks and groups whose tables were filled before, must read,
// place and hash as the same edits on a plain vector (no table answers for lines gone).
TEST(LedgerLines, SmallEditsOfAListHeldAloneMatchAPlainVector) {
    const std::uint64_t seed = quorl::adapters::testing::testSeed("ledger lines held alone");
    std::mt19937_64 random(seed);
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random); };
    std::vector<std::string> model = numbered(3000, "line ");
    LedgerLines lines(model);
    const LedgerLines& read = lines; // a write access would make each chunk its own again
    for (int step = 0; step < 400; ++step) {
        if (step % 7 == 0) read.tableNow();
        const std::size_t start = pick(model.size());
        const std::size_t removed = pick(std::min<std::size_t>(model.size() - start, 3));
        std::vector<std::string> put;
        for (std::size_t i = pick(3); i > 0; --i) put.push_back("s" + std::to_string(step) + "-" + std::to_string(i));
        lines.replace(start, removed, put);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(start),
                    model.begin() + static_cast<std::ptrdiff_t>(start + removed));
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(start), put.begin(), put.end());
        ASSERT_EQ(read.size(), model.size()) << "step " << step << " seed " << seed;
        for (std::size_t at = 0; at < model.size(); ++at)
            ASSERT_EQ(read[at], model[at]) << "place " << at << " step " << step << " seed " << seed;
        ASSERT_EQ(read.hash(7), plainHash(7, model)) << "step " << step << " seed " << seed;
    }
}

// Copies on other threads hash chunks they share while the table worker fills those
// chunks' tables: every hash stays the plain one, whichever of memo or table answers.
TEST(LedgerLines, SharedChunksHashAlikeOnSeveralThreadsWhileTablesFill) {
    // Several groups of chunks, each tabled whole once its chunks are.
    const std::vector<std::string> body = numbered(5000, "note\t");
    const std::uint64_t expected = plainHash(11, body);
    const LedgerLines lines(body);
    lines.tableInBackground();
    std::vector<std::thread> readers;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&, copy = lines] {
            for (int round = 0; round < 20; ++round) {
                if (copy.hash(11) != expected) ++mismatches;
                copy.tableInBackground();
            }
        });
    }
    // A copy written on its own thread takes its own groups and chunks; the others' stay.
    readers.emplace_back([&, copy = lines]() mutable {
        std::vector<std::string> changed = body;
        for (int round = 0; round < 20; ++round) {
            const std::size_t at = static_cast<std::size_t>(round) * 233 % changed.size();
            changed[at] = "changed " + std::to_string(round);
            copy.replace(at, 1, {changed[at]});
            if (copy.hash(11) != plainHash(11, changed)) ++mismatches;
        }
    });
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(lines.hash(11), expected);
}

// A wait for the tables returns once every chunk handed over has one, with the hash
// unchanged; chunks never handed over are not waited for, so the wait cannot hang.
TEST(LedgerLines, AwaitingTheTablesReturnsOnceEveryHandedChunkHasOne) {
    const std::vector<std::string> body = numbered(5000, "note\t");
    const LedgerLines neverHanded(body);
    neverHanded.awaitTables();
    EXPECT_FALSE(neverHanded.tabled());

    const LedgerLines lines(body);
    LedgerLines copy = lines;
    copy.replace(100, 1, {"changed"});
    lines.tableInBackground();
    // The copy's own chunk was never handed over; the ones it shares were.
    copy.awaitTables();
    EXPECT_FALSE(copy.tabled());
    lines.awaitTables();
    EXPECT_TRUE(lines.tabled());
    EXPECT_EQ(lines.hash(11), plainHash(11, body));
    std::vector<std::string> changed = body;
    changed[100] = "changed";
    EXPECT_EQ(copy.hash(11), plainHash(11, changed));
}
