// The song's time grid and the document as a whole: the opening tempo, the tempo changes, the
// meter, and opening, starting, closing and saving projects. The three grid methods are one
// step each through the commit wrapper; the document methods make no step and refuse rather
// than throw away work the user has not saved.

#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "studio/model/api/APIServer.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace api_documents {

using json = nlohmann::json;
using Kind = APIError::Kind;
using Rounding = APIMethods::Rounding;

std::string noticeOr(const Session& session, const std::string& fallback) {
    const auto& notice = session.notice();
    return notice && !notice->text.empty() ? notice->text : fallback;
}

json setTempo(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const double bpm = APIMethods::number(params, "bpm");
    if (!(bpm > 0)) refuse(Kind::invalidParams, "bpm must be more than 0");
    return methods.mutate(client, params, [&] {
        // The session rounds to hundredths and holds the tempo to 20-400.
        session.transport().setTempo(bpm);
        return json{{"tempo", session.state().clock.tempo()}};
    });
}

json setTempoChanges(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const auto found = params.find("changes");
    const bool objects = found != params.end() && found->is_array() &&
                         std::all_of(found->begin(), found->end(), [](const json& c) { return c.is_object(); });
    if (!objects) refuse(Kind::invalidParams, "\u201Cchanges\u201D must be an array");
    std::vector<TempoChange> changes;
    changes.reserve(found->size());
    for (const json& element : *found) {
        TempoChange change;
        APIMethods::number(element, "tick"); // present, a number and finite, else its own message
        change.tick = APIMethods::wholeNumber(element.at("tick"), "tick", Rounding::halfAwayFromZero);
        change.tempo = APIMethods::number(element, "bpm");
        // A ramp that is not a Boolean counts as a step rather than failing the list.
        const auto ramp = element.find("ramp");
        change.ramp = ramp != element.end() && ramp->is_boolean() && ramp->get<bool>();
        changes.push_back(change);
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    return methods.mutate(client, params, [&] {
        // The engine refuses ranges and order; its message fails the call.
        session.transport().setTempoChanges(changes, "Tempo Changes");
        return json{{"tempoChanges", session.state().clock.tempoChanges().size()}};
    });
}

// A meter number as the engine takes it: whole, and held to what fits its field, so a huge
// value reaches the engine's own refusal instead of wrapping into a valid one.
int meterNumber(const json& params, const std::string& key) {
    APIMethods::number(params, key);
    const std::int64_t whole = APIMethods::wholeNumber(params.at(key), key, Rounding::halfAwayFromZero);
    return static_cast<int>(std::clamp<std::int64_t>(whole, 0, 65535));
}

json setMeter(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const int numerator = meterNumber(params, "numerator");
    const int denominator = meterNumber(params, "denominator");
    return methods.mutate(client, params, [&] {
        session.transport().setMeter(numerator, denominator);
        const MusicalClock& clock = session.state().clock;
        return json{{"meter", {clock.numerator(), clock.denominator()}}};
    });
}

void refuseUnsaved(const Session& session, const char* message) {
    if (session.isDirty()) refuse(Kind::conflict, message);
}

constexpr const char* unsavedAsk = "The open project has unsaved changes; ask the user to save it first";

json open(Session& session, const json& params) {
    const std::string path = APIMethods::string(params, "path");
    std::error_code error;
    const std::filesystem::path given(path);
    if (!std::filesystem::exists(given, error)) refuse(Kind::notFound, "No project at that path");
    refuseUnsaved(session, unsavedAsk);
    const std::string url = std::filesystem::absolute(given, error).lexically_normal().string();
    session.openNow(url);
    const auto& now = session.documentURL();
    if (now && std::filesystem::path(*now).lexically_normal() == std::filesystem::path(url))
        return json{{"path", path}};
    refuse(Kind::failed, noticeOr(session, "The project couldn't be opened"));
}

// Asks about a recording's unsaved take through the server, so no other call runs while the
// person answers; then swaps in an empty project. False when the person cancelled.
bool discardAndStartEmpty(APIServer& server, const std::string& action) {
    Session& session = server.session;
    bool confirmed = false;
    server.holdingCalls([&] { confirmed = session.confirmDiscardingChanges(action); });
    if (!confirmed) return false;
    auto made = Engine::init(session.timers());
    if (!made) refuse(Kind::failed, "A new project couldn't be made: " + made.error().message);
    session.replaceEngine(std::move(made).value(), std::nullopt);
    return true;
}

json newProject(APIServer& server) {
    refuseUnsaved(server.session, unsavedAsk);
    discardAndStartEmpty(server, "start a new project");
    return json{{"tracks", server.session.state().tracks.notes().size()}};
}

json close(APIServer& server) {
    refuseUnsaved(server.session, "The open project has unsaved changes; save it first (project.save)");
    const std::optional<std::string> path = server.session.documentURL();
    if (!discardAndStartEmpty(server, "close it")) refuse(Kind::failed, "The project wasn't closed");
    return json{{"closed", path ? json(*path) : json(nullptr)}};
}

// Why a save failed: the warning the session posted for it ("Couldn't save: " and the cause),
// or, when it posted none (the person cancelled the save panel), the bare fact.
std::string saveFailure(const Session& session, const std::optional<Notice>& before) {
    const auto& now = session.notice();
    const bool posted = now && (!before || now->id != before->id) && now->tone == Notice::Tone::warning;
    return posted && !now->text.empty() ? now->text : "Save failed";
}

// Whether `target` is the package the open document lives in.
bool isOwnPackage(const Session& session, const std::filesystem::path& target) {
    const auto& url = session.documentURL();
    if (!url) return false;
    std::error_code error;
    return std::filesystem::equivalent(target, *url, error);
}

json save(APIServer& server, const json& params) {
    Session& session = server.session;
    const std::string path = APIMethods::optionalString(params, "path").value_or("");
    if (!path.empty()) {
        const std::filesystem::path target(path);
        if (target.extension() != ".quorl") refuse(Kind::invalidParams, "path must end in .quorl");
        // Saving replaces what is at the path; only the open document's own package may be
        // replaced without the user choosing to.
        std::error_code error;
        const bool taken = std::filesystem::exists(std::filesystem::symlink_status(target, error));
        if (taken && !isOwnPackage(session, target))
            refuse(Kind::conflict, "Something is already saved there; choose another path");
        const std::string url = std::filesystem::absolute(target, error).lexically_normal().string();
        const std::optional<Notice> before = session.notice();
        bool confirmed = true;
        if (taken) server.holdingCalls([&] { confirmed = session.confirmReplacingIncomplete(); });
        if (!confirmed) refuse(Kind::failed, "Save cancelled");
        if (!session.write(url)) refuse(Kind::failed, saveFailure(session, before));
    } else {
        if (!session.documentURL())
            refuse(Kind::conflict, "The project hasn't been saved yet; pass a path or ask the user to save it once");
        // An older single-file project asks for a place with the save panel.
        const std::optional<Notice> before = session.notice();
        bool saved = false;
        server.holdingCalls([&] { saved = session.save(); });
        if (!saved) refuse(Kind::failed, saveFailure(session, before));
    }
    return json{{"path", session.documentURL().value_or("")}};
}

} // namespace api_documents

