#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/foundation/ValueChunks.h"

namespace quorl::studio {

class Session;
struct Processor;
struct PluginParameter;
struct Macro;
struct Send;
struct Track;
struct Clip;
struct MidiClip;
struct MidiNote;
struct ProjectState;

// Turns the open project into the JSON objects API clients read. It keeps nothing of its own:
// every call reads the session, its plug-in host and its engine as they are now. Main thread.
class APIProjection {
public:
    // How a MIDI clip shows its notes: every note and controller lane, a compact drawing
    // outline of the notes in its window, or the count alone.
    enum class Notes { all, outline, none };
    // "all", "outline" or "none"; none for any other text.
    static std::optional<Notes> notesFromRaw(std::string_view text) noexcept;

    struct Options {
        Notes notes = Notes::all;
        bool takes = true;      // each track's take lanes
        bool automation = true; // each track's automation lanes (the master's are always listed)
    };

    explicit APIProjection(Session& session) : session_(&session) {}

    // The whole project, every key from one reading of the session's state.
    nlohmann::json state(const Options& options) const;
    // One track of the current state; its clips and takes show notes as the options say.
    nlohmann::json track(const Track& track, const Options& options) const;
    // A placed clip or a take of the current state.
    nlohmann::json clip(const Clip& clip, Notes notes) const;

    // The document's live surroundings rather than its content.
    nlohmann::json transport() const;
    nlohmann::json meters() const;
    nlohmann::json history() const;
    nlohmann::json selection() const;
    nlohmann::json exportStatus() const;
    // The song's tags, custom fields, pictures and what an export writes in their absence.
    nlohmann::json metadata() const;

    // The note outline of a MIDI clip: at most 256 of the notes overlapping its window, five
    // bytes each (start and length scaled to the window as 16-bit values, then the pitch),
    // as standard base64 with padding.
    static std::string outline(const foundation::ValueChunks<MidiNote>& notes, std::int64_t offsetTicks,
                               std::int64_t lengthTicks);
    // A linear level in decibels, never below -144 (0 or below is -144 at once).
    static double decibels(double level) noexcept;

    // A sampler, a plug-in (built-in devices included) or a trim device, chosen in that order.
    nlohmann::json device(const Processor& processor) const;
    // Addresses travel as decimal text so clients with double-only numbers keep every bit.
    static nlohmann::json parameter(const PluginParameter& parameter);
    static nlohmann::json macro(const Macro& macro, Session& session);
    nlohmann::json send(const Send& send) const;

    // Bytes of standard base64 text; none when any character is outside the alphabet (line
    // breaks included) or the padding is wrong.
    static std::optional<std::size_t> base64Length(std::string_view text);

private:
    // Placed MIDI clips per source id, for "linked"; built once per state object.
    struct SourceUse;
    nlohmann::json trackObject(const ProjectState& state, const Track& track, const Options& options,
                               const SourceUse& uses) const;
    nlohmann::json clipObject(const ProjectState& state, const Clip& clip, Notes notes, const SourceUse& uses) const;

    Session* session_;
};

} // namespace quorl::studio
