#include "core/adapters/ledger/ProjectLedger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using quorl::adapters::ProjectLedger;
using Lines = std::vector<std::string>;

namespace {

void expectSameLedger(const ProjectLedger& read, const ProjectLedger& written) {
    EXPECT_EQ(read.commits, written.commits);
    EXPECT_EQ(read.preferred, written.preferred);
    EXPECT_EQ(read.checkpoints, written.checkpoints);
    EXPECT_EQ(read.head, written.head);
    EXPECT_EQ(read.headBody, written.headBody);
    ASSERT_EQ(read.index.size(), written.commits.size());
    for (std::size_t i = 0; i < written.commits.size(); ++i) {
        EXPECT_EQ(read.index.at(written.commits[i].id), i);
    }
}

std::optional<ProjectLedger> decode(const Lines& lines, std::string& error) {
    return ProjectLedger::decode(lines, error);
}

} // namespace

TEST(LedgerText, FreshLedgerIsHeadCommitAndBodyLines) {
    ProjectLedger ledger({"clock\t120\t4\t4", "a\\b"}, "New project", "system", 12);
    const std::string id = ledger.head;
    EXPECT_EQ(ledger.encode(), (Lines{"head\t" + id,
                                      "commit\t" + id + "\t-\t12\tNew project\tsystem\tk\t0\t0",
                                      "L\tclock\\t120\\t4\\t4", "L\ta\\\\b"}));
}

TEST(LedgerText, BranchesCheckpointsAndAwkwardBytesRoundTrip) {
    const std::string awkward = "tab\there\nline\rreturn\\slash";
    ProjectLedger ledger({"clock\t120\t4\t4", awkward}, "New\tproject", "sys\\tem", -5);
    for (int n = 1; n <= 60; ++n) {
        Lines body{"clock\t120\t4\t4", awkward, "step\t" + std::to_string(n)};
        if (n % 3 == 0) body.push_back("");
        ASSERT_TRUE(ledger.commit(body, "Edit " + awkward, "ui", n));
    }
    ASSERT_TRUE(ledger.checkout(ledger.commits[20].id));
    ASSERT_TRUE(ledger.commit({"branch"}, "Branch", "ui", 99));
    ASSERT_TRUE(ledger.checkout(ledger.commits[55].id));
    std::string error;
    ASSERT_TRUE(ledger.setCheckpoint(ledger.commits[3].id, "Mix\\ \"one\"", 7, error));
    ASSERT_TRUE(ledger.setCheckpoint(ledger.commits[61].id, "Branch point", 8, error));

    auto read = ProjectLedger::decode(ledger.encode(), error);
    ASSERT_TRUE(read) << error;
    expectSameLedger(*read, ledger);
    EXPECT_EQ(read->bodyAt(read->commits[61].id), (Lines{"branch"}));
    EXPECT_EQ(read->preferredChildOfHead(), ledger.preferredChildOfHead());
}

// Stored lines are read in blocks up to each backslash or tab: an escape on either side of
// a block's edge, two in a row, or one cut off or unknown past the first block, and a raw
// tab (a second field), must read as a byte at a time would.
TEST(LedgerText, EscapesAtEveryPlaceOfALongLineReadBack) {
    Lines body;
    for (std::size_t at = 0; at < 40; ++at) {
        for (const char* escaped : {"\t", "\\", "\n\r", "\t\t\\"}) {
            body.push_back(std::string(at, 'x') + escaped + std::string(40 - at, 'y'));
        }
    }
    const ProjectLedger ledger(body, "Long lines", "system", 1);
    std::string error;
    const auto read = ProjectLedger::decode(ledger.encode(), error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->headBody, body);

    const Lines start = {"head\tr", "commit\tr\t-\t0\tRoot\tsys\tk\t0\t0"};
    for (const std::string& bad : {std::string(31, 'a') + "\\", std::string(17, 'a') + "\\q" + std::string(20, 'b'),
                                   std::string(16, 'a') + "\\t" + std::string(15, 'b') + "\\",
                                   std::string(20, 'a') + "\t" + std::string(20, 'b')}) {
        Lines lines = start;
        lines.push_back("L\t" + bad);
        EXPECT_FALSE(ProjectLedger::decode(lines, error)) << bad;
        EXPECT_EQ(error, "History line is malformed") << bad;
    }
}

