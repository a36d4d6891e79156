// Moving through the branching history and naming points in it. None of these makes a step:
// the head moves between commits that exist, and a checkpoint is a name on one of them. The
// engine owns the naming rules (clean-up, length, clashes), so its refusals reach the client
// in its own words.

#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include "studio/model/api/APIServer.h"
#include "studio/model/session/Session.h"
#include "studio/model/text/LowerCase.h"

namespace quorl::studio {

namespace api_history {

using json = nlohmann::json;
using Kind = APIError::Kind;

json position(const Session& session) {
    return json{{"head", session.historyHead()}, {"revision", session.state().revision}};
}

// The entry is copied: moving the head refreshes the mirror it came from.
HistoryEntry entry(const Session& session, const std::string& id) {
    for (const HistoryEntry& entry : session.history())
        if (entry.id == id) return entry;
    refuse(Kind::notFound, "Unknown commit " + id);
}

json undo(Session& session, const json&) {
    session.undo();
    return json{{"head", session.historyHead()}};
}

json redo(Session& session, const json&) {
    session.redo();
    return json{{"head", session.historyHead()}};
}

json checkout(Session& session, const json& params) {
    session.checkout(entry(session, APIMethods::string(params, "id")));
    return position(session);
}

json nameCheckpoint(Session& session, const json& params) {
    const std::string name = APIMethods::string(params, "name");
    const std::string id = APIMethods::optionalString(params, "id").value_or(session.historyHead());
    entry(session, id);
    if (auto refused = session.nameCheckpoint(name, id)) refuse(Kind::conflict, std::move(*refused));
    const auto stored = session.checkpoint(id);
    return json{{"id", id}, {"name", stored ? stored->name : name}};
}

json removeCheckpoint(Session& session, const json& params) {
    const std::string id = APIMethods::string(params, "id");
    if (!session.checkpoint(id)) refuse(Kind::notFound, "No checkpoint at " + id);
    session.removeCheckpoint(id);
    return json{{"removed", id}};
}

json goToCheckpoint(Session& session, const json& params) {
    const auto name = APIMethods::optionalString(params, "name");
    const auto id = APIMethods::optionalString(params, "id");
    const std::string key = lowercased(name ? *name : id.value_or(""));
    std::optional<HistoryCheckpoint> found;
    for (const HistoryCheckpoint& checkpoint : session.checkpoints())
        if (lowercased(checkpoint.name) == key || lowercased(checkpoint.commitID) == key) {
            found = checkpoint;
            break;
        }
    if (!found) {
        if (key.empty()) refuse(Kind::invalidParams, "Give a checkpoint's name or id");
        refuse(Kind::notFound, "No checkpoint \u201C" + key + "\u201D");
    }
    session.goToCheckpoint(*found);
    return position(session);
}

} // namespace api_history

void APIMethods::registerHistoryMethods() {
    using json = nlohmann::json;
    using Operation = json (*)(Session&, const json&);
    const std::pair<const char*, Operation> operations[]{
        {"history.undo", api_history::undo},
        {"history.redo", api_history::redo},
        {"history.checkout", api_history::checkout},
        {"history.nameCheckpoint", api_history::nameCheckpoint},
        {"history.removeCheckpoint", api_history::removeCheckpoint},
        {"history.goToCheckpoint", api_history::goToCheckpoint},
    };
    // No step is made, so a label names nothing; a malformed one is still refused.
    for (const auto& [name, operation] : operations)
        table.at(name).handler = [this, operation = operation](const json& params, APIClient&) {
            APIMethods::optionalString(params, "label");
            return operation(server_->session, params);
        };
}

} // namespace quorl::studio
