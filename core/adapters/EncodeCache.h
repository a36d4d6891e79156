#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/domain/ProjectState.h"

namespace quorl::adapters {

// The memo of the project text writer: for every entity written through it, a copy of the
// entity as last written and the text of its lines in each record group it appears in, so
// an unchanged entity (nearly all of them after one edit) is compared, not formatted
// again. The text written with the memo is byte for byte the text written without it: an
// entity counts as unchanged only when every number in it has the same bits, so 0 and -0
// (equal as numbers, written "0" and "-0") are told apart.
//
// Every text the writer puts in the body carries a generation, drawn afresh whenever that
// text is formatted, so two encodes through one cache can be compared piece by piece
// (`pieces`) without comparing their bytes: equal generations mean equal text.
//
// Not locked: whoever shares one cache serialises the encodes that use it. After each
// encode it holds exactly the entities of the state just written.
struct EncodeCache {
    // Some whole lines of text, line feeds included, how many lines they are, and the
    // generation that names this content. A text formatted again keeps its generation
    // when it comes out the same, so an edit that changes one line of an entity leaves
    // the entity's other texts (elsewhere in the body) named as before.
    struct Text {
        std::string text;
        std::uint32_t lines = 0;
        std::uint64_t generation = 0;
    };

    // Where each line of a text starts and the generation that names it, for a text of
    // many lines of which an edit changes few (a MIDI source's group, one line a note): two
    // such texts compare line by line without reading either. Never changed once made.
    struct LineMarks {
        std::vector<std::uint32_t> starts;      // one a line, then the text's size
        std::vector<std::uint64_t> generations; // one a line
    };

    // One run of body lines in writing order; `generation` names its content. `marks`, when
    // set, names each of its lines as well.
    struct Piece {
        const std::string* text = nullptr; // valid until the cache's next encode
        std::uint32_t lines = 0;
        std::uint64_t generation = 0;
        std::shared_ptr<const LineMarks> marks;
        friend bool operator==(const Piece& a, const Piece& b) noexcept { return a.generation == b.generation; }
    };

    // A run of at most kChunkPieces consecutive pieces of a segment, with their line count
    // and a generation drawn when the chunk was made (after every piece in it was named).
    // Never changed once made: segments that keep those pieces at the same places share it.
    static constexpr std::size_t kChunkPieces = 256;
    struct Chunk {
        std::vector<Piece> pieces;
        std::uint32_t lines = 0;
        std::uint64_t generation = 0;
    };

    // The pieces of a segment, kept in shared chunks: every chunk but the last holds exactly
    // kChunkPieces, so piece i is in chunk i / kChunkPieces. A change to one piece of a long
    // list copies the table of chunks and that one chunk, and two segments compare chunk by
    // chunk, looking into the pieces only of the chunks they do not share.
    struct ChunkedPieces {
        std::vector<std::shared_ptr<const Chunk>> chunks;
        std::size_t count = 0;

        // Walks the pieces in order, chunk by chunk.
        class const_iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = Piece;
            using difference_type = std::ptrdiff_t;
            using pointer = const Piece*;
            using reference = const Piece&;

            const_iterator() = default;
            const_iterator(const std::shared_ptr<const Chunk>* chunk, std::size_t at) : chunk_(chunk), at_(at) {}
            reference operator*() const noexcept { return (*chunk_)->pieces[at_]; }
            pointer operator->() const noexcept { return &(*chunk_)->pieces[at_]; }
            const_iterator& operator++() noexcept {
                if (++at_ == (*chunk_)->pieces.size()) {
                    ++chunk_;
                    at_ = 0;
                }
                return *this;
            }
            const_iterator operator++(int) noexcept {
                const_iterator was = *this;
                ++*this;
                return was;
            }
            friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept {
                return a.chunk_ == b.chunk_ && a.at_ == b.at_;
            }

        private:
            const std::shared_ptr<const Chunk>* chunk_ = nullptr;
            std::size_t at_ = 0;
        };

        std::size_t size() const noexcept { return count; }
        bool empty() const noexcept { return count == 0; }
        const Piece& operator[](std::size_t i) const noexcept {
            return chunks[i / kChunkPieces]->pieces[i % kChunkPieces];
        }
        const_iterator begin() const noexcept { return {chunks.data(), 0}; }
        const_iterator end() const noexcept { return {chunks.data() + chunks.size(), 0}; }
    };

    // The pieces of one record group of one list (the tracks' "output" lines, the clips'
    // own lines...), or of the texts written straight from the state. The body is always
    // the same sequence of segments, so two bodies compare segment by segment; equal
    // generations mean equal pieces, in the same order. A segment is never changed once
    // made: encodes that leave it as it was share it, and so do the bodies a handle keeps.
    // Its generation is drawn after every piece in it was named, so a piece named later
    // than that is in no body that holds this segment.
    struct Segment {
        ChunkedPieces pieces;
        std::uint32_t lines = 0;
        std::uint64_t generation = 0;
    };
    using Body = std::vector<std::shared_ptr<const Segment>>;

