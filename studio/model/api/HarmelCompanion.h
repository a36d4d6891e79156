#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "studio/model/api/HarmelReading.h"

namespace quorl::studio {

class APIClient;
class APIServer;

// The companion of one Harmel note effect: an in-process API client, confined to the device's
// track, that feeds the device the notes of the song (every other track, or the tracks the user
// chose) whenever the project changes, and turns the device's text answers into edits made
// through the API's own methods (so the dispatcher's access and scope checks and the commit
// wrapper apply, and History names the device). The device only analyses what it is told.
// Main thread only; made and dropped by `DeviceCompanions::sync`.
class HarmelCompanion final : public std::enable_shared_from_this<HarmelCompanion> {
public:
    // One note as the device reads and writes it.
    struct Note {
        double start = 0.0; // quarter notes from the song's start
        double end = 0.0;   // quarter notes
        int pitch = 0;
        int velocity = 0;
        double tempo = 120.0; // beats per minute in force at the note's start
        friend bool operator==(const Note&, const Note&) = default;
    };

    // The project's tempo as the state projection gives it: the opening tempo and the changes
    // ("tempoChanges" entries with both "tick" and "bpm"), by ascending tick.
    struct TempoLookup {
        double base = 120.0;
        std::vector<std::pair<std::int64_t, double>> changes;
        explicit TempoLookup(const nlohmann::json& state);
        // The tempo of the last change at or before `tick`, else the base.
        double at(std::int64_t tick) const;
    };

    // The parts `generate` can write, in the order the editor lists them.
    enum class Part { roots, pads, arpeggio };
    static constexpr std::array<Part, 3> parts{Part::roots, Part::pads, Part::arpeggio};
    // "roots", "pads", "arpeggio": sent to the device and used in "No … in those chords".
    static std::string_view text(Part part);
    // "Roots", "Pads", "Arpeggio": shown, and used in the history label.
    static std::string title(Part part);
    // The part whose text is exactly `text`.
    static std::optional<Part> part(std::string_view text);

    // Sends one text message to a device and returns its reply ("" when no such device).
    using Messenger = std::function<std::string(const std::string& deviceID, const std::string& message)>;

    // Makes the companion, connects its client to the server and schedules its first read.
    // `messenger` is shared with the container, so a replaced messenger reaches every companion.
    static std::shared_ptr<HarmelCompanion> make(std::string deviceID, std::string trackID, APIServer& server,
                                                 std::shared_ptr<Messenger> messenger);
    HarmelCompanion(const HarmelCompanion&) = delete;
    HarmelCompanion& operator=(const HarmelCompanion&) = delete;

    const std::string deviceID;
    const std::string trackID;
    // Present from creation until the companion is dropped.
    std::shared_ptr<APIClient> client;
    // True while a read is posted and has not started yet.
    bool readPending = false;
    // The device's last answer to the notes it was fed (the key and how many chords it read).
    std::string summary;

    // The tracks the device follows; none when it follows every other track (or the server is
    // gone).
    std::optional<std::set<std::string>> sources() const;
    // Makes the device follow these tracks (none, or an empty set: every other track), records
    // the choice as an undoable step of the device's state, and reads again.
    void follow(const std::optional<std::set<std::string>>& tracks);
    // Conforms the notes on the device's track to the read harmony and bypasses the device, as
    // one history step. The reason when it could not, none on success.
    std::optional<std::string> print();
    // Writes a new MIDI clip of the part over the whole bars the read chords cover, as one
    // history step. The reason when it could not, none on success.
    std::optional<std::string> generate(Part part);
    // Feeds the device the notes it follows. Fails silently (the summary keeps its old text).
    void read();
    // The device's current chord reading.
    HarmelReading reading() const;
    // The chord reading object of "chords.get" and the "chords" event.
    nlohmann::json readingObject() const;
    // Takes the client off the server (when both are still there) and forgets it.
    void drop();

    // Collecting and exchanging notes, over dictionaries of the state projection.
    // The notes of every MIDI clip on the tracks the device hears, in track, clip and note order.
    static std::vector<Note> notes(const nlohmann::json& state, const std::string& excluding,
                                   const std::optional<std::set<std::string>>& following);
    // The clip's notes inside its window, in song time, with their note ids.
    static std::vector<std::pair<std::string, Note>> clipNotes(const nlohmann::json& clip, const TempoLookup& tempo);
    // "start end pitch velocity tempo" items joined by ";", the same text in every locale.
    static std::string format(const std::vector<Note>& notes);
    // The notes of a note list text; unreadable items are dropped.
    static std::vector<Note> parse(std::string_view text);
    // A number in a device message: the shortest text that reads back the same, with ".0"
    // after a whole value ("4.0", "1.5", "16.0").
    static std::string number(double value);
    // Quarter notes in one bar of the state's "meter" (4 unless it holds two numbers and a
    // positive note value).
    static double barLength(const nlohmann::json& state);
    // A "sources" reply as a following set: none for "all" or an empty reply.
    static std::optional<std::set<std::string>> followed(std::string_view reply);

private:
    HarmelCompanion(std::string deviceID, std::string trackID, APIServer& server, std::shared_ptr<Messenger> messenger);
    void scheduleRead();
    std::string message(const std::string& text) const;
    // The state projection through the companion's own client, when it can be read.
    std::optional<nlohmann::json> state();

    QPointer<APIServer> server_;
    std::shared_ptr<Messenger> messenger_;
};

} // namespace quorl::studio
