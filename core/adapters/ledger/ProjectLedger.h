#pragma once

#include "core/adapters/ledger/LedgerCommit.h"
#include "core/adapters/ledger/LedgerPreferences.h"
#include "core/adapters/ledger/SharedChunks.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorl::adapters {

// The branching edit history of one open project. Every change is one commit of the
// project's body lines (its project text without the header and revision lines),
// stored whole every 50 commits along a path and otherwise as one run of replaced
// lines against the parent. Undo moves the head to its parent, redo to its preferred
// child; any commit can be checked out. The ledger never holds a project state.
// A keyframe made by a commit shares the chunks of lines the steps since the previous
// keyframe left alone (see LedgerLines), so it costs memory and hashing for what changed,
// with the same lines and id a whole copy would have.
//
// [any-thread] A plain value: copyable and movable, no locks; each ledger is used by one
// thread at a time (a background save reads a `Saved` view). Refusals are results,
// never exceptions.
//
// The members are public because the engine lists `commits` and `checkpoints` by
// position and the package rewrites media paths inside stored lines in place; such
// edits must leave ids, parents and hunk positions alone.
class ProjectLedger {
public:
    using StringHash = LedgerStringHash;
    template <typename Value>
    using StringMap = LedgerStringMap<Value>;
    using Commits = SharedChunks<LedgerCommit>;

    // What a save writes of the ledger, as it was when taken. It shares the commits and the
    // preferences' changes with the ledger (committed entries never change), so taking one
    // costs the same at 100 and at 100 000 steps; a background save reads it on its own
    // thread while the ledger goes on. [any-thread]
    struct Saved {
        std::string head;
        Commits::View commits;
        LedgerPreferences::Changes preferences;
        std::vector<LedgerCheckpoint> checkpoints;
        LedgerLines headBody; // shares the ledger's chunks: a copy costs a pointer per group

        // The ledger text, as ProjectLedger::encode gives it. With `line`, each stored
        // project line is written as `line` returns it (a save's media paths).
        std::vector<std::string> encode(const std::function<std::string(const std::string&)>* line = nullptr) const;
        // Every stored project line, the head body's last.
        void forEachLine(const std::function<void(const std::string&)>& visit) const;
    };
    Saved saved() const;

    // A ledger with one keyframe root commit holding `body`.
    ProjectLedger(std::vector<std::string> body, std::string label, std::string origin,
                  std::int64_t time);
    // The lines of `text` (each ended by a line feed or by the text's end; an empty line is no
    // line) as a root commit's body, with the content hash a root commit of `label`, `origin`
    // and `time` holding them gets (as makeID reckons it): both made in one pass over the
    // text, which a thread beside the caller's encode of the same lines can take.
    struct TextRoot {
        LedgerLines lines;
        std::uint64_t hash = 0;
    };
    static TextRoot textRoot(std::string_view text, std::string_view label, std::string_view origin,
                             std::int64_t time);
    // The ledger ProjectLedger(body, label, origin, time) makes, for `root` as textRoot
    // gives it of the text of `body`'s lines with the same label, origin and time.
    ProjectLedger(TextRoot root, std::string label, std::string origin, std::int64_t time);

    // Records `body` as a child of the head and makes it the head. False, and nothing
    // changed, when the body equals the head body.
    bool commit(std::vector<std::string> body, std::string label, std::string origin,
                std::int64_t time);

    // As commit(), for a body given as the head body with the lines [start, start +
    // removed) replaced by `lines`: the same commit, id, head body and walk memo result,
    // but the work is proportional to the change, not to the body (but for the whole body
    // a keyframe stores). Lines outside the range must be unchanged; the range may be
    // wider than the change. Throws std::out_of_range for a range outside the head body.
    bool commitChange(std::size_t start, std::size_t removed, std::vector<std::string> lines,
                      std::string label, std::string origin, std::int64_t time);

