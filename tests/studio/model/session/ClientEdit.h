#pragma once

#include <optional>
#include <string>
#include <utility>

#include "studio/model/session/Session.h"

// A client's edit context held open the way an API call holds it: the session's edits made
// while it lives bear its origin (and its label when given), and their refusals go to `errors`.
struct ClientEdit {
    ClientEdit(quorl::studio::Session& session, std::string origin, std::optional<std::string> label = std::nullopt)
        : context{std::move(origin), std::move(label), std::nullopt, &errors}, scope(session, &context) {}

    quorl::studio::EditErrors errors;
    quorl::studio::EditContext context;
    quorl::studio::Session::EditScope scope;
};
