#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "studio/model/api/APIMethods.h"
#include "studio/model/api/APIServer.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace apicommits {

using Kind = APIError::Kind;

// The optional text "label": absent and null mean none, any other non-text refuses the call.
std::optional<std::string> label(const nlohmann::json& params) {
    if (!params.is_object()) return std::nullopt;
    const auto found = params.find("label");
    if (found == params.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) refuse(Kind::invalidParams, "\u201Clabel\u201D must be a string");
    return found->get<std::string>();
}

// Sets the history position after a change on an object result.
nlohmann::json positioned(nlohmann::json result, const Session& session) {
    result["revision"] = session.state().revision;
    result["head"] = session.historyHead();
    return result;
}

bool starts(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

} // namespace apicommits

const std::set<std::string>& APIMethods::nonBatchable() {
    // "project.close" would discard the batch's edits (they look saved until the batch ends)
    // and end the batch on the next document; a group's engine batch opened inside a batch
    // would nest, so the batch could no longer be taken back.
    static const std::set<std::string> names{"batch",          "hello",          "subscribe",     "history.undo",
                                             "history.redo",   "history.checkout", "history.goToCheckpoint",
                                             "project.open",   "project.save",   "project.new",   "project.close",
                                             "group.begin",    "group.end",      "group.cancel"};
    return names;
}

nlohmann::json APIMethods::mutate(APIClient& client, const nlohmann::json& params, const Body& body) {
    using namespace apicommits;
    const std::optional<std::string> named = label(params);
    if (server_ == nullptr) refuse(Kind::failed, "The project is not open");
    Session& session = server_->session;

    std::optional<nlohmann::json> result;
    std::optional<APIError> failure;
    // The call's own context and sink: a call made while this one runs keeps its label and
    // refusals to itself, and puts this context back when it ends.
    EditErrors errors;
    const EditContext context = client.edit(named, &errors);
    {
        // Anything else thrown becomes the dispatcher's own "couldn't be completed"; the
        // scope still puts the context back.
        Session::EditScope scope(session, &context);
        try {
            result = body();
        } catch (const APIError& error) {
            failure = error;
        }
    }
    const std::optional<std::string> stored = errors.take();

    if (failure) {
        if (failure->kind == Kind::failed && stored) refuse(Kind::failed, *stored);
        throw *failure;
    }
    if (stored) refuse(Kind::failed, *stored);
    if (result->is_object()) return positioned(std::move(*result), session);
    return std::move(*result);
}

void APIMethods::commitOpenGestures(APIClient& client) {
    if (server_ == nullptr) return;
    Session& session = server_->session;
    const auto gestures = std::exchange(client.openGestures, {});
    // The client is gone, so the values commit as the user's own release of each control.
    Session::EditScope scope(session, nullptr);
    for (const auto& [key, value] : gestures) {
        RemoteGesture& box = session.remoteGestureBox(key);
        if (box.value()) box.setValue(std::nullopt);
        // The values came from a client: a stale box must never commit a non-number.
        if (!std::isfinite(value)) continue;
        if (key == "master") {
            session.tracks().setMasterGain(std::clamp(value, -144.0, 24.0));
        } else if (apicommits::starts(key, "gain:")) {
            session.tracks().setGain(key.substr(5), std::clamp(value, -144.0, 24.0));
        } else if (apicommits::starts(key, "pan:")) {
            session.tracks().setPan(key.substr(4), std::clamp(value, -1.0, 1.0));
        } else if (apicommits::starts(key, "macro:")) {
            session.setMacroValue(key.substr(6), std::clamp(value, 0.0, 1.0));
        }
    }
}

