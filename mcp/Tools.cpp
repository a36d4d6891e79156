/*
 * Describes the tools and runs them against the studio. A call enters at toolResult, which hands
 * it to run; run picks the branch by tool name, sends one request through the Connection and trims
 * or reshapes the answer. The text function then encodes that answer, and toolResult checks its
 * length against the limit before wrapping it. Problems travel as a thrown Failure from wherever
 * they arise up to toolResult, which turns them into an error result. Nothing is kept between
 * calls, and the helpers read members leniently, so a missing or oddly typed member in an answer
 * mostly becomes a default.
 */
#include "mcp/Tools.h"

#include "mcp/Connection.h"
#include "mcp/Failure.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace quorl::mcp {

using nlohmann::json;

// The "required" key is left out when no argument is required, instead of being sent as an empty
// list. Only readOnlyHint differs between tools; the other two hints are false for each.
json tool(const std::string& name, const std::string& description, const json& properties, const json& required,
          bool readOnly) {
    json schema = {{"type", "object"}, {"properties", properties}};
    if (!required.empty()) schema["required"] = required;
    return {{"name", name},
            {"description", description},
            {"inputSchema", schema},
            {"annotations", {{"readOnlyHint", readOnly}, {"destructiveHint", false}, {"openWorldHint", false}}}};
}

// The names here must match the branches in run. The main loop builds its set of accepted names
// from this table, so a branch without an entry here cannot be reached from there, and an entry
// without a branch ends in the "Unknown tool" failure.
json toolTable() {
    const json none = json::array();
    json table = json::array();
    table.push_back(tool("quorl_overview",
                         "A compact view of the open project: tempo, meter, document, and each track's id, name, kind, "
                         "mute/solo, volume, output, devices and how many clips and notes it has. Start here.",
                         json::object(), none, true));
    table.push_back(tool(
        "quorl_state",
        "The project as state.get gives it: every track with its clips, devices, sends and automation, the sources, "
        "tempo and meter. Notes are left out (each clip says how many it has) unless notes is true. Pass trackId for "
        "one track, or clipId for one clip with all its notes and controller lanes.",
        {{"trackId", {{"type", "string"}, {"description", "Only this track (an id from quorl_overview)"}}},
         {"clipId",
          {{"type", "string"}, {"description", "Only this MIDI clip, with every note (an id from a track's clips)"}}},
         {"notes", {{"type", "boolean"}, {"description", "Include every MIDI note (large: prefer clipId)"}}}},
        none, true));
    table.push_back(tool("quorl_describe",
                         "Every live API method: name, access (read or control), what it touches (track or project) "
                         "and its parameters. Use it to find the method for a change, then quorl_call.",
                         {{"filter",
                           {{"type", "string"},
                            {"description", "Only methods whose name contains this (\"midi.\", \"device\")"}}}},
                         none, true));
    table.push_back(tool("quorl_call",
                         "Call any live API method (see quorl_describe) with its parameters. Changes are one undo step "
                         "each; pass a label for History.",
                         {{"method", {{"type", "string"}}},
                          {"params", {{"type", "object"}, {"description", "The method's parameters"}}}},
                         json::array({"method"}), false));
    table.push_back(tool("quorl_batch",
                         "Run several API calls as one undo step, in order, all or nothing: if one fails, the earlier "
                         "ones are undone and the error names the failing call.",
                         {{"calls",
                           {{"type", "array"},
                            {"items",
                             {{"type", "object"},
                              {"properties", {{"method", {{"type", "string"}}}, {"params", {{"type", "object"}}}}},
                              {"required", json::array({"method"})}}}}},
                          {"label", {{"type", "string"}, {"description", "The step's name in History"}}}},
                         json::array({"calls"}), false));
    table.push_back(tool("quorl_search_library",
                         "Search the user's sound library (names and folders): audio files and sampler presets, with "
                         "category, tempo and key hints read from names, and duration and channels from headers.",
                         {{"query", {{"type", "string"}}},
                          {"category", {{"type", "string"}}},
                          {"kind", {{"type", "string"}, {"enum", json::array({"audio", "preset"})}}},
                          {"limit", {{"type", "integer"}}}},
                         none, true));
    table.push_back(tool("quorl_history",
                         "The latest steps in the project's branching history (label, who made it, when), newest last, "
                         "with checkpoints. history.undo and history.checkout through quorl_call move through it.",
                         {{"last", {{"type", "integer"}, {"description", "How many steps (default 20)"}}}}, none,
                         true));
    return table;
}