    // One run of a change given to commitRuns: the head body's lines [start, start +
    // removed) replaced by `lines`, views that need stay valid only during the call.
    struct LineRun {
        std::size_t start = 0;
        std::size_t removed = 0;
        std::vector<std::string_view> lines;
    };
    // As commitChange, for a change given as runs against the head body, ascending and not
    // overlapping: the same commit, id and head body as commit() with the whole new body.
    // Only the lines the commit stores are copied; the lines each run replaced are all the
    // walk remembers of the step, and the head body changes only inside the runs. Lines
    // between the runs must be unchanged; a run may be wider than its change. Throws
    // std::out_of_range for runs outside the head body or out of order, changing nothing.
    bool commitRuns(const std::vector<LineRun>& runs, std::string label, std::string origin,
                    std::int64_t time);

    // The commit with that id, or null. Valid until the ledger next changes.
    const LedgerCommit* find(std::string_view id) const;
    // The commit's body rebuilt from its nearest keyframe, or nothing for an unknown id,
    // a broken chain or a hunk that does not fit.
    std::optional<std::vector<std::string>> bodyAt(std::string_view id) const;
    // As bodyAt; on success the commit becomes the head and its path is marked visited.
    std::optional<std::vector<std::string>> checkout(std::string_view id);
    // Makes the commit the head and `headBody` its body, walking from the current head
    // through the commits between them: forward by each commit's own hunks, back by the
    // lines each step replaced, remembered from when this ledger made or walked it. A long
    // path, or a step back whose lines are not remembered, rebuilds from the keyframe
    // instead. Marks nothing visited. False, and nothing changed, for an unknown id or a
    // chain that does not rebuild.
    bool moveHead(std::string_view id);

    // The runs a walk replaced, in the order replaced, without a copy of each line: run r
    // took out `runs[r].before` lines and put in `runs[r].after`, which are the next ones
    // of `before` and `after`.
    //
    // Lifetime: a view points either into `held` (the lines the walk took out of the head
    // body, and copies of lines no commit stores) or at a line a commit of the ledger
    // stores. Commits are only appended and their lines never move, so the views stay
    // valid as long as this value lives (moving it keeps `held` where it is; it cannot be
    // copied, since a copy's views would still point into this one) and the ledger lives
    // with its commits unwritten: later commits and walks leave them alone; destroying or
    // assigning the ledger, or writing through `commits` (a package's media paths), does not.
    struct LineChanges {
        LineChanges() = default;
        LineChanges(const LineChanges&) = delete;
        LineChanges& operator=(const LineChanges&) = delete;
        LineChanges(LineChanges&&) = default;
        LineChanges& operator=(LineChanges&&) = default;

        struct Run {
            std::size_t before = 0;
            std::size_t after = 0;
        };
        std::vector<Run> runs;
        std::vector<std::string_view> before;
        std::vector<std::string_view> after;
        std::deque<std::string> held;
    };
    // As moveHead; `changes` is set to the runs the walk replaced, in the order replaced,
    // when they hold at most `maxLines` lines on either side; after a rebuild, to the
    // lines that differ place by place between the two bodies, when both have as many.
    // Left empty (nullopt) otherwise.
    bool moveHead(std::string_view id, std::optional<LineChanges>& changes, std::size_t maxLines);
    // From the commit up to the root, makes every step the preferred child of its parent.
    // Costs the steps from the commit last marked to this one, not the depth: the path
    // of the last marked commit is known to be marked, provided `preferred` is changed
    // only by this function once the ledger is made or decoded.
    void markVisited(std::string_view id);

    // The number of commits between the two along the history tree (up from each to their
    // common ancestor), when it is at most `bound`; nothing past that, for an unknown id, or
    // for a chain that does not read as made. Climbs by the kept parent positions, so it
    // costs at most `bound` steps whatever the depth.
    std::optional<std::size_t> stepsBetween(std::string_view from, std::string_view to, std::size_t bound) const;
    // The same between positions in `commits` (as positionOf gives them), for a caller that
    // measures many commits against one: in a long history each id looked up is a few
    // misses in memory.
    std::optional<std::size_t> stepsBetween(std::size_t from, std::size_t to, std::size_t bound) const;
    // The position in `commits` of the commit with that id; -1 when there is none.
    std::size_t positionOf(std::string_view id) const;

    std::optional<std::string> parentOfHead() const;
    // The redo target: the preferred child of the head, else its newest child.
    std::optional<std::string> preferredChildOfHead() const;
    std::size_t childCount(std::string_view id) const;