    // The memo of one kind of entity, keyed by id. `pass` is the encode that last used an
    // entry: one not used by the latest encode belongs to an entity that left the state.
    template <typename Entity, typename Texts>
    struct Memo {
        struct Entry {
            Entity entity;
            Texts texts;
            std::uint64_t pass = 0;
        };
        std::unordered_map<domain::EntityId, Entry, foundation::EntityIdHash> entries;
        // The entry each item of the latest encode used, in list order (null for one
        // written to scratch): an item at the same place with the same id finds its entry
        // without hashing the id, which is every item after a small edit.
        std::vector<Entry*> order;
        // The list version (see EntityList) the latest encode wrote, with the texts it used;
        // 0 when the list had none or some text went to scratch (`written` then points
        // there too, until the next encode). The same version again is the same list, so
        // it is written from these at once.
        std::uint64_t listVersion = 0;
        std::vector<const Texts*> written;
        // Whether the latest encode found every item where the encode before it wrote
        // one of that id (none added, moved or removed, none in scratch), so `written`
        // differs from the one before only at `refilled`: the places whose texts it
        // formatted again.
        bool inPlace = false;
        std::vector<std::size_t> refilled;
        // The version `listVersion` was reached from in place, and the places where the
        // two may differ (none else did): a list coming back at that version, or changed
        // from it at a few places, as after an undo, is compared at those places alone.
        // 0 when not known.
        std::uint64_t stepFrom = 0;
        std::vector<std::uint32_t> stepAt;
    };

    struct TrackTexts {
        Text track;     // the "track" line
        Text output;    // its "output" line, if any
        Text busSource; // its "bus-source" line, if any
        Text input;     // its "input" line, if any
        Text freeze;    // its "freeze" line, if any
    };
    struct LineText {
        Text text;
    };
    struct ClipTexts {
        Text clip;  // the clip's own lines
        Text muted; // its "muted-clip" line, if any
    };
    struct ProcessorTexts {
        Text processor;  // the device line
        Text sidechains; // its "sidechain" lines
    };

    // The MIDI source memo, keyed by the text of the source's id.
    struct Entry {
        domain::MidiSource source;
        std::string text;  // the "midi-source", "midi-note" and "midi-ramp" lines, line feeds included
        std::string muted; // the source's "muted-note" lines
        std::uint64_t generation = 0;      // of `text`
        std::uint64_t mutedGeneration = 0; // of `muted`
        std::uint32_t textLines = 0;
        std::uint32_t mutedLines = 0;
        // The lines of `text`, when it was formatted here (not taken from a written body):
        // a note written the same as before keeps its line and that line's generation.
        std::shared_ptr<const LineMarks> marks;
    };
    std::unordered_map<std::string, Entry> entries;
    // As Memo::listVersion and Memo::written, for the MIDI sources; the pieces point into
    // `entries` (or scratch, when the version is 0).
    std::uint64_t sourcesVersion = 0;
    std::vector<Piece> sourceGroups;
    std::vector<Piece> sourceMuted;
    // The entry each source of the latest encode used, in list order (null for one in
    // scratch), so sources at their old places find their entries without hashing ids;
    // and, as Memo::inPlace and Memo::refilled, whether all were in place and which were
    // formatted again.
    std::vector<Entry*> sourceOrder;
    bool sourcesInPlace = false;
    std::vector<std::size_t> sourcesRefilled;
    // As Memo::stepFrom and Memo::stepAt: the version `sourcesVersion` was reached from in
    // place, and the places formatted again on the way (no other source differs), so the
    // sources back at that version after an undo are compared at those places alone.
    std::uint64_t sourcesStepFrom = 0;
    std::vector<std::uint32_t> sourcesStepAt;

    Memo<domain::Track, TrackTexts> tracks;
    Memo<domain::Send, LineText> sends;
    Memo<domain::AudioAsset, LineText> assets;
    Memo<domain::AudioRegion, ClipTexts> regions;
    Memo<domain::MidiClip, ClipTexts> midiClips;
    Memo<domain::AutomationLane, LineText> automation;
    Memo<domain::ProcessorInstance, ProcessorTexts> processors;
    Memo<domain::Macro, LineText> macros;

    // The groups written straight from the state: clock and tempo, then song metadata.
    Text clock;
    Text metadata;

    // The body of the latest encode, in writing order. The texts its pieces point to are
    // valid until the next encode; a segment kept beyond that is good only for comparing.
    Body body;
    // For each segment of `body`, the list version it was laid out from (0: none, or texts
    // in scratch): a segment whose list comes again with that version is kept as it is,
    // without walking the list.
    std::vector<std::uint64_t> segmentVersions;

    // The texts of entities that share an id with one written before them in the latest
    // encode (no valid state has any): pieces may point here until the next encode.
    struct Scratch {
        std::deque<TrackTexts> tracks;
        std::deque<LineText> lines;
        std::deque<ClipTexts> clips;
        std::deque<ProcessorTexts> processors;
        std::deque<std::string> sources;
    };
    Scratch scratch;
    std::uint64_t pass = 0;       // counts the encodes made through this cache
    std::uint64_t generation = 0; // the last generation drawn
};

} // namespace quorl::adapters