namespace {

// Leaves index and method empty, since those belong to a failing call inside a batch.
Failure toolFailure(int64_t code, const std::string& kind, const std::string& message) {
    return Failure{code, message, kind, std::nullopt, std::nullopt};
}

// The member when it is a non-empty string.
std::optional<std::string> givenText(const json& arguments, const char* key) {
    const auto found = arguments.find(key);
    // An empty string counts as not given, so quorl_state with clipId "" goes on to look at
    // trackId.
    if (found == arguments.end() || !found->is_string() || found->get_ref<const std::string&>().empty())
        return std::nullopt;
    return found->get<std::string>();
}

// A list whose entries are all objects, else none.
const json* objectList(const json& value, const char* key) {
    // The pointer returned points into value, so it is valid only while value lives and is not
    // changed.
    if (!value.is_object()) return nullptr;
    const auto found = value.find(key);
    if (found == value.end() || !found->is_array()) return nullptr;
    // One entry that is not an object rejects the whole list, which lets callers use find on each
    // entry without checking its type.
    for (const json& entry : *found)
        if (!entry.is_object()) return nullptr;
    return &*found;
}

// The fallback stands in only for a missing key. A member that is present is copied as it is, even
// when it is null or of another type than the fallback.
json memberOr(const json& object, const char* key, json fallback) {
    const auto found = object.find(key);
    return found != object.end() ? *found : fallback;
}

// A missing member and one that is not an array both count as 0.
size_t countOf(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_array() ? found->size() : 0;
}

// How many of the last steps quorl_history keeps: the integer part of a number, at least 1.
size_t lastCount(const json& arguments, size_t available) {
    const auto found = arguments.find("last");
    // Without a usable number the default is 20 steps, or all of them when there are fewer.
    if (found == arguments.end() || !found->is_number()) return std::min<size_t>(20, available);
    // A double takes unsigned, negative and fractional input alike, so the range checks below are
    // written once.
    double wanted = 0;
    if (found->is_number_unsigned()) wanted = static_cast<double>(found->get<uint64_t>());
    else if (found->is_number_integer()) wanted = static_cast<double>(found->get<int64_t>());
    else wanted = std::trunc(found->get<double>());
    if (!(wanted >= 1)) wanted = 1; // also a NaN, should one ever arrive
    // Comparing before the cast keeps a huge number from being converted to size_t out of range.
    // With 50 steps available, 2.9 gives 2, -3 gives 1 and 1e300 gives 50; with none available the
    // result is 0, because 1 >= 0 holds.
    return wanted >= static_cast<double>(available) ? available : static_cast<size_t>(wanted);
}

// Reduces one track to what identifies it plus totals over its clips. A devices or clips list that
// objectList rejects counts as empty.
json compactTrack(const json& track) {
    json devices = json::array();
    if (const json* list = objectList(track, "devices")) {
        for (const json& device : *list) {
            json kept = json::object();
            // Only keys the device has are copied, so an absent one stays absent here, while the
            // track's own members get defaults.
            for (const char* key : {"id", "name", "kind", "plugin", "bypassed"})
                if (const auto found = device.find(key); found != device.end()) kept[key] = *found;
            devices.push_back(std::move(kept));
        }
    }
    int64_t audioClips = 0, midiClips = 0, notes = 0;
    if (const json* clips = objectList(track, "clips")) {
        for (const json& clip : *clips) {
            if (const auto kind = clip.find("kind"); kind != clip.end() && kind->is_string()) {
                if (*kind == "audio") ++audioClips;
                else if (*kind == "midi") ++midiClips;
            }
            // A numeric noteCount wins over the length of a notes array, because the overview asks
            // for the state without notes and the array may then be missing or empty.
            const auto count = clip.find("noteCount");
            if (count != clip.end() && count->is_number()) {
                if (count->is_number_float()) {
                    const double d = count->get<double>();
                    // Converting a double outside the int64_t range is undefined behaviour, so
                    // NaN, infinities and magnitudes from 9.0e18 up add nothing. A count of 12.7
                    // adds 12.
                    if (std::isfinite(d) && std::fabs(d) < 9.0e18) notes += static_cast<int64_t>(d);
                } else if (count->is_number_unsigned()) {
                    // The cap makes the value fit int64_t; an unsigned count above INT64_MAX would
                    // otherwise turn negative.
                    notes += static_cast<int64_t>(std::min<uint64_t>(count->get<uint64_t>(), INT64_MAX / 2));
                } else {
                    notes += count->get<int64_t>();
                }
            } else if (const auto list = clip.find("notes"); list != clip.end() && list->is_array()) {
                notes += static_cast<int64_t>(list->size());
            }
        }
    }
    return {{"id", memberOr(track, "id", "")},
            {"name", memberOr(track, "name", "")},
            {"kind", memberOr(track, "kind", "")},
            {"muted", memberOr(track, "muted", false)},
            {"soloed", memberOr(track, "soloed", false)},
            {"gainDb", memberOr(track, "gainDb", 0)},
            {"output", memberOr(track, "output", nullptr)},
            {"devices", std::move(devices)},
            {"audioClips", audioClips},
            {"midiClips", midiClips},
            {"notes", notes}};
}

} // namespace

