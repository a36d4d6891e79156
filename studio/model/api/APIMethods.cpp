/*
 * Keeps the table of callable methods and takes each call through its checks to the method's
 * handler. Rows are stored by name with their accepted parameter names worked out beforehand, so a
 * call only compares names. Refusals, errors thrown by a handler and results all come back as one
 * Outcome. The session is reached through the owning server, and the steps that need it are passed
 * over when there is none.
 */
#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include "studio/model/api/APIServer.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

void APIMethods::add(Method method) {
    if (method.name == "hello") method.keys.reset(); // its names are read by the hello itself
    else method.keys = parameterKeys(method.params);
    // Copied out first, because the same statement moves the method, name included, into the
    // table.
    const std::string name = method.name;
    table.insert_or_assign(name, std::move(method));
}

const std::set<std::string>& APIMethods::outsideGroups() {
    static const std::set<std::string> names{"history.undo", "history.redo", "history.checkout",
                                             "history.goToCheckpoint", "project.open", "project.new",
                                             "project.close"};
    return names;
}

APIMethods::Outcome APIMethods::call(const std::string& name, const nlohmann::json& params, APIClient& client) {
    using Access = APIClient::Access;
    // Gives the refusal back as a value; handlers throw theirs, and the try block below turns
    // those into the same Outcome.
    auto refuse = [](APIError::Kind kind, std::string message) -> Outcome {
        return APIError{kind, std::move(message), {}, {}};
    };
    const auto found = table.find(name);
    if (found == table.end()) return refuse(APIError::Kind::unknownMethod, "Unknown method");
    const Method& method = found->second;

    if (method.access != Access::none) {
        // Tested before the grant, so a client that hasn't introduced itself is told to call hello
        // instead of being told it lacks control.
        if (client.access == Access::none) return refuse(APIError::Kind::notIdentified, "Call hello first");
        if (method.access == Access::control && client.access != Access::control)
            return refuse(APIError::Kind::forbidden, "This client was not granted control");
    }

    if (method.keys && params.is_object()) {
        // Every control method also takes "label", the name of its history step. The object's
        // names come in byte order, which for UTF-8 is code-point order.
        const bool labelled = method.access == Access::control;
        for (const auto& [key, value] : params.items())
            if (!method.keys->contains(key) && !(labelled && key == "label")) {
                std::set<std::string> allowed = *method.keys;
                if (labelled) allowed.insert("label");
                return refuse(APIError::Kind::invalidParams, unknownParameter(key, name, allowed));
            }
    }

    Session* session = server_ != nullptr ? &server_->session : nullptr;
    // Applies only to control calls from a client tied to one track. A method that declares it
    // touches nothing passes; one with no declared reach, or a project-wide one, is refused.
    if (method.access == Access::control && client.scope.kind == APIClient::Scope::Kind::track &&
        !(method.touches && method.touches->kind == Touch::Kind::nothing)) {
        const std::string& own = client.scope.trackID;
        bool confined = false;
        if (method.touches && method.touches->kind == Touch::Kind::tracks && method.touches->rule) {
            // Every track reached must be the client's own: for a client on "t1", a call reaching
            // "t1" twice passes and one reaching "t1" and "t2" is refused. A rule that can't name
            // the tracks refuses too.
            const auto reached = method.touches->rule(params);
            confined = reached && std::all_of(reached->begin(), reached->end(),
                                              [&](const std::string& id) { return id == own; });
        }
        if (!confined) {
            // The message falls back to the track's id when the track can't be found.
            const Track* track = session != nullptr ? session->state().track(own) : nullptr;
            return refuse(APIError::Kind::forbidden, "This client may change only its own track (" +
                                                         (track != nullptr ? track->name : own) + "); " + name +
                                                         " reaches further");
        }
    }

    if (session != nullptr && session->ownsGroup(client.edit())) {
        if (outsideGroups().contains(name))
            return refuse(APIError::Kind::conflict, name + " can't run while this client's group is open: group.end first");
        // Comes after all the checks, so a refused call doesn't count as activity in the group.
        server_->groupTouched(client);
    }

    // Calling an empty std::function would throw, so a row without a handler answers null.
    if (!method.handler) return nlohmann::json(nullptr);
    try {
        return method.handler(params, client);
    } catch (const APIError& error) {
        return error;
    } catch (const std::exception&) {
        // An operation's own fault stays the caller's error; the server and the other clients
        // carry on.
        return refuse(APIError::Kind::failed, "The call couldn't be completed");
    }
}

} // namespace quorl::studio