TEST(LedgerText, OddButValidFormsAreAccepted) {
    std::string error;
    // Records out of order, a negative time, leading zeros, an empty body line, a hunk
    // of no lines, an empty parent field for a root, and a redo entry naming nothing.
    auto read = decode({"prefer\tghost\tnobody", "commit\tr\t\t-3\tRoot\tsys\tk\t000\t0", "L\t",
                        "L\tx", "commit\td\tr\t4\tEdit\tui\td\t1\t1", "H\t0\t1\t0", "head\td"},
                       error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->commits[0].time, -3);
    EXPECT_EQ(read->headBody, (Lines{"x"}));
    EXPECT_EQ(read->preferred.at("ghost"), "nobody");

    // The redo target may name no commit; checking it out then fails.
    auto dangling = decode({"commit\tr\t-\t0\tRoot\tsys\tk\t0\t0", "head\tr", "prefer\tr\tnobody"},
                           error);
    ASSERT_TRUE(dangling) << error;
    EXPECT_EQ(dangling->preferredChildOfHead(), "nobody");
    EXPECT_FALSE(dangling->checkout("nobody"));
}

namespace {

// A history of 120 one-line steps over a body of 3000 lines (keyframes at 50 and 100), some
// of them adding or removing lines, all among the first 400; its text has the keyframe at
// 100 as its head.
struct KeyframedHistory {
    ProjectLedger ledger;
    Lines text;
    std::size_t firstLine = 0; // where that keyframe's lines lie in the text
    std::size_t lines = 0;
};

KeyframedHistory keyframedHistory() {
    Lines body{"carriage\rreturn"};
    for (int i = 1; i < 3000; ++i) body.push_back("track\t" + std::to_string(i) + "\tgain\t0");
    KeyframedHistory history{ProjectLedger(body, "Opened", "system", 0), {}};
    for (int n = 1; n <= 120; ++n) {
        const std::size_t at = 1 + static_cast<std::size_t>(n * 37) % 400;
        if (n % 7 == 0)
            body.insert(body.begin() + static_cast<std::ptrdiff_t>(at), "note\t" + std::to_string(n));
        else if (n % 11 == 0)
            body.erase(body.begin() + static_cast<std::ptrdiff_t>(at));
        else
            body[at] = "track\t" + std::to_string(at) + "\tgain\t" + std::to_string(n);
        EXPECT_TRUE(history.ledger.commit(body, "Edit", "ui", n));
    }
    history.text = history.ledger.encode();
    const std::string keyframe = history.ledger.commits[100].id;
    history.text[0] = "head\t" + keyframe;
    for (std::size_t i = 0; i < history.text.size(); ++i)
        if (history.text[i].starts_with("commit\t" + keyframe + "\t")) history.firstLine = i + 1;
    while (history.text[history.firstLine + history.lines].starts_with("L\t")) ++history.lines;
    return history;
}

std::size_t chunkCount(const quorl::adapters::LedgerLines& lines) {
    std::size_t count = 0;
    lines.forEachChunk([&](const void*, std::size_t) { ++count; });
    return count;
}

std::size_t sharedChunks(const quorl::adapters::LedgerLines& a, const quorl::adapters::LedgerLines& b) {
    std::vector<const void*> mine;
    a.forEachChunk([&](const void* chunk, std::size_t) { mine.push_back(chunk); });
    std::size_t shared = 0;
    b.forEachChunk([&](const void* chunk, std::size_t) { shared += std::count(mine.begin(), mine.end(), chunk); });
    return shared;
}

// A stored line as the ledger reads it.
std::string unescaped(std::string_view field) {
    std::string plain;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            plain += field[i];
            continue;
        }
        const char c = field[++i];
        plain += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return plain;
}

} // namespace