// Each member has a fallback, so the shape stays the same whatever is missing: an empty object
// gives tempo 120, meter [4, 4], no tracks and 0 sources. Tempo changes and sources are reported
// as counts, not as lists.
json overview(const json& state) {
    json tracks = json::array();
    if (const json* list = objectList(state, "tracks"))
        for (const json& track : *list) tracks.push_back(compactTrack(track));
    json gain = 0;
    if (const auto master = state.find("master"); master != state.end() && master->is_object())
        gain = memberOr(*master, "gainDb", 0);
    return {{"document", memberOr(state, "document", nullptr)},
            {"revision", memberOr(state, "revision", 0)},
            {"tempo", memberOr(state, "tempo", 120)},
            {"tempoChanges", countOf(state, "tempoChanges")},
            {"meter", memberOr(state, "meter", json::array({4, 4}))},
            {"sampleRate", memberOr(state, "sampleRate", 48000)},
            {"ticksPerQuarter", memberOr(state, "ticksPerQuarter", 960)},
            {"master", {{"gainDb", gain}}},
            {"tracks", std::move(tracks)},
            {"sources", countOf(state, "sources")}};
}

// Expects arguments to be an object, which the main loop ensures by replacing anything else with
// an empty one. A Failure thrown by the connection passes through unchanged.
json run(const std::string& name, const json& arguments, Connection& quorl) {
    if (name == "quorl_overview") {
        // Notes, takes and automation are switched off because the overview uses none of them;
        // note totals come from each clip's noteCount.
        const json state = quorl.call("state.get", {{"notes", "none"}, {"takes", false}, {"automation", false}});
        return overview(state.is_object() ? state : json::object());
    }
    if (name == "quorl_state") {
        // A clipId takes precedence: trackId and notes are then ignored, and the whole state is
        // never fetched.
        if (const auto clip = givenText(arguments, "clipId")) return quorl.call("midi.notes", {{"clipId", *clip}});
        const auto notes = arguments.find("notes");
        // Only the boolean true asks for notes; the string "true" or the number 1 does not.
        const bool all = notes != arguments.end() && notes->is_boolean() && notes->get<bool>();
        json state = quorl.call("state.get", {{"notes", all ? "all" : "none"}});
        // The request is the same with or without a trackId. The track is picked out of the full
        // answer here, and its entry is returned whole.
        if (const auto track = givenText(arguments, "trackId")) {
            if (const json* tracks = objectList(state, "tracks")) {
                for (const json& entry : *tracks) {
                    const auto id = entry.find("id");
                    if (id != entry.end() && id->is_string() && *id == *track) return entry;
                }
            }
            // Also reached when the answer has no usable track list, not only when no id matches.
            throw toolFailure(-32004, "notFound", "Unknown track " + *track);
        }
        return state.is_object() ? state : json::object();
    }
    if (name == "quorl_describe") {
        const auto given = arguments.find("filter");
        const std::string filter = given != arguments.end() && given->is_string() ? given->get<std::string>() : "";
        const json methods = quorl.call("describe", json::object());
        // The filter loop calls find on each entry, so an answer that isn't a list of objects is
        // given back as an empty list.
        if (!methods.is_array() || !std::all_of(methods.begin(), methods.end(), [](const json& m) { return m.is_object(); }))
            return json::array();
        if (filter.empty()) return methods;
        json kept = json::array();
        for (const json& entry : methods) {
            const auto method = entry.find("method");
            // A plain, case-sensitive substring match anywhere in the name; entries without a text
            // "method" are left out.
            if (method != entry.end() && method->is_string() &&
                method->get_ref<const std::string&>().find(filter) != std::string::npos)
                kept.push_back(entry);
        }
        return kept;
    }
    if (name == "quorl_call") {
        const auto method = givenText(arguments, "method");
        if (!method) throw toolFailure(-32602, "invalidParams", "method is required");
        json params = json::object();
        // Missing params become an empty object, but params present with another type, null
        // included, are refused before anything is sent.
        if (const auto given = arguments.find("params"); given != arguments.end()) {
            if (!given->is_object()) throw toolFailure(-32602, "invalidParams", "params must be an object");
            params = *given;
        }
        return quorl.call(*method, params);
    }
    if (name == "quorl_batch") {
        // The calls are passed on in whatever form they came, and a missing list is sent as an
        // empty one.
        json params = {{"calls", memberOr(arguments, "calls", json::array())}};
        if (const auto label = givenText(arguments, "label")) params["label"] = *label;
        return quorl.call("batch", params);
    }
    if (name == "quorl_search_library") {
        json params = json::object();
        // Only these four keys are forwarded, with their values unchecked; other arguments are
        // ignored.
        for (const char* key : {"query", "category", "kind", "limit"})
            if (const auto found = arguments.find(key); found != arguments.end()) params[key] = *found;
        return quorl.call("library.search", params);
    }
    if (name == "quorl_history") {
        json history = quorl.call("history.get", json::object());
        if (!history.is_object()) history = json::object();
        json commits = memberOr(history, "commits", json::array());
        if (!commits.is_array()) commits = json::array();
        // Taken before the cut, so "count" tells how many steps were received even when fewer are
        // returned.
        const size_t count = commits.size();
        const size_t keep = lastCount(arguments, count);
        // lastCount never returns more than count, which keeps the start iterator inside the
        // array. With 50 commits and keep 20, this copies entries 30 to 49 in their existing
        // order.
        json last(commits.end() - static_cast<std::ptrdiff_t>(keep), commits.end());
        if (keep == 0) last = json::array();
        return {{"head", memberOr(history, "head", "")},
                {"count", count},
                {"commits", std::move(last)},
                {"checkpoints", memberOr(history, "checkpoints", json::array())}};
    }
    // The main loop refuses names outside toolTable before queuing a call, so from there only a
    // listed name without a branch above gets here.
    throw toolFailure(-32602, "invalidParams", "Unknown tool " + name);
}