    // Names a commit. The name has tabs, line feeds and carriage returns turned into
    // spaces and surrounding spaces trimmed; false with `error` set for an unknown id,
    // a name outside 1 to 120 bytes, or a name another commit's checkpoint already has.
    bool setCheckpoint(std::string_view id, std::string name, std::int64_t time,
                       std::string& error);
    bool removeCheckpoint(std::string_view id);

    // The id a new commit gets: 12 hex digits of its content hash, the first candidate
    // not yet taken.
    std::string makeID(const LedgerCommit& commit) const;

    // The body lines of a project text: every non-empty line after the first two.
    static std::vector<std::string> bodyOf(std::string_view projectText);
    // Project text of a body, with the current header and revision 0.
    static std::string projectText(const std::vector<std::string>& body);
    // The same of lines in chunks, such as the head body's (a template, so that a braced
    // list of lines still means a vector).
    template <std::same_as<LedgerLines> Lines>
    static std::string projectText(const Lines& body) {
        return linesText(body);
    }

    // The ledger text: one record per line, no line holds a line feed.
    std::vector<std::string> encode() const;
    // Reads a ledger text; nothing, with `error` set to one sentence, when it is not one.
    static std::optional<ProjectLedger> decode(const std::vector<std::string>& lines,
                                               std::string& error);
    // The same from records handed out one at a time: `next` sets its argument to the next
    // record and answers true, or false at the end. Records must stay valid until decode
    // returns (views into one buffer holding the text, say): a keyframe's lines are compared
    // with the body it shares chunks with once the keyframe has ended, not copied as read.
    // With `line`, stored project lines are passed to it before anything is built from
    // them, so the lines may be rewritten there (a package's media paths) while they are at
    // hand rather than in a second pass over the history and the head body. It must give
    // the same line for the same line, and leave a line it gave back as it is: a keyframe
    // line that reads as the line it would share is not passed to it, and one may be
    // passed more than once.
    // With `skip`, a keyframe's run of records that repeats, byte for byte, the records of a
    // chunk it shares is passed over at once: skip(text) looks at what follows the last
    // record handed out; when that is `text` and a line feed (records, each but the last
    // followed by its line feed), it moves past both, as if those records had been handed
    // out, and answers where `text` starts there; otherwise it answers null. Records are
    // then views into one text, each as it stands there ("L", a tab and the field for a
    // project line), valid until decode returns.
    static std::optional<ProjectLedger> decode(const std::function<bool(std::string_view&)>& next,
                                               std::string& error,
                                               const std::function<void(std::string&)>& line = {},
                                               const std::function<const char*(std::string_view)>& skip = {});
    // Every keyframe committed from the head on shares the lines of the head's keyframe:
    // hands them to the table workers now, rather than once two keyframes have hashed them,
    // so the first keyframe commits after an open find tables. A decode does this itself
    // (the root's lines as soon as they are read, the head keyframe's at the end), so the
    // workers fill them while the rest of an open goes on.
    void tableHeadKeyframe() const;
    // As tableHeadKeyframe, then returns once those tables are filled, filling queued ones
    // on this thread meanwhile: the end of an open, so that no keyframe after it hashes
    // the whole body plainly.
    void awaitHeadKeyframeTables() const;

    Commits commits;                   // in the order made; only ever appended to
    StringMap<std::size_t> index;      // commit id to its position in `commits`
    LedgerPreferences preferred;       // parent id to the child id redo takes
    std::vector<LedgerCheckpoint> checkpoints; // in the order first set
    std::string head;
    // Always the body of `head`. It shares chunks with the keyframes it was made from (a
    // read or a new ledger holds the body's lines once), and a write copies only the chunk
    // it touches; read it through a const reference, or every chunk becomes its own first.
    LedgerLines headBody;