// A keyframe read back is its parent's body with one run replaced: it holds the chunks of
// the keyframe before it that the steps between left alone, as the ledger that wrote it did.
TEST(LedgerText, KeyframesReadBackShareTheChunksOfTheBodyBefore) {
    KeyframedHistory history = keyframedHistory();
    ASSERT_TRUE(history.ledger.commits[50].keyframe);
    ASSERT_TRUE(history.ledger.commits[100].keyframe);
    history.text[0] = "head\t" + history.ledger.head;
    std::string error;
    const auto read = ProjectLedger::decode(history.text, error);
    ASSERT_TRUE(read) << error;
    expectSameLedger(*read, history.ledger);
    for (std::size_t k : {50u, 100u}) {
        const auto& lines = read->commits[k].lines;
        EXPECT_EQ(lines, *history.ledger.bodyAt(history.ledger.commits[k].id)) << k;
        // The steps touch the chunks of the first 400 lines, about a fifth of the body's.
        EXPECT_GE(4 * sharedChunks(read->commits[k - 50].lines, lines), 3 * chunkCount(lines)) << k;
    }
}

// Histories of every kind of step (lines replaced, added and removed, one or many, at any
// place, and steps back to earlier states) read back as written, keyframes and all.
TEST(LedgerText, SeededHistoriesOfEveryKindOfStepReadBackAsWritten) {
    std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
    const auto next = [&](std::uint64_t below) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return (seed >> 33) % below;
    };
    for (int round = 0; round < 6; ++round) {
        Lines body;
        for (std::size_t i = 0; i < 40 + next(400); ++i) body.push_back("line\t" + std::to_string(next(50)));
        ProjectLedger ledger(body, "Opened", "system", 0);
        for (int n = 1; n <= 160; ++n) {
            const std::size_t at = body.empty() ? 0 : next(body.size());
            switch (next(6)) {
            case 0: body.insert(body.begin() + static_cast<std::ptrdiff_t>(at), next(5), "new\t" + std::to_string(n)); break;
            case 1: body.erase(body.begin() + static_cast<std::ptrdiff_t>(at),
                               body.begin() + static_cast<std::ptrdiff_t>(std::min(body.size(), at + next(4)))); break;
            case 2: if (n > 10) { ASSERT_TRUE(ledger.checkout(ledger.commits[next(ledger.commits.size())].id)); body = ledger.headBody.toVector(); } break;
            default: if (!body.empty()) body[at] = "set\t" + std::to_string(n) + (next(3) == 0 ? "\\" : ""); break;
            }
            if (body != ledger.headBody) ledger.commit(body, "Step", "ui", n);
        }
        std::string error;
        const auto read = ProjectLedger::decode(ledger.encode(), error);
        ASSERT_TRUE(read) << round << ": " << error;
        expectSameLedger(*read, ledger);
        for (const auto& commit : ledger.commits) {
            if (commit.keyframe) {
                EXPECT_EQ(read->commits[read->index.at(commit.id)].lines, commit.lines) << round;
            }
        }
    }
}

