/*
 * Carries notes between the project and one device that speaks only text. In one direction, a
 * state event on the companion's own client posts a read, which takes the state projection, keeps
 * the tracks the device follows, flattens their clips into a note list and sends it. In the other,
 * printing and generating parse the device's reply, turn quarter notes back into ticks at 960 to
 * the quarter and write them through the server's methods. The server pointer and the client are
 * shared by all these paths, and either can vanish during a call, so they are tested again after
 * calls that may refresh the session.
 */
#include "studio/model/api/HarmelCompanion.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <limits>
#include <system_error>
#include <variant>

#include "studio/model/api/APIClient.h"
#include "studio/model/api/APIMethods.h"
#include "studio/model/api/APIServer.h"
#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"

namespace quorl::studio {

namespace harmel_companion {

using json = nlohmann::json;

const std::string disconnected = "Harmel isn't connected";

// A number of the projection whatever its JSON kind; Booleans and other values are not numbers.
std::optional<double> numberAt(const json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    const double value = found->get<double>();
    // A JSON value built in the process can hold infinity or NaN; both count as missing here, so
    // later arithmetic starts from finite numbers.
    return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

// A whole number of the projection, truncated when it is written with a fraction; `fallback`
// when missing or not a number.
std::int64_t wholeAt(const json& object, const char* key, std::int64_t fallback = 0) {
    if (!object.is_object()) return fallback;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return fallback;
    // Unsigned values must be tested first, because `is_number_integer` is true for them too and
    // reading one above the signed maximum as signed would wrap to a negative tick.
    if (found->is_number_unsigned())
        return static_cast<std::int64_t>(std::min<std::uint64_t>(found->get<std::uint64_t>(),
                                                                 std::numeric_limits<std::int64_t>::max()));
    if (found->is_number_integer()) return found->get<std::int64_t>();
    const double value = std::trunc(found->get<double>());
    if (!std::isfinite(value)) return fallback;
    // Held inside the range before the cast, which is undefined outside it.
    return static_cast<std::int64_t>(std::clamp(value, -9.2e18, 9.2e18));
}

// The pointer refers into `object`, so it is good only while that JSON value lives and is not
// changed.
const json* listAt(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found != object.end() && found->is_array() ? &*found : nullptr;
}

// An empty optional equals no string, so callers can compare the result directly: an entry without
// a "kind" simply fails a test such as `== "midi"`.
std::optional<std::string> textAt(const json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// A whole tick, halves away from zero, held far inside the 64-bit range so a wild reply from
// the device becomes a value the note writer refuses rather than an undefined cast.
std::int64_t rounded(double tick) {
    const double value = std::round(tick);
    // NaN has to leave here, since every comparison with it is false and `clamp` would hand it on
    // to the cast. Infinity becomes 0 as well, not the limit.
    if (!std::isfinite(value)) return 0;
    // With both ends of a note held within 4.0e18, their difference is at most 8.0e18, which still
    // fits a signed 64-bit length.
    return static_cast<std::int64_t>(std::clamp(value, -4.0e18, 4.0e18));
}

std::optional<double> decimal(std::string_view text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "1.5x" is refused. `from_chars` also accepts "inf" and
    // "nan", which is why the finite test is needed.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Accepts plain integers only: "64.0" stops at the point and gives none, and so does a value
// outside the range of `int`.
std::optional<int> whole(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The error message of a failed call, or none.
std::optional<std::string> failure(const APIMethods::Outcome& outcome) {
    if (const auto* error = std::get_if<APIError>(&outcome)) return error->message;
    return std::nullopt;
}

} // namespace harmel_companion

using namespace harmel_companion;

// ---------------------------------------------------------------- parts

std::string_view HarmelCompanion::text(Part part) {
    switch (part) {
    case Part::roots: return "roots";
    case Part::pads: return "pads";
    case Part::arpeggio: return "arpeggio";
    }
    // Reached only by a value outside the enumeration, which is treated as roots.
    return "roots";
}

std::string HarmelCompanion::title(Part part) {
    switch (part) {
    case Part::roots: return localized("Roots");
    case Part::pads: return localized("Pads");
    case Part::arpeggio: return localized("Arpeggio");
    }
    return localized("Roots");
}

// The match is exact and case-sensitive, so the shown title "Roots" is not accepted where "roots"
// is.
std::optional<HarmelCompanion::Part> HarmelCompanion::part(std::string_view value) {
    for (const Part each : parts)
        if (text(each) == value) return each;
    return std::nullopt;
}

// ---------------------------------------------------------------- notes

HarmelCompanion::TempoLookup::TempoLookup(const json& state) {
    base = numberAt(state, "tempo").value_or(120.0);
    if (const json* list = listAt(state, "tempoChanges"))
        for (const json& change : *list) {
            const auto bpm = numberAt(change, "bpm");
            // The tick is checked here because `wholeAt` would turn a missing one into 0 and the
            // change would then override the opening tempo. A `bpm` that was found also proves the
            // entry is an object, so `at` cannot throw.
            if (!bpm || !change.contains("tick") || !change.at("tick").is_number()) continue;
            changes.emplace_back(wholeAt(change, "tick"), *bpm);
        }
    // The sort is stable so that changes on the same tick keep their listed order; the lookup then
    // uses the last one listed.
    std::stable_sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

double HarmelCompanion::TempoLookup::at(std::int64_t tick) const {
    // Finds the first change strictly after the tick, so the one before it is in force. With base
    // 120 and changes 90 at 960 and 140 at 1920, tick 959 gives 120, tick 960 gives 90 and tick
    // 2000 gives 140.
    const auto after = std::upper_bound(changes.begin(), changes.end(), tick,
                                        [](std::int64_t t, const auto& change) { return t < change.first; });
    return after == changes.begin() ? base : std::prev(after)->second;
}

namespace harmel_companion {

// Calls `take(note entry, note)` for each note inside the clip's window, in song time.
template <typename Take>
void eachClipNote(const json& clip, const HarmelCompanion::TempoLookup& tempo, Take&& take) {
    const std::int64_t clipStart = wholeAt(clip, "startTicks");
    const std::int64_t offset = wholeAt(clip, "offsetTicks");
    const std::int64_t clipLength = wholeAt(clip, "lengthTicks");
    const json* notes = listAt(clip, "notes");
    if (notes == nullptr) return;
    for (const json& note : *notes) {
        const std::int64_t start = wholeAt(note, "start");
        const std::int64_t length = wholeAt(note, "length");
        // A note that begins before the window is left out even if it would ring into it, and so
        // is one whose length is missing or below one tick.
        if (!(offset <= start && start - offset < clipLength && length >= 1)) continue;
        const std::int64_t from = clipStart + (start - offset);
        // The note is cut at the clip's end. With a clip at 3840, offset 960 and length 1920, a
        // note at 1920 lasting 1920 runs from 4800 to 5760 instead of 6720, which is 5.0 to 6.0 in
        // quarter notes.
        const std::int64_t to = std::min(from + length, clipStart + clipLength);
        HarmelCompanion::Note made;
        made.start = static_cast<double>(from) / 960.0;
        made.end = static_cast<double>(to) / 960.0;
        // The device keeps only pitches 0…127; anything else just has to survive the cast.
        made.pitch = static_cast<int>(std::clamp<std::int64_t>(wholeAt(note, "pitch"), INT32_MIN, INT32_MAX));
        made.velocity = static_cast<int>(std::clamp<std::int64_t>(wholeAt(note, "velocity"), INT32_MIN, INT32_MAX));
        made.tempo = tempo.at(from);
        take(note, made);
    }
}

} // namespace harmel_companion

std::vector<std::pair<std::string, HarmelCompanion::Note>> HarmelCompanion::clipNotes(const json& clip,
                                                                                    const TempoLookup& tempo) {
    std::vector<std::pair<std::string, Note>> out;
    // A note without an id is kept with an empty one, so the pairs still match the notes one for
    // one.
    eachClipNote(clip, tempo,
                 [&](const json& note, const Note& made) { out.emplace_back(textAt(note, "id").value_or(""), made); });
    return out;
}

std::vector<HarmelCompanion::Note> HarmelCompanion::notes(const json& state, const std::string& excluding,
                                                          const std::optional<std::set<std::string>>& following) {
    std::vector<Note> out;
    const TempoLookup tempo(state);
    const json* tracks = listAt(state, "tracks");
    if (tracks == nullptr) return out;
    for (const json& track : *tracks) {
        const std::optional<std::string> id = textAt(track, "id");
        // The device's own track is ruled out before the chosen set is looked at, so the device
        // never hears itself, even when its track is among those chosen.
        if (!id || *id == excluding || textAt(track, "kind") != "track") continue;
        if (following) {
            if (!following->contains(*id)) continue;
        } else if (const json* devices = listAt(track, "devices")) {
            // A drum kit is heard only when chosen: its notes name drums, not harmony.
            const bool kit = std::any_of(devices->begin(), devices->end(), [](const json& device) {
                const auto found = device.is_object() ? device.find("kit") : device.end();
                // Only a sampler whose "kit" is the Boolean true counts as a kit; a number or a
                // text there does not.
                return textAt(device, "kind") == "sampler" && found != device.end() && found->is_boolean() &&
                       found->get<bool>();
            });
            if (kit) continue;
        }
        const json* clips = listAt(track, "clips");
        if (clips == nullptr) continue;
        for (const json& clip : *clips) {
            if (textAt(clip, "kind") != "midi") continue;
            // The ids are not needed here, so they are never copied.
            eachClipNote(clip, tempo, [&](const json&, const Note& made) { out.push_back(made); });
        }
    }
    return out;
}

std::string HarmelCompanion::format(const std::vector<Note>& notes) {
    // std::to_chars never looks at the locale; written straight into the text, since a reading
    // formats every note the device follows.
    std::string text;
    text.reserve(notes.size() * 40);
    // The largest finite double takes 309 digits, a sign, a point and six decimals in fixed form,
    // 317 characters in all, so it fits.
    std::array<char, 400> buffer{};
    const auto fixed = [&](double value, int digits) {
        const auto [end, error] =
            std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, digits);
        if (error == std::errc()) text.append(buffer.data(), end);
        else text += '0'; // beyond ±1e300: no note is there
    };
    const auto whole = [&](int value) {
        const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
        text.append(buffer.data(), end);
    };
    for (const Note& note : notes) {
        if (!text.empty()) text += ';';
        // Six decimals are enough to recover the tick: the rounding error is at most 0.0000005 of
        // a quarter note, about 0.0005 of a tick. A note reads, for example, "4.000000 5.000000 60
        // 100 120.000".
        fixed(note.start, 6);
        text += ' ';
        fixed(note.end, 6);
        text += ' ';
        whole(note.pitch);
        text += ' ';
        whole(note.velocity);
        text += ' ';
        fixed(note.tempo, 3);
    }
    return text;
}

std::vector<HarmelCompanion::Note> HarmelCompanion::parse(std::string_view text) {
    std::vector<Note> out;
    if (text.empty()) return out;
    for (;;) {
        // Items are independent, so a bad one costs only itself: "0 1 60 100;bad;1 2 64 90 96"
        // gives two notes, the first at the default tempo of 120 and the second at 96.
        const std::size_t cut = text.find(';');
        const std::string_view item = text.substr(0, cut);
        std::vector<std::string_view> fields;
        for (std::size_t at = 0; at < item.size();) {
            while (at < item.size() && item[at] == ' ') ++at;
            const std::size_t end = std::min(item.find(' ', at), item.size());
            // Trailing spaces leave `at` at the end of the item with nothing behind it; this test
            // keeps them from adding an empty field.
            if (end > at) fields.push_back(item.substr(at, end - at));
            at = end;
        }
        // Start, end, pitch and velocity must all be readable, while an absent or unreadable tempo
        // only falls back to 120. Whether the end lies after the start is not checked here; the
        // code that writes notes holds the length to at least one tick.
        if (fields.size() >= 4) {
            const auto start = decimal(fields[0]), end = decimal(fields[1]);
            const auto pitch = whole(fields[2]), velocity = whole(fields[3]);
            if (start && end && pitch && velocity) {
                const double tempo = fields.size() >= 5 ? decimal(fields[4]).value_or(120.0) : 120.0;
                out.push_back({*start, *end, *pitch, *velocity, tempo});
            }
        }
        // The loop has to stop here: `npos + 1` wraps to 0, so nothing would be removed and the
        // last item would be read again for ever.
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 1);
    }
    return out;
}

std::string HarmelCompanion::number(double value) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string text(buffer.data(), result.ptr);
    // Any other character means a point or an exponent is already there. 4 becomes "4.0", but
    // 100000 comes out as "1e+05", the shorter form, and is left as it is.
    if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
    return text;
}

double HarmelCompanion::barLength(const json& state) {
    std::vector<double> meter;
    if (const json* list = listAt(state, "meter")) {
        // Entries that are not finite numbers are skipped before the count is taken, so only the
        // numbers decide whether there are two.
        for (const json& entry : *list)
            if (entry.is_number() && std::isfinite(entry.get<double>())) meter.push_back(entry.get<double>());
    } else {
        meter = {4.0, 4.0};
    }
    if (meter.size() == 2 && meter[1] > 0.0) {
        // The second number is the note value of a beat: 6/8 gives 6 * 4 / 8 = 3.0 quarter notes
        // and 7/8 gives 3.5.
        const double bar = meter[0] * 4.0 / meter[1];
        if (std::isfinite(bar)) return bar;
    }
    return 4.0;
}

std::optional<std::set<std::string>> HarmelCompanion::followed(std::string_view reply) {
    if (reply.empty() || reply == "all") return std::nullopt;
    std::set<std::string> ids;
    for (;;) {
        const std::size_t cut = reply.find(',');
        // Empty pieces are skipped, so "t1,,t2" names two tracks. A reply of commas alone gives an
        // empty set, which `notes` takes as no track at all, unlike none, which means every other
        // track.
        if (const std::string_view piece = reply.substr(0, cut); !piece.empty()) ids.emplace(piece);
        if (cut == std::string_view::npos) break;
        reply.remove_prefix(cut + 1);
    }
    return ids;
}

// ---------------------------------------------------------------- life

HarmelCompanion::HarmelCompanion(std::string deviceID, std::string trackID, APIServer& server,
                                 std::shared_ptr<Messenger> messenger)
    : deviceID(std::move(deviceID)), trackID(std::move(trackID)), server_(&server), messenger_(std::move(messenger)) {}

std::shared_ptr<HarmelCompanion> HarmelCompanion::make(std::string deviceID, std::string trackID, APIServer& server,
                                                       std::shared_ptr<Messenger> messenger) {
    // The constructor is private, which `std::make_shared` cannot reach, so the object is created
    // with `new` and wrapped at once.
    std::shared_ptr<HarmelCompanion> companion(
        new HarmelCompanion(std::move(deviceID), std::move(trackID), server, std::move(messenger)));
    auto made = std::make_shared<APIClient>(-1, server);
    // The companion owns the client and the client owns its sink, so a strong pointer in the sink
    // would close a cycle and neither would ever be freed.
    const std::weak_ptr<HarmelCompanion> weak = companion;
    // Only the state topic matters: any change of the project may change what the device hears.
    made->sink = [weak](const std::string& topic, const json&) {
        if (topic != "state") return;
        if (auto self = weak.lock()) self->scheduleRead();
    };
    // Name, access, scope and topics are all filled in before `connect`, so the server never holds
    // a half-configured client.
    made->name = "Harmel";
    made->deviceID = companion->deviceID;
    made->access = APIClient::Access::control;
    made->scope = APIClient::Scope::track(companion->trackID);
    made->topics = {"state"};
    server.connect(made);
    companion->client = std::move(made);
    // The device needs its notes without waiting for a change. If connecting has already led to a
    // pending read, this call does nothing.
    companion->scheduleRead();
    return companion;
}

void HarmelCompanion::drop() {
    // The member is emptied before the client is closed and removed, because a leaving client can
    // refresh the session; code that comes back here meanwhile finds no client, and a second drop
    // returns early.
    std::shared_ptr<APIClient> leaving = std::move(client);
    client.reset();
    if (!leaving) return;
    leaving->close();
    if (server_) server_->remove(leaving);
}

void HarmelCompanion::scheduleRead() {
    // Many changes before the posted read runs collapse into that one read, which takes the state
    // as it is by then.
    if (readPending || !server_) return;
    readPending = true;
    const std::weak_ptr<HarmelCompanion> weak = weak_from_this();
    server_->session.timers().post([weak] {
        const auto self = weak.lock();
        if (!self) return;
        // Cleared before reading, so a change that arrives during the read posts another one and
        // is not lost.
        self->readPending = false;
        self->read();
    });
}

std::string HarmelCompanion::message(const std::string& text) const {
    // An empty reply serves as the failure value: `parse` makes no notes of it and `followed`
    // makes it every other track.
    if (!server_) return {};
    // The shared function is looked up on each message, which lets a replacement take effect at
    // once; while it is empty, the engine's own messages are used.
    if (messenger_ && *messenger_) return (*messenger_)(deviceID, text);
    return server_->session.engine().stockMessage(deviceID, text);
}

std::optional<json> HarmelCompanion::state() {
    // This copy keeps the client alive through the call, even if something in it drops the
    // companion and resets the member.
    const std::shared_ptr<APIClient> caller = client;
    if (!server_ || !caller) return std::nullopt;
    APIMethods::Outcome outcome = server_->methods().call("state.get", json::object(), *caller);
    json* result = std::get_if<json>(&outcome);
    if (result == nullptr || !result->is_object()) return std::nullopt;
    // Moved out of the outcome to spare a copy of the whole projection.
    return std::move(*result);
}

// ---------------------------------------------------------------- reading and following

void HarmelCompanion::read() {
    // Held for the call: a refresh inside it may drop this companion from its container.
    const auto self = shared_from_this();
    if (!server_ || !client) return;
    const std::optional<json> projected = state();
    if (!projected) return;
    // The device is asked for its sources on every read, as the choice lives in the device and is
    // not cached here.
    const std::vector<Note> heard = notes(*projected, trackID, followed(message("sources")));
    // The bar length comes first, then the list, as in "notes 4.0|0.000000 1.000000 60 100
    // 120.000". An empty list is sent too, so the device learns that there is nothing left to
    // hear.
    summary = message("notes " + number(barLength(*projected)) + "|" + format(heard));
}

std::optional<std::set<std::string>> HarmelCompanion::sources() const {
    if (!server_) return std::nullopt;
    return followed(message("sources"));
}

void HarmelCompanion::follow(const std::optional<std::set<std::string>>& tracks) {
    // Recording the choice below may refresh the session and drop this companion, so it is held
    // until the end.
    const auto self = shared_from_this();
    if (!server_) return;
    std::string ids;
    // A std::set is already in ascending text order ("t10" before "t2").
    if (tracks)
        for (const std::string& id : *tracks) {
            if (!ids.empty()) ids += ',';
            ids += id;
        }
    (void)message("sources " + ids);
    // The device keeps its choice in its state, so recording it makes the change undoable.
    server_->session.devices().commitPluginState(deviceID);
    // `read` tests the server and client itself, so it does nothing if the companion was dropped
    // while the choice was recorded.
    read();
}

HarmelReading HarmelCompanion::reading() const { return HarmelReading(message("chords")); }

json HarmelCompanion::readingObject() const {
    // The device is asked once, so the chords, their names, the key and the generation all belong
    // to the same answer.
    const HarmelReading read = reading();
    json chords = json::array();
    for (const HarmelReading::Chord& chord : read.chords)
        chords.push_back({{"start", chord.start},
                          {"end", chord.end},
                          {"root", chord.root},
                          {"quality", chord.quality},
                          {"name", read.name(chord)}});
    return {{"deviceId", deviceID},
            {"trackId", trackID},
            {"generation", read.generation},
            {"key", {{"tonic", read.tonic}, {"minor", read.minor}, {"name", read.keyName()}}},
            {"chords", std::move(chords)}};
}

// ---------------------------------------------------------------- printing and generating

std::optional<std::string> HarmelCompanion::print() {
    const auto self = shared_from_this();
    if (!server_) return disconnected;
    const std::string gone = "Its track is gone";
    const std::optional<json> projected = state();
    if (!projected) return gone;
    const json* tracks = listAt(*projected, "tracks");
    const json* own = nullptr;
    if (tracks != nullptr)
        for (const json& track : *tracks)
            if (textAt(track, "id") == trackID) {
                own = &track;
                break;
            }
    if (own == nullptr) return gone;

    const TempoLookup tempo(*projected);
    json calls = json::array();
    if (const json* clips = listAt(*own, "clips"))
        for (const json& clip : *clips) {
            const std::optional<std::string> clipID = textAt(clip, "id");
            if (textAt(clip, "kind") != "midi" || !clipID) continue;
            const auto read = clipNotes(clip, tempo);
            // A clip with no note inside its window gets no call and stays as it is.
            if (read.empty()) continue;
            std::vector<Note> sent;
            json removed = json::array();
            sent.reserve(read.size());
            for (const auto& [noteID, note] : read) {
                sent.push_back(note);
                // Only the notes that were sent are listed for removal, so notes of the clip
                // outside its window stay untouched.
                removed.push_back(noteID);
            }
            const std::vector<Note> conformed = parse(message("conform|" + format(sent)));
            // Clip-source ticks: the song position less where the source's tick 0 sits.
            const double shift =
                static_cast<double>(wholeAt(clip, "startTicks")) - static_cast<double>(wholeAt(clip, "offsetTicks"));
            json written = json::array();
            for (const Note& note : conformed) {
                // Undoes the conversion of `eachClipNote`: for a clip at 3840 with offset 960 the
                // shift is 2880, so a note at 5.0 quarter notes, song tick 4800, goes back to
                // source tick 1920.
                const std::int64_t start = rounded(note.start * 960.0 - shift);
                // Both ends are rounded, not the duration, so two notes that meet at one position
                // still meet on the same tick. A note whose ends round together is given one tick.
                const std::int64_t end = rounded(note.end * 960.0 - shift);
                written.push_back({{"pitch", note.pitch},
                                   {"velocity", note.velocity},
                                   {"start", start},
                                   {"length", std::max<std::int64_t>(1, end - start)}});
            }
            calls.push_back({{"method", "midi.writeNotes"},
                             {"params", {{"clipId", *clipID}, {"notes", std::move(written)}, {"remove", std::move(removed)}}}});
        }
    // Tested before the bypass call is added, since the list could not be empty after it.
    if (calls.empty()) return "Its track has no notes to print";
    // The written notes already carry the device's result, so the bypass belongs to the same
    // batch; otherwise the device would work on them a second time.
    calls.push_back({{"method", "device.set"}, {"params", {{"id", deviceID}, {"bypassed", true}}}});

    const std::shared_ptr<APIClient> caller = client;
    // Checked again because the state call and the device messages above ran in between.
    if (!server_ || !caller) return disconnected;
    return failure(server_->methods().call("batch", {{"label", "Harmel: Print"}, {"calls", std::move(calls)}}, *caller));
}

std::optional<std::string> HarmelCompanion::generate(Part part) {
    const auto self = shared_from_this();
    if (!server_) return disconnected;
    const HarmelReading read = reading();
    // The first chord's start and the last chord's end are read below, so an empty list has to
    // leave here.
    if (read.chords.empty()) return "Nothing to follow yet: no chords read";
    const double first = read.chords.front().start;
    const double last = read.chords.back().end;
    const MusicalClock& clock = server_->session.state().clock;
    // The denominator is held to at least 1 to avoid dividing by zero; 3/4 gives 3.0.
    const double bar = clock.numerator() * 4.0 / std::max(clock.denominator(), 1);
    // Written as a negated comparison so that NaN is refused too, along with zero and negative
    // lengths, before the divisions below.
    if (!(bar > 0.0) || !std::isfinite(bar)) return "No " + std::string(text(part)) + " in those chords";
    // The span is widened to whole bars: with bars of 3.0, chords from 4.0 to 10.5 give 3.0 to
    // 12.0.
    const double start = bar * std::floor(first / bar);
    const double end = bar * std::ceil(last / bar);
    const std::vector<Note> made =
        parse(message("generate " + std::string(text(part)) + " " + number(start) + " " + number(end)));
    // The device answers before the session batch is opened, so a reply without notes returns
    // before a clip is made.
    if (made.empty()) return "No " + std::string(text(part)) + " in those chords";

    std::optional<std::string> outcome;
    Session& session = server_->session;
    session.batch("Harmel: Generate " + title(part), [&] {
        const std::shared_ptr<APIClient> caller = client;
        if (!server_ || !caller) {
            outcome = disconnected;
            return;
        }
        // Both were checked finite when read; truncated like any whole tick the client sends.
        const json clipParams{{"trackId", trackID},
                              {"startTicks", static_cast<std::int64_t>(std::clamp(start * 960.0, -4.0e18, 4.0e18))},
                              {"lengthTicks",
                               static_cast<std::int64_t>(std::clamp((end - start) * 960.0, -4.0e18, 4.0e18))}};
        APIMethods::Outcome created = server_->methods().call("midi.createClip", clipParams, *caller);
        const json* result = std::get_if<json>(&created);
        // The id is copied out of the result for the write below; a successful call that returns
        // no text id is treated as a failure.
        const std::optional<std::string> clipID = result != nullptr ? textAt(*result, "id") : std::nullopt;
        if (!clipID) {
            outcome = "The clip couldn't be made";
            return;
        }
        json written = json::array();
        for (const Note& note : made) {
            // Positions are relative to the new clip: with a clip starting at 3.0, a note at 4.5
            // is written at tick 1440.
            const std::int64_t from = rounded((note.start - start) * 960.0);
            const std::int64_t to = rounded((note.end - start) * 960.0);
            written.push_back({{"pitch", note.pitch},
                               {"velocity", note.velocity},
                               {"start", from},
                               {"length", std::max<std::int64_t>(1, to - from)}});
        }
        // Tests the member and not `caller`: making the clip can refresh the session and drop this
        // companion, while the local copy would still look connected.
        if (!server_ || !client) {
            outcome = disconnected;
            return;
        }
        outcome = failure(
            server_->methods().call("midi.writeNotes", {{"clipId", *clipID}, {"notes", std::move(written)}}, *caller));
    });
    return outcome;
}

} // namespace quorl::studio