nlohmann::json APIMethods::runBatch(const nlohmann::json& params, APIClient& client) {
    using namespace apicommits;
    const auto calls = params.is_object() ? params.find("calls") : params.end();
    const bool wellFormed = params.is_object() && calls != params.end() && calls->is_array() && !calls->empty() &&
                            std::all_of(calls->begin(), calls->end(), [](const nlohmann::json& c) { return c.is_object(); });
    if (!wellFormed) refuse(Kind::invalidParams, "calls must be a non-empty array of {method, params}");
    if (calls->size() > 512) refuse(Kind::invalidParams, "At most 512 calls per batch");
    if (server_ == nullptr) refuse(Kind::failed, "The project is not open");
    Session& session = server_->session;
    if (session.ownsGroup(client.edit()))
        refuse(Kind::conflict, "This client's group is open: its calls are already one step, so make them directly");
    const std::string named = label(params).value_or("");

    nlohmann::json results = nlohmann::json::array();
    std::optional<std::pair<std::size_t, APIError>> failure;
    std::optional<std::string> failedMethod;
    const bool recorded = session.batch(named, [&] {
        for (std::size_t index = 0; index < calls->size(); ++index) {
            const nlohmann::json& each = (*calls)[index];
            const auto method = each.find("method");
            failedMethod.reset();
            if (method != each.end() && method->is_string()) failedMethod = method->get<std::string>();
            auto fail = [&](APIError error) { failure.emplace(index, std::move(error)); };
            if (method == each.end()) {
                fail({Kind::invalidParams, "Each call needs a method", {}, {}});
                return;
            }
            if (!failedMethod || !table.contains(*failedMethod)) {
                fail({Kind::unknownMethod, "Unknown method", {}, {}});
                return;
            }
            if (nonBatchable().contains(*failedMethod)) {
                fail({Kind::invalidParams, *failedMethod + " can't be part of a batch", {}, {}});
                return;
            }
            nlohmann::json callParams = nlohmann::json::object();
            if (const auto given = each.find("params"); given != each.end() && !given->is_null()) {
                if (!given->is_object()) {
                    fail({Kind::invalidParams, "params must be an object", {}, {}});
                    return;
                }
                callParams = *given;
            }
            Outcome outcome = call(*failedMethod, callParams, client);
            if (auto* error = std::get_if<APIError>(&outcome)) {
                fail(std::move(*error));
                return;
            }
            results.push_back(std::move(std::get<nlohmann::json>(outcome)));
        }
    });

    if (failure) {
        // The batch is one step, so one undo takes all of it back; redo can still reach it.
        if (recorded) session.undo();
        auto& [index, error] = *failure;
        throw APIError{error.kind, "Call " + std::to_string(index) + " failed: " + error.message,
                       static_cast<std::int64_t>(index), failedMethod};
    }
    return positioned(nlohmann::json{{"results", std::move(results)}}, session);
}

nlohmann::json APIMethods::beginGroup(const nlohmann::json& params, APIClient& client) {
    using namespace apicommits;
    const auto found = params.is_object() ? params.find("label") : params.end();
    if (!params.is_object() || found == params.end() || !found->is_string() || found->get_ref<const std::string&>().empty())
        refuse(Kind::invalidParams, "\u201Clabel\u201D must be a string");
    if (server_ == nullptr) refuse(Kind::failed, "The project is not open");
    const std::string named = found->get<std::string>();
    if (auto problem = server_->session.beginGroup(client.origin(), named, client.serial))
        refuse(Kind::conflict, std::move(*problem));
    server_->groupTouched(client);
    return {{"label", named}, {"timeout", APIServer::groupIdle.count()}};
}

nlohmann::json APIMethods::endGroup(const nlohmann::json&, APIClient& client) {
    using namespace apicommits;
    if (server_ == nullptr || !server_->session.ownsGroup(client.edit()))
        refuse(Kind::conflict, "This client has no group open");
    Session& session = server_->session;
    // The idle timer stays armed: with no group open it does nothing when it fires.
    return positioned(nlohmann::json{{"steps", session.endGroup()}}, session);
}

nlohmann::json APIMethods::cancelGroup(const nlohmann::json&, APIClient& client) {
    using namespace apicommits;
    if (server_ == nullptr || !server_->session.ownsGroup(client.edit()))
        refuse(Kind::conflict, "This client has no group open");
    Session& session = server_->session;
    const std::vector<std::string> steps = session.endGroup();
    if (steps.empty()) return {{"undone", nlohmann::json::array()}, {"head", session.historyHead()}};
    if (steps.size() == 1 && steps.front() == session.historyHead()) {
        session.undo();
        return positioned(nlohmann::json{{"undone", steps}}, session);
    }
    refuse(Kind::conflict, "The project changed in between, so the group's " + std::to_string(steps.size()) +
                               " step(s) stay; undo them in History");
}

} // namespace quorl::studio