    // Heap the walk's memo of replaced lines may take; the oldest steps go first beyond
    // it (a step back it forgot is traced from the ancestors instead). A one-line step
    // takes about 400 bytes, so the last few thousand steps are remembered.
    static constexpr std::size_t kWalkMemoBytes = 2u << 20;

private:
    // A cache a copy of the ledger does not take: the copy, such as the one a background
    // save takes, starts with an empty one and rebuilds where it must.
    template <typename T>
    struct NotCopied : T {
        NotCopied() = default;
        NotCopied(const NotCopied&) : T() {}
        NotCopied(NotCopied&&) noexcept = default;
        NotCopied& operator=(const NotCopied&) {
            static_cast<T&>(*this) = T();
            return *this;
        }
        NotCopied& operator=(NotCopied&&) noexcept = default;
    };

    // The lines each commit replaced in its parent's body, in child positions, so a walk
    // can step back without a rebuild. A cache only (see NotCopied).
    struct WalkMemo {
        void clear() {
            inverses.clear();
            order.clear();
            bytes = 0;
        }

        StringMap<std::vector<LedgerHunk>> inverses;
        std::deque<std::string> order; // ids in the order remembered
        std::size_t bytes = 0;
    };

    ProjectLedger() = default; // empty, for decode only
    // The rest of a constructor, once the root commit has its id.
    void startWith(LedgerCommit root);
    // The id of a commit whose content hash is `hash`: the first candidate not yet taken.
    std::string idOf(std::uint64_t hash) const;
    static std::string linesText(const LedgerLines& body);
    // After a decode: remembers the head as marked when its whole path already is, with the
    // positions of that path as the stretch onMarkedPath reads.
    void noteMarkedPath();
    // The position of the parent of the commit at `at`, from the positions append kept,
    // when that commit still names it as its parent; npos for a root or an edited chain.
    std::size_t parentPosition(std::size_t at) const;
    // The parent's position as a walk climbs: the one append kept, else found by id where
    // that does not read as made; -1 at a root or for a parent not in the ledger.
    std::size_t climbFrom(std::size_t at) const;
    // True when the commit at `at` lies on the path from the marked tip to the root, found
    // by positions alone; false also when the chain does not read as made.
    bool onMarkedPath(std::size_t at);
    // Brings markedPath_ to a stretch of the path of the tip at `tip`, climbing only to
    // where it meets the stretch kept before. False, keeping none, when a step does not
    // read as made (a parent out of place or named otherwise, a depth not one less).
    bool followMarkedPath(std::size_t tip);
    std::optional<std::vector<std::string>> rebuild(std::string_view id) const;
    // The whole body of a keyframe child of the head whose own change against the head body
    // is `change`: the lines of the head's nearest keyframe, sharing their chunks, with the
    // steps since and then `change` applied, so only the chunks they touch are copied.
    // Nothing when the path reaches no keyframe within one interval, a hunk does not fit
    // or the result is not `size` lines long; the caller then copies the body.
    std::optional<LedgerLines> keyframeLines(const LedgerHunk& change, std::size_t size) const;
    // The commit's whole body as the lines of its nearest keyframe, sharing their chunks,
    // with the steps since applied. Nothing when the path reaches no keyframe within one
    // interval or a hunk does not fit.
    std::optional<LedgerLines> sharedBody(const LedgerCommit& commit) const;
    // The same from a keyframe at most `bound` deltas away.
    std::optional<LedgerLines> sharedBody(const LedgerCommit& commit, std::size_t bound) const;
    // The lines of a keyframe child of the head whose own change is `change`: the kept body
    // with `change` applied when it is the head's, else keyframeLines. Leaves nothing kept.
    std::optional<LedgerLines> nextKeyframeLines(const LedgerHunk& change, std::size_t size);
    // After `commit` is made on the head: a keyframe's lines become the kept body; a delta's
    // one hunk is applied to the kept body when that is its parent's, else the kept body is
    // dropped.
    void keepBody(const LedgerCommit& commit);
    void append(LedgerCommit commit);
    void remember(const std::string& id, std::vector<LedgerHunk> inverse);
    // Where a walk writes down what it replaces (see moveHead); null when nobody asks.
    struct ChangeLog {
        LineChanges changes;
        std::size_t lines = 0;
        std::size_t maxLines = 0;
        bool overflow = false;
        bool compared = false; // a rebuild's bodies were compared line by line
        // Gives up: what was replaced is not told.
        void drop();
        // The `removed` lines of `body` (the head body) from `from`, which the caller replaces
        // next, give way to `added`. The removed lines are copied out of the body (its chunks
        // may be a keyframe's too); the added ones are held by view when `stored` (a commit
        // holds them), else copied.
        void add(const LedgerLines& body, std::size_t from, std::size_t removed, const std::vector<std::string>& added,
                 bool stored);
        // As add, for added lines a keyframe holds, [from, to) of `lines`.
        void add(const LedgerLines& body, std::size_t from, std::size_t removed, const LedgerLines& lines,
                 std::size_t addedFrom, std::size_t addedTo);
        // One line of the head body, which the caller overwrites next, replaced by a line a
        // commit stores.
        void addLine(std::string& before, const std::string& after);
        // One line a commit stores, which the head body held, replaced by another.
        void addStoredLine(const std::string& before, const std::string& after);
        // Room for up to `count` more lines replaced one for one (as many as may still fit),
        // so a far move's log does not grow its lists a line at a time.
        void reserveLines(std::size_t count);