void APIMethods::registerDocumentMethods() {
    using json = nlohmann::json;
    using Operation = json (*)(APIMethods&, Session&, const json&, APIClient&);
    const std::pair<const char*, Operation> commits[]{
        {"project.setTempo", api_documents::setTempo},
        {"project.setTempoChanges", api_documents::setTempoChanges},
        {"project.setMeter", api_documents::setMeter},
    };
    for (const auto& [name, operation] : commits)
        table.at(name).handler = [this, operation = operation](const json& params, APIClient& client) {
            return operation(*this, server_->session, params, client);
        };
    // These make no step, so a label names nothing; a malformed one is still refused.
    auto document = [this](json (*operation)(APIServer&, const json&)) {
        return [this, operation](const json& params, APIClient&) {
            APIMethods::optionalString(params, "label");
            return operation(*server_, params);
        };
    };
    table.at("project.open").handler =
        document([](APIServer& server, const json& params) { return api_documents::open(server.session, params); });
    table.at("project.new").handler = document([](APIServer& server, const json&) { return api_documents::newProject(server); });
    table.at("project.close").handler = document([](APIServer& server, const json&) { return api_documents::close(server); });
    table.at("project.save").handler =
        document([](APIServer& server, const json& params) { return api_documents::save(server, params); });
}

} // namespace quorl::studio
