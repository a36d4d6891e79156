#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "studio/model/api/APIClient.h"
#include "studio/model/api/APIError.h"
#include "studio/model/api/methods/Companions.h"
#include "studio/model/project/ProjectState.h"

namespace quorl::studio {

class APIServer;
struct SamplerPatch;

// The method table and the dispatcher every API call goes through: socket lines, remote
// channels, calls inside a batch and in-process companions alike. A call runs only after its
// checks pass, in a fixed order (method, identification and grant, parameter names, track
// scope, the caller's own history group), so a refused call has changed nothing. Main thread.
class APIMethods {
public:
    // The least a call may change, for a control method.
    struct Touch {
        enum class Kind { tracks, nothing, project };
        Kind kind = Kind::project;
        // For `tracks`: the ids of the tracks the params reach, or none when the call cannot
        // be confined to known tracks.
        std::function<std::optional<std::vector<std::string>>(const nlohmann::json& params)> rule;

        static Touch tracks(std::function<std::optional<std::vector<std::string>>(const nlohmann::json&)> rule) {
            return {Kind::tracks, std::move(rule)};
        }
        static Touch nothing() { return {Kind::nothing, {}}; }
        static Touch project() { return {Kind::project, {}}; }
    };

    // An operation: the params object and the caller to a JSON value; it fails by throwing
    // an `APIError`.
    using Handler = std::function<nlohmann::json(const nlohmann::json& params, APIClient& client)>;

    struct Method {
        std::string name;
        APIClient::Access access = APIClient::Access::read;
        std::string summary;
        std::string params;                // the params shape shown to clients, e.g. "{id, pan?}"
        std::optional<Touch> touches;      // control methods only
        std::optional<std::set<std::string>> keys; // accepted names; none only for "hello"
        Handler handler;
    };

    using Outcome = std::variant<nlohmann::json, APIError>;

    explicit APIMethods(APIServer& server) : server_(&server) {}

    // Adds or replaces a row, deriving its accepted names from its params text ("hello"
    // takes any names).
    void add(Method method);

    // Runs one call through the checks and the operation. Never throws.
    Outcome call(const std::string& method, const nlohmann::json& params, APIClient& client);

    // The names a params text accepts at its outermost level.
    static std::set<std::string> parameterKeys(const std::string& params);
    // Levenshtein distance in user-perceived characters, compared by canonical equivalence.
    static int distance(const std::string& a, const std::string& b);
    // "Unknown parameter “x” for method (did you mean “y”?); it takes a, b".
    static std::string unknownParameter(const std::string& name, const std::string& method,
                                        const std::set<std::string>& allowed);
    // Methods the owner of an open history group may not call.
    static const std::set<std::string>& outsideGroups();

    // ---------------------------------------------------------------- commits and groups
    // A change method's body: the method's result, or it throws an `APIError`.
    using Body = std::function<nlohmann::json()>;
    // Runs `body` as the client's change: every commit it makes takes the client's origin and
    // the call's "label"; the first refusal the session meets fails the call; an object result
    // gets the history position after the change as "revision" and "head".
    nlohmann::json mutate(APIClient& client, const nlohmann::json& params, const Body& body);
    // Commits what a leaving client was previewing live, as the user letting go of the control.
    void commitOpenGestures(APIClient& client);
    // Methods a batch refuses to run.
    static const std::set<std::string>& nonBatchable();
    // The operations of "batch", "group.begin", "group.end" and "group.cancel".
    nlohmann::json runBatch(const nlohmann::json& params, APIClient& client);
    nlohmann::json beginGroup(const nlohmann::json& params, APIClient& client);
    nlohmann::json endGroup(const nlohmann::json& params, APIClient& client);
    nlohmann::json cancelGroup(const nlohmann::json& params, APIClient& client);
    // Fills the table with every method of the API and its operation.
    void registerAll();
    // What a control method may change, by name; none for names outside the table's control
    // methods.
    std::optional<Touch> footprint(const std::string& name) const;