    private:
        bool fits(std::size_t count);
        void takeOut(const LedgerLines& body, std::size_t from, std::size_t removed);
    };
    // headBody made the commit's body from its nearest keyframe, as rebuild gives it, writing
    // down in `log` what compare() would; a body as long as the head's is changed line by
    // line in place, so a far move copies only the lines that differ. False, and headBody
    // as it was, for a broken chain or a hunk that does not fit.
    // `headIntact`: headBody is known to be the head's body, as it is but after a walk that
    // failed part way.
    bool rebuildHead(std::string_view id, ChangeLog* log, bool headIntact);
    // rebuildHead for a target and a head whose paths from their keyframes replace lines
    // one for one, with bodies as long as the head body: only the places a step on either
    // path wrote, or where the two keyframes hold different chunks, are compared, or fewer,
    // those the commits between the two changed, so a far move costs what changed rather
    // than the body. False, and nothing changed, for any other shape, which the caller
    // then rebuilds whole.
    bool rebuildHeadInPlace(std::size_t target, ChangeLog* log);
    // The keyframe of the commit at position `at`, with the steps since in `deltas` (newest
    // first), when each step replaces lines one for one and the keyframe is as long as the
    // head body; else null. The climb goes by positions: an id looked up in a long
    // history's index is a few misses in memory a step.
    const LedgerCommit* oneForOnePath(std::size_t at, std::vector<const LedgerCommit*>& deltas) const;
    // Runs of places, ascending and apart, as (start, count).
    using PlaceRuns = std::vector<std::pair<std::size_t, std::size_t>>;
    // The runs of places where the head body, the body of the commit at position `current`,
    // may differ from the body of `keyframe` with `deltas` (as oneForOnePath gives them)
    // written over it: where a step on either path wrote or the two keyframes hold
    // different chunks. Nothing when the path of `current` is of another shape.
    std::optional<PlaceRuns> runsApart(std::size_t current, const LedgerCommit& keyframe,
                                       const std::vector<const LedgerCommit*>& deltas) const;
    // The same for a head body whose path from its keyframe is known.
    static PlaceRuns runsApart(const LedgerCommit& headKeyframe, const std::vector<const LedgerCommit*>& headDeltas,
                               const LedgerCommit& keyframe, const std::vector<const LedgerCommit*>& deltas);
    // The places, ascending, where the head body may differ from the body of `target`, from
    // what the commits between them changed: each delta's hunks and each keyframe's change
    // as the walk's memo holds it. Nothing when a change there does not replace lines one
    // for one inside the head body, a keyframe's change is not remembered, or the path takes
    // more than `bound` steps or places, past which comparing the runs apart costs less.
    std::optional<std::vector<std::size_t>> placesOnPath(const LedgerCommit& target, std::size_t bound) const;
    bool stepForward(const LedgerCommit& commit, ChangeLog* log);
    bool stepBack(const LedgerCommit& commit, ChangeLog* log, const std::vector<LedgerHunk>* traced);
    bool walkHead(std::string_view id, ChangeLog* log);
    // The keyframe the commit's chain of parents reaches, with the deltas climbed on the
    // way appended to `deltas` (the commit first); null for a chain that breaks (a root that
    // is not a keyframe, a parent not in the ledger) or holds more than `bound` deltas.
    // Parents always name earlier commits, so a chain longer than the ledger means the
    // public members were edited into a cycle.
    const LedgerCommit* keyframeOf(const LedgerCommit& commit, std::vector<const LedgerCommit*>& deltas,
                                   std::size_t bound) const;
    // The body of a keyframe with `deltas` (newest first, as keyframeOf gives them) applied,
    // as views into the ledger's own lines: one pointer a line, not one copy. Nothing when a
    // hunk does not fit the body it applies to.
    static std::optional<std::vector<const std::string*>> bodyViews(const LedgerCommit& keyframe,
                                                                    const std::vector<const LedgerCommit*>& deltas);
    // One line of a commit's body, traced back through its deltas to the keyframe.
    const std::string* lineOf(const LedgerCommit& commit, std::size_t index) const;
    // Climbs from a commit of this ledger to its parents as find(parent) finds them, but by
    // the positions append kept wherever they agree: in a long history each id looked up
    // is a few misses in memory, and a climb to a keyframe takes up to 49 of them.
    class Climb {
    public:
        Climb(const ProjectLedger& ledger, const LedgerCommit& from);
        // The parent of `at` (the commit the climb last gave, or the one it started from).
        const LedgerCommit* parentOf(const LedgerCommit& at);

