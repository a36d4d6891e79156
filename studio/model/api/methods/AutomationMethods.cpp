// Automation lanes and macros. A lane is replaced whole: its points are read and checked before
// anything commits, and the session sorts, clamps and de-duplicates them as it does for the
// user's drawing. Macros are the song's own controls; a preview moves their targets live and
// remembers the value in the client, so the value commits when the client lets go or leaves.

#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <algorithm>
#include <cmath>

#include "studio/model/api/APIProjection.h"
#include "studio/model/api/APIServer.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace api_automation {

using json = nlohmann::json;
using Kind = APIError::Kind;
using Rounding = APIMethods::Rounding;
using Parameter = AutomationParameter;

Macro knownMacro(const Session& session, const std::string& id) {
    auto macro = session.macro(id);
    if (!macro) refuse(Kind::notFound, "Unknown macro " + id);
    return std::move(*macro);
}

// The "targets" of a macro request: absent or null is none.
std::vector<Macro::Target> macroTargets(const APIMethods& methods, const json& params) {
    const auto found = params.find("targets");
    return methods.macroTargets(found != params.end() ? *found : json());
}

// A macro value from a client: a number from 0 to 1.
double macroValue(const json& number) {
    const double value = number.get<double>();
    if (!(value >= 0 && value <= 1)) refuse(Kind::invalidParams, "value is 0 to 1");
    return value;
}

// Ends the client's live gesture on the macro: the update that follows commits its value.
void endGesture(Session& session, APIClient& client, const std::string& key) {
    client.openGestures.erase(key);
    RemoteGesture& box = session.remoteGestureBox(key);
    if (box.value()) box.setValue(std::nullopt);
}

// Checks who may own a lane of the parameter; a macro lane's macro must exist.
void checkOwner(APIMethods& methods, const Session& session, const std::string& trackID, const Parameter& parameter) {
    const bool master = trackID == "@master";
    if (parameter.kind == Parameter::Kind::master || parameter.kind == Parameter::Kind::macro) {
        if (!master) refuse(Kind::invalidParams, "Master volume and macro lanes use trackId \"@master\"");
        if (parameter.kind == Parameter::Kind::macro) knownMacro(session, *parameter.macroID);
    } else if (master) {
        if (parameter.kind != Parameter::Kind::device)
            refuse(Kind::invalidParams, "The master's lanes are master and device:<id>:<key>");
    } else {
        methods.track(trackID);
    }
}

json setAutomation(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::string trackID = APIMethods::string(params, "trackId");
    const auto parameter = Parameter::fromRaw(APIMethods::string(params, "parameter"));
    if (!parameter)
        refuse(Kind::invalidParams, "parameter is gain, pan, send:<id>, device:<id>:<key>, master or macro:<id>");
    checkOwner(methods, session, trackID, *parameter);

    const auto found = params.find("points");
    const bool objects = found != params.end() && found->is_array() &&
                         std::all_of(found->begin(), found->end(), [](const json& p) { return p.is_object(); });
    if (!objects) refuse(Kind::invalidParams, "\u201Cpoints\u201D must be an array");
    std::vector<AutomationPoint> points;
    points.reserve(found->size());
    for (const json& element : *found) {
        AutomationPoint point;
        APIMethods::number(element, "tick");
        point.tick = APIMethods::wholeNumber(element.at("tick"), "tick", Rounding::halfAwayFromZero);
        point.value = APIMethods::number(element, "value");
        // A curve bends the segment within -1…1; beyond that it is held at the nearest end
        // rather than refused, as a drawn curve is.
        if (const auto curve = APIMethods::optionalNSNumber(element, "curve"))
            point.curve = std::clamp(curve->get<double>(), -1.0, 1.0);
        points.push_back(point);
    }

    return methods.mutate(client, params, [&] {
        const std::uint64_t before = session.state().revision;
        session.automation().setAutomation(trackID, *parameter, points, "Automation");
        const AutomationLane* lane = session.state().automationLane(trackID, *parameter);
        if (session.state().revision == before && !points.empty() && lane == nullptr) {
            const auto& notice = session.notice();
            refuse(Kind::failed, notice && !notice->text.empty() ? notice->text : "The lane couldn't be set");
        }
        return json{{"points", lane != nullptr ? lane->points.size() : 0}};
    });
}

json addMacro(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::vector<Macro::Target> targets = macroTargets(methods, params);
    const auto value = APIMethods::optionalNSNumber(params, "value");
    const double start = value ? macroValue(*value) : 0.0;
    const auto name = APIMethods::optionalString(params, "name");
    // A "value" key moves the targets even when it is null (to 0).
    const bool moves = params.contains("value") && !targets.empty();
    return methods.mutate(client, params, [&] {
        const auto id = session.addMacro(name, targets, start);
        if (!id) refuse(Kind::failed, "Macro not added");
        if (moves) session.setMacroValue(*id, start);
        return json{{"id", *id}};
    });
}

json updateMacro(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::string id = APIMethods::string(params, "id");
    const Macro macro = knownMacro(session, id);
    const auto given = params.find("targets");
    std::optional<std::vector<Macro::Target>> targets;
    if (given != params.end() && !given->is_null()) targets = macroTargets(methods, params);
    std::optional<double> value;
    if (const auto number = APIMethods::optionalNSNumber(params, "value")) {
        // The gesture ends even when the value is refused: the client has let go.
        endGesture(session, client, "macro:" + id);
        value = macroValue(*number);
    }
    const auto name = APIMethods::optionalString(params, "name");
    if (name && QString::fromStdString(*name).toUcs4().size() > 64)
        refuse(Kind::invalidParams, "A macro's name is at most 64 characters");
    const std::string label = name ? "Rename " + *name : macro.name;
    return methods.mutate(client, params, [&] {
        session.batch(label, [&] {
            if (name) session.renameMacro(id, *name);
            if (targets) session.setMacroTargets(id, *targets);
            if (value) session.setMacroValue(id, *value);
        });
        const auto now = session.macro(id);
        if (!now) refuse(Kind::failed, "Unknown macro " + id);
        return APIProjection::macro(*now, session);
    });
}

json previewMacro(APIMethods&, Session& session, const json& params, APIClient& client) {
    const std::string id = APIMethods::string(params, "id");
    const Macro macro = knownMacro(session, id);
    APIMethods::number(params, "value");
    const double value = macroValue(params.at("value"));
    session.applyMacroTargets(macro.targets, value);
    // Kept for every client, an in-process one too, and without a live value in the session:
    // the macro's own control shows the stored value until the update commits.
    client.openGestures["macro:" + id] = value;
    return json{{"id", id}, {"value", value}};
}

json removeMacro(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::string id = APIMethods::string(params, "id");
    knownMacro(session, id);
    return methods.mutate(client, params, [&] {
        session.removeMacro(id);
        return json{{"removed", id}};
    });
}

} // namespace api_automation

void APIMethods::registerAutomationMethods() {
    using json = nlohmann::json;
    using Operation = json (*)(APIMethods&, Session&, const json&, APIClient&);
    const std::pair<const char*, Operation> operations[]{
        {"automation.set", api_automation::setAutomation}, {"macro.add", api_automation::addMacro},
        {"macro.update", api_automation::updateMacro},     {"macro.preview", api_automation::previewMacro},
        {"macro.remove", api_automation::removeMacro},
    };
    for (const auto& [name, operation] : operations)
        table.at(name).handler = [this, operation = operation](const json& params, APIClient& client) {
            return operation(*this, server_->session, params, client);
        };
}

} // namespace quorl::studio
