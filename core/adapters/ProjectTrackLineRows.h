#pragma once

// The fields of the project text's "track" line, in their text order: the one list the line's
// writer and reader (ProjectTrackLine.h) and the format's version (ProjectFile.h) are made from.
// Kept free of includes, so the format's version can be worked out wherever it is read.

/*
 * One row per field after the kind word: X(member of the model's track, format version the
 * field first appeared in, how the reader takes it). The writer writes every field, each by
 * its member's type (an id, a text, a number, a flag); the reader takes a line that ends
 * where a format version's fields end, and a field the text leaves out is read as a fresh
 * track holds it. How the reader takes a field:
 *   key    the track's id;
 *   added  given to the command that adds the track;
 *   set    set after adding by the track edit that names its member (QUORL_TRACK_EDITS).
 * A line read again over the track it made sets each changed field again by the edit that
 * names its member; a change to a field no edit names is read with the whole text.
 *
 * A new field goes at the end and never moves, and it makes the format newer: give its row the
 * version after the newest one written (the same one for all the fields a release adds). The
 * writer's version, `ProjectFile::kCurrentVersion`, follows the newest row, so the new text
 * says it is newer by itself; the track lines of each older version keep their field counts
 * and read the new field as a fresh track holds it; every other record reads in the new
 * version as before; and a build that knows only the older format refuses the new text as
 * newer, not as malformed.
 */
#define QUORL_TRACK_LINE(X) \
    X(id, 1, key)           \
    X(name, 1, added)       \
    X(gainDB, 1, set)       \
    X(muted, 1, set)        \
    X(kind, 5, added)       \
    X(pan, 6, set)          \
    X(soloed, 6, set)

namespace quorl::adapters::track_line {

// The format version of the line's newest field.
constexpr unsigned newestField() {
#define QUORL_TRACK_LINE_SINCE_OF(member, since, how) since,
    constexpr unsigned since[] = {QUORL_TRACK_LINE(QUORL_TRACK_LINE_SINCE_OF)};
#undef QUORL_TRACK_LINE_SINCE_OF
    unsigned newest = 0;
    for (const unsigned version : since) newest = version > newest ? version : newest;
    return newest;
}

} // namespace quorl::adapters::track_line