// The keyframe's own text decides what it holds, wherever it differs from the body it
// would share and however it is written; a malformed line in it is refused where it stands.
TEST(LedgerText, KeyframeTextThatDiffersFromTheBodyBeforeIsReadAsWritten) {
    const KeyframedHistory history = keyframedHistory();
    const std::size_t first = history.firstLine;
    const std::size_t last = history.firstLine + history.lines - 1;
    const std::size_t middle = history.firstLine + history.lines / 2;
    ASSERT_EQ(history.text[first], "L\tcarriage\\rreturn");
    struct Edit {
        const char* what;
        std::function<void(Lines&)> apply;
        std::ptrdiff_t added; // lines the edit adds to the keyframe
    };
    const auto at = [](Lines& text, std::size_t line) { return text.begin() + static_cast<std::ptrdiff_t>(line); };
    const std::vector<Edit> edits = {
        {"first line", [&](Lines& t) { t[first] = "L\tchanged"; }, 0},
        {"last line", [&](Lines& t) { t[last] = "L\tchanged"; }, 0},
        {"two far apart", [&](Lines& t) { t[first + 3] = "L\tone"; t[last - 3] = "L\ttwo"; }, 0},
        {"line added at the end", [&](Lines& t) { t.insert(at(t, last + 1), "L\tmore"); }, 1},
        {"line added at the front", [&](Lines& t) { t.insert(at(t, first), "L\tmore"); }, 1},
        {"middle line removed", [&](Lines& t) { t.erase(at(t, middle)); }, -1},
        {"last line removed", [&](Lines& t) { t.erase(at(t, last)); }, -1},
        {"all lines removed", [&](Lines& t) { t.erase(at(t, first), at(t, last + 1)); }, -static_cast<std::ptrdiff_t>(history.lines)},
        {"lines swapped", [&](Lines& t) { std::swap(t[middle], t[middle + 1]); }, 0},
        {"the same text written another way", [&](Lines& t) { t[first] = "L\tcarriage\rreturn"; }, 0},
    };
    for (const Edit& edit : edits) {
        Lines text = history.text;
        edit.apply(text);
        Lines expected;
        for (std::size_t i = first; i < first + static_cast<std::size_t>(static_cast<std::ptrdiff_t>(history.lines) + edit.added); ++i)
            expected.push_back(unescaped(std::string_view(text[i]).substr(2)));
        std::string error;
        const auto read = ProjectLedger::decode(text, error);
        ASSERT_TRUE(read) << edit.what << ": " << error;
        EXPECT_EQ(read->commits[100].lines, expected) << edit.what;
        EXPECT_EQ(read->headBody, expected) << edit.what;
    }

    for (std::size_t line : {first, middle, last}) {
        Lines text = history.text;
        text[line] += "\\q";
        std::string error;
        EXPECT_FALSE(ProjectLedger::decode(text, error)) << line;
        EXPECT_EQ(error, "History line is malformed") << line;
        // After a line that differs, too.
        text = history.text;
        text[first] = "L\tchanged";
        text[std::max(line, first + 1)] += "\tsecond field";
        error.clear();
        EXPECT_FALSE(ProjectLedger::decode(text, error)) << line;
        EXPECT_EQ(error, "History line is malformed") << line;
    }
}

// Lines rewritten as they are read (a package's media paths) come out rewritten in a shared
// keyframe too, where the stored text differs from the rewritten line it would share.
TEST(LedgerText, RewrittenLinesComeOutRewrittenInSharedKeyframes) {
    Lines body;
    for (int i = 0; i < 200; ++i) body.push_back(i % 50 == 0 ? "asset\tmedia/" + std::to_string(i) : "clip\t" + std::to_string(i));
    ProjectLedger ledger(body, "Opened", "system", 0);
    for (int n = 1; n <= 60; ++n) {
        body[static_cast<std::size_t>(n) + 1] = "clip\tmoved " + std::to_string(n);
        ASSERT_TRUE(ledger.commit(body, "Move", "ui", n));
    }
    std::size_t at = 0;
    std::string error;
    const Lines text = ledger.encode();
    const auto read = ProjectLedger::decode(
        [&](std::string_view& line) {
            if (at == text.size()) return false;
            line = text[at++];
            return true;
        },
        error,
        [](std::string& line) {
            if (line.starts_with("asset\tmedia/")) line.insert(6, "/songs/");
        });
    ASSERT_TRUE(read) << error;
    Lines resolved = body;
    for (std::string& line : resolved)
        if (line.starts_with("asset\t")) line.insert(6, "/songs/");
    EXPECT_EQ(read->headBody, resolved);
    ASSERT_TRUE(read->commits[50].keyframe);
    EXPECT_EQ(read->commits[50].lines, *read->bodyAt(read->commits[50].id));
    EXPECT_EQ(read->commits[50].lines[0], "asset\t/songs/media/0");
    EXPECT_EQ(read->commits[50].lines[100], "asset\t/songs/media/100");
}

struct BadText {
    const char* what;
    Lines lines;
    const char* message;
};

class LedgerTextErrors : public ::testing::TestWithParam<BadText> {};