    // Track rules. The owners of the placed clips named under `key` (a text or a list of
    // texts), once per clip; take-lane clips and unknown ids add nothing.
    std::vector<std::string> clipTracks(const nlohmann::json& params, const std::string& key) const;
    // The track of the device named under `key`, or an empty list.
    std::vector<std::string> deviceTrack(const nlohmann::json& params, const std::string& key) const;
    // The text under `key` as a list of one, or an empty list when it holds no text.
    static std::vector<std::string> trackParameter(const nlohmann::json& params, const std::string& key);
    // Typed readers of one parameter. Booleans are never numbers and no number is a Boolean;
    // optional readers take null as absent. Each refuses with `invalidParams`.
    static std::string string(const nlohmann::json& params, const std::string& key);
    static std::optional<std::string> optionalString(const nlohmann::json& params, const std::string& key);
    static double number(const nlohmann::json& params, const std::string& key);
    // The JSON number itself, so whole values stay exact (integer, unsigned or double kind).
    static std::optional<nlohmann::json> optionalNSNumber(const nlohmann::json& params, const std::string& key);
    static std::optional<bool> optionalBool(const nlohmann::json& params, const std::string& key);
    static std::vector<std::string> strings(const nlohmann::json& params, const std::string& key);
    // How a number from a client becomes whole: "halves away from zero" is `std::round`.
    enum class Rounding { halfAwayFromZero, towardZero };
    // The one way a JSON number becomes a whole number: the JSON number (never a Boolean),
    // refused when it is not finite ("“key” must be a number") or when the rounded value does
    // not fit a signed 64-bit integer ("“key” is out of range"), both before any cast.
    static std::int64_t wholeNumber(const nlohmann::json& value, std::string_view key, Rounding rounding);
    // A whole number under `key` in [low, high], truncated toward zero; "“key” is out of
    // range" outside it.
    static std::int64_t integer(const nlohmann::json& value, const std::string& key, std::int64_t low,
                                std::int64_t high);
    // Lookups in the open project, by exact id.
    Track track(const std::string& id) const;
    AudioClip audioClip(const std::string& id) const;
    MidiClip midiClip(const std::string& id) const;
    std::vector<std::string> clips(const std::vector<std::string>& ids) const;
    Processor sampler(const nlohmann::json& params) const;
    // A device whose plug-in runs now, for the device methods: unknown ids, built-in devices
    // and plug-ins not loaded are refused with their own errors.
    Processor loadedPlugin(const std::string& id) const;
    // The "targets" value of a macro call (absent is null: none), read and checked whole.
    std::vector<Macro::Target> macroTargets(const nlohmann::json& targets) const;
    // "subscribe": replaces the client's topics, rate and full-state choice.
    nlohmann::json subscribe(const nlohmann::json& params, APIClient& client);
    // One reading per harmony device companion, in a fixed order.
    nlohmann::json chordReadings() const;
    // A sampler patch sent in part: defaults fill what the client left out, then the patch's
    // JSON reader decodes it; at most 16 zones.
    static SamplerPatch decodePatch(const nlohmann::json& value);
    // A timeline position in sample frames from `samples` (frames), "bar" or "seconds".
    std::int64_t position(const nlohmann::json& params, const std::string& samples) const;
    // The furthest position a client may give, in frames either side of zero.
    static constexpr std::int64_t positionLimit = std::int64_t{1} << 62;
    // A quantise step in ticks from "gridTicks" or "grid".
    static std::int64_t gridStep(const nlohmann::json& params);
    // "strength", 1 when absent.
    static double strength(const nlohmann::json& params);
    // The remembered answer for an app client named `name`, else the person's answer to the
    // prompt `asker` waits for (then remembered, a refusal included). An asker that left
    // before the answer gets none, and nothing is remembered.
    APIClient::Access approve(const std::string& name, APIClient::Access wanted, APIClient& asker);
    // The person's answer for a plug-in (then remembered under its identifier); denied, and
    // nothing remembered, when `asker` left before the answer.
    PluginGrants::Grant approvePlugin(const std::string& plugin, const std::string& name, const std::string& track,
                                      APIClient& asker);

    // A client's data kept in the project, by client name: an empty object when it has none
    // or its stored text is not a JSON object.
    nlohmann::json clientData(const std::string& of) const;
    // The most bytes one client's data takes as compact JSON.
    static constexpr std::size_t clientDataLimit = 4'194'304;

    std::map<std::string, Method> table;

private:
    // "describe", "state.get", "midi.notes", the client data and the reads of the live surroundings.
    void registerProjectionMethods();
    nlohmann::json setClientData(const nlohmann::json& params, APIClient& client);
    const ProjectState* state() const;
    // "hello" and "device.self".
    void registerIdentity();
    // The track list and freeze methods, and the MIDI clip and note methods.
    void registerTrackMethods();
    void registerMidiMethods();
    // Automation and macros; tempo, meter and documents; the transport; history moves.
    void registerAutomationMethods();
    void registerDocumentMethods();
    void registerTransportMethods();
    void registerHistoryMethods();
    // The clip placement methods, which register the clip edit methods too.
    void registerClipMethods();
    void registerClipEditMethods();
    // Plug-in listing and device placement: add, move, set, bypass and remove devices.
    void registerDeviceMethods();
    void registerPluginMethods();
    // The mixer values, which register the routing methods too.
    void registerMixerMethods();
    void registerAudioClipMethods();
    // The song's tags and export, note audition, clip peaks, uploads and chord readings.
    void registerSongMethods();
    // The sampler's patch and zones; the sound library's search and audition, and sources.
    void registerSamplerMethods();
    void registerLibraryMethods();
    nlohmann::json hello(const nlohmann::json& params, APIClient& client);
    nlohmann::json appHello(const nlohmann::json& params, APIClient& client);
    nlohmann::json pluginHello(const nlohmann::json& params, APIClient& client);
    nlohmann::json remoteHello(const nlohmann::json& params, APIClient& client);
    nlohmann::json deviceSelf(APIClient& client);
    APIServer* server_; // the owner; this object lives as long as it
};

} // namespace quorl::studio