    private:
        static constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);
        const ProjectLedger& ledger_;
        std::size_t position_; // of the commit last given; kNoPosition once a step went by id
    };
    // The lines a delta replaced, as stepBack wants them, from the commit's ancestors
    // when the memo has forgotten them (or never knew them, after a decode).
    std::optional<std::vector<LedgerHunk>> inverseOf(const LedgerCommit& commit) const;
    std::optional<std::vector<LedgerHunk>> keyframeInverseOf(const LedgerCommit& commit,
                                                             const LedgerCommit& parent) const;
    // The number of lines of the commit's body, when every hunk from its keyframe on
    // fits the body it applies to (ascending, not overlapping, inside it); else nothing.
    std::optional<std::size_t> fittingSize(const LedgerCommit& commit) const;

    // The body of commit `head` in chunks shared with its keyframe, brought along by each
    // delta commit made on it, so a keyframe commit takes it as its lines at once instead of
    // replaying every step since its keyframe onto a copy (a miss in memory or more for
    // each step on a big body). It stays the body of that commit, so it serves again
    // whenever the ledger's head is that commit; a commit made elsewhere drops it and the
    // next keyframe is replayed. A cache only (see NotCopied).
    struct KeptBody {
        void clear() {
            lines.clear();
            head.clear();
        }

        LedgerLines lines;
        std::string head;
    };
    NotCopied<KeptBody> kept_;
    NotCopied<WalkMemo> memo_;
    // A commit whose whole path to the root markVisited last marked, or empty when none
    // is known (a new or decoded ledger): the next mark stops where it meets that path.
    // A mark of a commit on that path leaves the deeper tip in place.
    std::string markedTip_;
    // The positions of a stretch of the path from the root to the marked tip, by depth from
    // `markedPathBase_` up to the tip at position `markedPathTip_` (kNoPath: none kept), so
    // that telling whether a commit of that stretch lies on the path is one look-up however
    // deep the history grows. It grows with the commits made on the tip; a tip that lies
    // elsewhere starts a stretch of its own, so keeping it never climbs a whole history.
    static constexpr std::size_t kNoPath = SIZE_MAX;
    std::vector<std::uint32_t> markedPath_;
    std::uint32_t markedPathBase_ = 0;
    std::size_t markedPathTip_ = kNoPath;
    // The position in `commits` of each commit's parent, kept by append (kNoParent for a
    // root), so climbing a long path costs no look-up by id.
    static constexpr std::uint32_t kNoParent = UINT32_MAX;
    std::vector<std::uint32_t> parents_;
    // The number of children of the commit at each position, kept by append, so reading an
    // entry's child count stays constant time however long the history grows; by position,
    // not by id, so a step costs four bytes here rather than a map entry.
    std::vector<std::uint32_t> childCounts_;
};

} // namespace quorl::adapters