TEST_P(LedgerTextErrors, ReportTheFirstFault) {
    std::string error = "old";
    EXPECT_FALSE(ProjectLedger::decode(GetParam().lines, error));
    EXPECT_EQ(error, GetParam().message);
}

const std::string root = "commit\tr\t-\t0\tRoot\tsys\tk\t0\t0";
const std::string delta = "commit\td\tr\t1\tEdit\tui\td\t1\t1";

INSTANTIATE_TEST_SUITE_P(
    Texts, LedgerTextErrors,
    ::testing::Values(
        BadText{"empty", {}, "History is incomplete"},
        BadText{"no commit", {"head\tr", "prefer\tr\ts"}, "History is incomplete"},
        BadText{"head names nothing", {root, "head\tq"}, "History is incomplete"},
        BadText{"no head", {root}, "History is incomplete"},
        BadText{"record inside a hunk", {root, delta, "H\t0\t0\t2", "L\ta", "head\td"},
                "History hunk is truncated"},
        BadText{"hunk cut at the end", {root, "head\td", delta, "H\t0\t0\t2", "L\ta"},
                "History is incomplete"},
        BadText{"line before any commit", {"L\tx"}, "History line is malformed"},
        BadText{"L alone", {root, "L"}, "History line is malformed"},
        BadText{"bad escape", {root, "L\ta\\x"}, "History line is malformed"},
        BadText{"escape cut at the end", {root, "L\tab\\"}, "History line is malformed"},
        BadText{"L with two fields", {root, "L\ta\tb"}, "History line is malformed"},
        BadText{"bad escape after good ones", {root, "L\ta\\tb\\\\c\\q"}, "History line is malformed"},
        BadText{"L after a delta", {root, delta, "L\tx"}, "History line is outside a hunk"},
        BadText{"H after a keyframe", {root, "H\t0\t0\t0"}, "History contains an unknown record"},
        BadText{"head with trailing tab", {root, "head\tr\t"}, "History contains an unknown record"},
        BadText{"unknown kind", {root, "tag\tr"}, "History contains an unknown record"},
        BadText{"root delta", {"commit\tr\t-\t0\tRoot\tsys\td\t0\t0"}, "History commit is malformed"},
        BadText{"duplicate id", {root, "commit\tr\tr\t0\tx\ty\td\t1\t1"},
                "History commit is malformed"},
        BadText{"parent read later", {"commit\td\tr\t1\tEdit\tui\td\t1\t1", root},
                "History commit is malformed"},
        BadText{"time with plus", {"commit\tr\t-\t+1\tRoot\tsys\tk\t0\t0"},
                "History commit is malformed"},
        BadText{"depth above 32 bits", {"commit\tr\t-\t0\tRoot\tsys\tk\t4294967296\t0"},
                "History commit is malformed"},
        BadText{"long kind", {"commit\tr\t-\t0\tRoot\tsys\tkk\t0\t0"}, "History commit is malformed"},
        BadText{"bad label escape", {"commit\tr\t-\t0\tRo\\ot\tsys\tk\t0\t0"},
                "History commit is malformed"},
        BadText{"hunk start signed", {root, delta, "H\t-1\t0\t0"}, "History hunk is malformed"},
        BadText{"hunk count above 64 bits", {root, delta, "H\t0\t0\t18446744073709551616"},
                "History hunk is malformed"},
        BadText{"checkpoint before its commit", {"checkpoint\tr\t0\tMix", root, "head\tr"},
                "History checkpoint is malformed"},
        BadText{"checkpoint names clash by case",
                {root, delta, "head\td", "checkpoint\tr\t0\tMix", "checkpoint\td\t0\tmIX"},
                "History checkpoint is malformed"},
        BadText{"checkpoint time", {root, "checkpoint\tr\tsoon\tMix"},
                "History checkpoint is malformed"},
        BadText{"hunk does not fit", {root, "L\ta", delta, "H\t0\t2\t0", "head\td"},
                "History cannot rebuild its current state"}),
    [](const ::testing::TestParamInfo<BadText>& info) {
        std::string name;
        for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// A read holds the head body's lines once: the head body is the head keyframe's chunks with
// the steps since written over them, and a write through it leaves the keyframe as stored.
TEST(LedgerText, ReadHeadBodySharesTheKeyframesLinesAndWritesLeaveThemAlone) {
    Lines body;
    for (int n = 0; n < 400; ++n) body.push_back("line\t" + std::to_string(n));
    ProjectLedger ledger(body, "New project", "system", 0);
    Lines edited = body;
    edited[5] = "edited\t5";
    ASSERT_TRUE(ledger.commit(edited, "Edit", "ui", 1));
    std::string error;
    auto read = ProjectLedger::decode(ledger.encode(), error);
    ASSERT_TRUE(read) << error;
    ASSERT_EQ(read->headBody, edited);

    const quorl::adapters::LedgerLines& root = std::as_const(read->commits)[0].lines;
    const quorl::adapters::LedgerLines& head = read->headBody;
    ASSERT_EQ(head.chunkCount(), root.chunkCount());
    for (std::size_t c = 0; c < root.chunkCount(); ++c) {
        const bool written = head.chunkStart(c) <= 5 && 5 < head.chunkStart(c) + head.chunkLines(c).size();
        EXPECT_EQ(head.chunkId(c) == root.chunkId(c), !written) << "chunk " << c;
    }

    // A commit and a walk back write through the head body, never into the root's lines.
    Lines again = edited;
    again[300] = "edited\t300";
    ASSERT_TRUE(read->commit(again, "Edit", "ui", 2));
    ASSERT_TRUE(read->moveHead(read->commits[0].id));
    EXPECT_EQ(read->headBody, body);
    EXPECT_EQ(std::as_const(read->commits)[0].lines, body);
    EXPECT_EQ(read->bodyAt(read->commits[2].id), again);
    EXPECT_EQ(read->commits[0].id, ledger.commits[0].id);
}

// A root is handed to the table workers in runs as it is read, the first of its groups in
// runs of a few chunks. Whatever the length, around the run, chunk and group sizes, the read
// root is laid out in the chunks its lines make, the open's wait leaves every chunk tabled,
// and a hash through those tables, and the next commit's id, are those of the plain lines.
TEST(LedgerText, ARootHandedOverInRunsAsItIsReadHasTheTablesAndChunksOfItsLines) {
    using quorl::adapters::LedgerLines;
    for (const std::size_t count : {1u, 127u, 128u, 129u, 700u, 2047u, 2048u, 2049u, 4300u}) {
        Lines body;
        for (std::size_t n = 0; n < count; ++n) body.push_back("note\t" + std::to_string(n * 7919 % 1000) + "\t" + std::to_string(n));
        ProjectLedger written(body, "Opened project", "system", 5);
        std::string error;
        std::optional<ProjectLedger> read = ProjectLedger::decode(written.encode(), error);
        ASSERT_TRUE(read) << count << ": " << error;
        read->awaitHeadKeyframeTables();
        const LedgerLines& root = std::as_const(read->commits).front().lines;
        const LedgerLines plain(body);
        EXPECT_EQ(root, body) << count;
        EXPECT_TRUE(root.tabled()) << count;
        ASSERT_EQ(root.chunkCount(), plain.chunkCount()) << count;
        for (std::size_t c = 0; c < plain.chunkCount(); ++c) {
            EXPECT_EQ(root.chunkStart(c), plain.chunkStart(c)) << count << ", chunk " << c;
            EXPECT_EQ(root.chunkLines(c), plain.chunkLines(c)) << count << ", chunk " << c;
        }
        for (const std::uint64_t from : {std::uint64_t{0xcbf29ce484222325ULL}, std::uint64_t{0x80}, std::uint64_t{7}})
            EXPECT_EQ(root.hash(from), plain.hash(from)) << count << " from " << from;
        Lines next = body;
        next.push_back("added");
        ASSERT_TRUE(read->commit(next, "Edit", "ui", 6));
        ASSERT_TRUE(written.commit(next, "Edit", "ui", 6));
        EXPECT_EQ(read->head, written.head) << count;
    }
}
