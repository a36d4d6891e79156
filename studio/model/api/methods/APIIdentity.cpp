// How a client says who it is: an app by name with the person's approval once, a companion
// plug-in by the token of this launch, a paired remote by its pairing record. Also what a
// plug-in's own connection learns about its device.

#include "studio/model/api/APIMethods.h"

#include <QSysInfo>

#include <nlohmann/json.hpp>

#include "studio/model/api/APIServer.h"
#include "studio/model/catalog/PluginCatalog.h"
#include "studio/model/remote/RemoteDevices.h"
#include "studio/model/session/Session.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"
#include "studio/model/theme/Themes.h"

namespace quorl::studio {

namespace api_identity {

using Access = APIClient::Access;

// The name becomes a project setting key and a history label: a NUL would cut it short at the
// engine's C interface and reach another client's data, a line feed or tab would break lists.
bool holdsControlCharacters(const std::string& text) {
    for (const char c : text) {
        // Widened as unsigned because plain char may be signed: the first byte of "é" in UTF-8 is
        // 0xC3, which would then be negative, count as below 0x20 and get every accented name
        // turned away. Bytes from 0x80 up therefore pass, and an empty text holds nothing to
        // object to.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

// The part of the reply that the app, plug-in and remote hellos share. It reads access and scope
// from the client, so each hello must settle both before calling it, or the reply would tell the
// client of rights it doesn't have.
nlohmann::json common(const APIClient& client, const std::string& server) {
    return nlohmann::json{{"granted", std::string(APIClient::text(client.access))},
                          {"scope", client.scope.projected()},
                          {"server", server},
                          {"protocol", 1},
                          {"sampleRate", 48000},
                          {"ticksPerQuarter", 960}};
}

} // namespace api_identity

using namespace api_identity;

// Both handlers capture this object by pointer, so the table must not be used after it is gone.
void APIMethods::registerIdentity() {
    table["hello"].handler = [this](const nlohmann::json& params, APIClient& client) { return hello(params, client); };
    table["device.self"].handler = [this](const nlohmann::json&, APIClient& client) { return deviceSelf(client); };
}

// The token is looked at before the remote record, so a paired remote that sends one is judged as
// a plug-in and must pass the token check. The app's path is what remains when neither applies,
// and params that aren't an object can't reach the plug-in's.
nlohmann::json APIMethods::hello(const nlohmann::json& params, APIClient& client) {
    if (params.is_object() && params.contains("token")) return pluginHello(params, client);
    if (client.remote) return remoteHello(params, client);
    return appHello(params, client);
}

// Name, scope and track are checked before the client is touched or the person is asked, so a
// malformed request costs no question and leaves the connection as it was.
nlohmann::json APIMethods::appHello(const nlohmann::json& params, APIClient& client) {
    const std::string name = string(params, "client");
    if (holdsControlCharacters(name))
        refuse(APIError::Kind::invalidParams, "\u201Cclient\u201D must not hold control characters");
    const auto accessText = optionalString(params, "access");
    Access asked = Access::control;
    if (accessText == "none") asked = Access::none;
    else if (accessText == "read") asked = Access::read;

    // A missing scope means the whole project, while an unknown one is refused rather than widened
    // to it. A track scope needs an open project that holds the track.
    const std::string scopeText = optionalString(params, "scope").value_or("project");
    APIClient::Scope scope = APIClient::Scope::project();
    if (scopeText == "read") scope = APIClient::Scope::read();
    else if (scopeText == "track") {
        const std::string trackID = string(params, "trackId");
        if (state() == nullptr || state()->track(trackID) == nullptr)
            refuse(APIError::Kind::notFound, "Unknown track " + trackID);
        scope = APIClient::Scope::track(trackID);
    } else if (scopeText != "project")
        refuse(APIError::Kind::invalidParams, "scope is read, track or project, not " + scopeText);

    client.name = name;
    // A connection may say hello again: one that was a plug-in's before must not go on answering
    // device.self as that device.
    client.deviceID.reset();
    // A read scope lowers the request before the person is asked. With access "control" and scope
    // "read", wanted is read, so the question offers two buttons and never mentions changes.
    const Access wanted = scope.kind == APIClient::Scope::Kind::read ? Access::read : asked;
    const Access granted = approve(name, wanted, client);
    client.access = granted;
    if (granted == Access::none) refuse(APIError::Kind::forbidden, "The user declined access");
    // The answer can be less than was asked: for a track scope answered with Read Only, granted is
    // read, and the scope becomes read so that the two agree.
    client.scope = granted == Access::read ? APIClient::Scope::read() : scope;
    return common(client, server_->displayName);
}

// A remembered answer, a refusal included, settles it without a question. It is kept by name
// alone, so every client giving that name shares it. Someone remembered as read who now wants
// control gets read and isn't asked again.
Access APIMethods::approve(const std::string& client, Access wanted, APIClient& asker) {
    Preferences& preferences = server_->session.preferences();
    if (const auto remembered = APIGrants::access(preferences, client)) {
        // Remembered control covers a smaller request: wanting read yields read for this
        // connection, and the stored grant stays control.
        if (*remembered == Access::control) return wanted == Access::read ? Access::read : Access::control;
        return *remembered;
    }
    const std::string& brand = server_->displayName;
    Prompter::Choice choice;
    choice.title = "Allow \u201C" + client + "\u201D to connect to " + brand + "?";
    if (wanted == Access::control) {
        choice.message = "It will be able to see this project, its levels and playback, and make changes. Every "
                         "change it makes appears in History under its name and can be undone.";
        choice.buttons = {"Allow Changes", "Read Only", "Don't Allow"};
    } else {
        choice.message = "It will be able to see this project, its levels, and playback, but not change anything.";
        choice.buttons = {"Allow", "Don't Allow"};
    }
    // A client that left decided nothing: remembering a refusal under its name would turn
    // away the app of that name that comes next.
    const std::optional<std::size_t> answer = server_->approve(choice, asker);
    if (!answer) return Access::none;
    Access granted = Access::none;
    // The answer is an index into the buttons above, so the two must change together. Index 1 is
    // Read Only when control was wanted but Don't Allow when it wasn't, hence the second test.
    if (*answer == 0) granted = wanted;
    else if (wanted == Access::control && *answer == 1) granted = Access::read;
    // Don't Allow is stored as well, so the same name is later refused without a question.
    APIGrants::set(preferences, granted, client);
    return granted;
}

PluginGrants::Grant APIMethods::approvePlugin(const std::string& plugin, const std::string& name,
                                              const std::string& track, APIClient& asker) {
    using Grant = PluginGrants::Grant;
    const std::string& brand = server_->displayName;
    Prompter::Choice choice;
    choice.title = "Let \u201C" + name + "\u201D see this project?";
    choice.message = "\u201C" + name + "\u201D" + (track.empty() ? std::string() : " on \u201C" + track + "\u201D") +
                     " asks to connect to " + brand + ". " +
                     "Read Only lets it see the project. Its Track also lets it change that track's clips, notes "
                     "and devices; " +
                     "Whole Project, anything. Every change appears in History under its name and can be undone. " +
                     "This applies to every copy of the plug-in; change it in Settings \u203A Plug-ins.";
    choice.buttons = {"Read Only", "Its Track", "Whole Project", "Don't Allow"};
    const std::optional<std::size_t> answer = server_->approve(choice, asker);
    if (!answer) return Grant::denied;
    // Follows the order of the buttons above; any index past the first three counts as a refusal.
    const Grant grant = *answer == 0   ? Grant::read
                        : *answer == 1 ? Grant::track
                        : *answer == 2 ? Grant::project
                                       : Grant::denied;
    // Stored under the plug-in, not the device, so one answer serves every device that runs it.
    // The track grant names no track: pluginHello fills in the one each device sits on.
    PluginGrants::set(server_->session.preferences(), grant, plugin);
    return grant;
}

nlohmann::json APIMethods::pluginHello(const nlohmann::json& params, APIClient& client) {
    using Grant = PluginGrants::Grant;
    const std::string token = string(params, "token");
    const std::string deviceID = string(params, "device");
    // The token first, so a stranger learns nothing about which devices exist.
    if (!Companions::verify(token, deviceID)) refuse(APIError::Kind::forbidden, "That token isn't this device's");
    // A copy, not a pointer into the project: the name, plug-in and track used after the person
    // has answered are the ones found here.
    std::optional<Processor> device;
    if (const ProjectState* project = state())
        for (const Processor& each : project->processors.notes())
            if (each.id == deviceID) {
                device = each;
                break;
            }
    // A device that doesn't exist and one that holds no plug-in get the same answer. Past this
    // line the plug-in's identifier is known to be there and not empty.
    if (!device || !device->plugin || device->plugin->empty())
        refuse(APIError::Kind::notFound, "No plug-in " + deviceID + " in this project");
    const Track* owner = state()->track(device->trackID);
    const std::string trackName = owner != nullptr ? owner->name : std::string();
    Grant grant;
    if (const auto remembered = PluginGrants::grant(server_->session.preferences(), *device->plugin)) grant = *remembered;
    else grant = approvePlugin(*device->plugin, device->name, trackName, client);

    client.name = device->name;
    client.deviceID = deviceID;
    const auto scope = optionalString(params, "scope");
    // A plug-in may ask for less than its grant, never more: with a project grant, scope "read"
    // gives read, while with a read grant, scope "project" is ignored. A denied grant has to go on
    // to the switch, or asking for read would get round the refusal.
    if (scope == "read" && grant != Grant::denied) {
        client.access = Access::read;
        client.scope = APIClient::Scope::read();
    } else {
        switch (grant) {
        // There is no break here: the case relies on refuse leaving the function, or it would run
        // on into read.
        case Grant::denied:
            client.access = Access::none;
            refuse(APIError::Kind::forbidden, "The user didn't allow " + device->name + " to connect");
        case Grant::read:
            client.access = Access::read;
            client.scope = APIClient::Scope::read();
            break;
        case Grant::track:
            client.access = Access::control;
            client.scope = APIClient::Scope::track(device->trackID);
            break;
        case Grant::project:
            client.access = Access::control;
            client.scope = APIClient::Scope::project();
            break;
        }
    }
    nlohmann::json result = common(client, server_->displayName);
    result["device"] = deviceID;
    result["trackId"] = device->trackID;
    return result;
}

// Only the id is taken from the record the connection carries. The rest is read again from the
// store, so an unpaired device is refused and a changed name or access counts from this hello on.
nlohmann::json APIMethods::remoteHello(const nlohmann::json& params, APIClient& client) {
    Preferences& preferences = server_->session.preferences();
    const std::string& brand = server_->displayName;
    const auto stored = RemoteDevices::device(preferences, client.remote->id);
    if (!stored) refuse(APIError::Kind::forbidden, "This device is no longer paired");
    const auto remote = params.is_object() ? params.find("remote") : params.end();
    // The order of these tests matters: nlohmann/json iterators may only be compared within one
    // value, so each end() comparison runs only once the object it belongs to is known to be
    // there.
    const bool hasRemote = params.is_object() && remote != params.end() && remote->is_object() && !remote->empty();
    const auto protocol = hasRemote ? remote->find("protocol") : params.end();
    const bool numbered = hasRemote && protocol != remote->end() && protocol->is_number();
    // Compared as numbers, never converted: 1.5 is newer than 1, and 1e300 too.
    const double version = numbered ? protocol->get<double>() : 0.0;
    // Tested before the general mismatch below, so each side is told which end to update: 2 asks
    // for an update here, while 0.5, the text "1" or no protocol at all asks for one on the
    // remote.
    if (numbered && version > 1.0)
        refuse(APIError::Kind::conflict,
               "Update " + brand + " on this computer to connect from this version of Quorl Remote");
    if (!numbered || version != 1.0)
        refuse(APIError::Kind::conflict, "Update Quorl Remote to connect to this version of " + brand);

    client.remote = *stored;
    client.name = stored->name;
    client.deviceID.reset();
    switch (stored->access.kind) {
    case RemoteDevice::Access::Kind::read:
        client.access = Access::read;
        client.scope = APIClient::Scope::read();
        break;
    case RemoteDevice::Access::Kind::project:
        client.access = Access::control;
        client.scope = APIClient::Scope::project();
        break;
    case RemoteDevice::Access::Kind::track:
        // When no project is open or the track isn't in it, the remote still connects but can only
        // read. The stored access is left alone, so a later hello with the track present gives
        // control of it again.
        if (state() != nullptr && state()->track(stored->access.trackID) != nullptr) {
            client.access = Access::control;
            client.scope = APIClient::Scope::track(stored->access.trackID);
        } else {
            client.access = Access::read;
            client.scope = APIClient::Scope::read();
        }
        break;
    }
    // Comes after the switch so that it can only lower what the pairing allows. Any other scope a
    // remote sends has no effect.
    if (optionalString(params, "scope") == "read") {
        client.access = Access::read;
        client.scope = APIClient::Scope::read();
    }
    nlohmann::json result = common(client, brand);
    result["remoteProtocol"] = 1;
    const std::string host = QSysInfo::machineHostName().toStdString();
    result["mac"] = {{"id", RemoteDevices::macID(preferences)}, {"name", host.empty() ? "this computer" : host}};
    result["device"] = {{"id", stored->id}, {"name", stored->name}};
    result["theme"] = std::string(rawValue(chosenTheme()));
    return result;
}

// Looks the device up anew on each call, so a rename or a move to another track shows at once. The
// id it searches for is set by pluginHello and cleared by the other two hellos.
nlohmann::json APIMethods::deviceSelf(APIClient& client) {
    if (!client.deviceID)
        refuse(APIError::Kind::notFound, "This connection isn't a plug-in's (hello with device and token)");
    const ProjectState* project = state();
    const Processor* device = nullptr;
    if (project != nullptr)
        for (const Processor& each : project->processors.notes())
            if (each.id == *client.deviceID) {
                device = &each;
                break;
            }
    if (device == nullptr) refuse(APIError::Kind::notFound, "Its device is gone");
    // The project can't be null here, since a device was found in it. The track may still be
    // missing, and its name is then sent empty.
    const Track* owner = project->track(device->trackID);
    const bool hasPlugin = device->plugin && !device->plugin->empty();
    std::string role;
    if (hasPlugin) {
        // For a plug-in the catalog decides the role. A device without one answers for itself
        // below and is never a note effect.
        switch (PluginCatalog::role(*device->plugin)) {
        case PluginRole::effect: role = "effect"; break;
        case PluginRole::instrument: role = "instrument"; break;
        case PluginRole::noteEffect: role = "note-effect"; break;
        }
    } else {
        role = device->isInstrument() ? "instrument" : "effect";
    }
    return nlohmann::json{{"id", device->id},
                          {"trackId", device->trackID},
                          {"trackName", owner != nullptr ? owner->name : std::string()},
                          {"name", device->name},
                          {"role", role},
                          {"plugin", hasPlugin ? *device->plugin : std::string()},
                          {"scope", client.scope.projected()}};
}

} // namespace quorl::studio