std::string text(const json& value) {
    try {
        if (value.is_array() || value.is_object()) return value.dump(-1, ' ', false, json::error_handler_t::replace);
        // Keeps the text an object or an array in each case: 3 becomes {"value":3} and null
        // becomes {"value":null}.
        return json{{"value", value}}.dump(-1, ' ', false, json::error_handler_t::replace);
    } catch (const json::exception&) {
        return "null";
    }
}

json toolResult(const std::string& name, const json& arguments, Connection& quorl, int64_t limit) {
    // A failed tool is still an ordinary result with isError set, not a JSON-RPC error, so the
    // assistant can read the message and react to it.
    const auto result = [](std::string body, bool isError) {
        return json{{"content", json::array({{{"type", "text"}, {"text", std::move(body)}}})}, {"isError", isError}};
    };
    std::string body;
    try {
        // Failure does not derive from std::exception, so it needs its own handler below to keep
        // its code, kind, index and method.
        body = text(run(name, arguments, quorl));
    } catch (const Failure& failure) {
        return result(text(failure.json()), true);
    } catch (const std::exception& fault) {
        // Not expected from any tool; it still reaches the assistant as a tool result.
        return result(text(toolFailure(-32010, "failed", fault.what()).json()), true);
    }
    // The size is in bytes of the encoded text, not characters, and a body exactly at the limit
    // passes. Error texts return without this check. With a limit of 80000, a body of 81234 bytes
    // is refused as 81 KB against 80 KB, since both divisions round down.
    const auto size = static_cast<int64_t>(body.size());
    if (size <= limit) return result(std::move(body), false);
    const Failure tooLarge = toolFailure(
        -32602, "invalidParams",
        "That answer is " + std::to_string(size / 1000) +
            " KB, more than an assistant can take in at once (the limit is " + std::to_string(limit / 1000) +
            " KB). Ask for less: quorl_overview first, quorl_state with a trackId (notes left out), "
            "quorl_state with a clipId for one clip's notes, quorl_describe with a filter.");
    return result(text(tooLarge.json()), true);
}

} // namespace quorl::mcp
