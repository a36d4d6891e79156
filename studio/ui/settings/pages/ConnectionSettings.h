#pragma once

#include <QString>

#include <map>
#include <optional>
#include <string>

#include "studio/model/api/APIClient.h"
#include "studio/ui/settings/SettingsPage.h"

class QPushButton;

namespace quorl::studio {

class Preferences;
class RemoteListener;
class Session;

// The Connections tab: how an assistant app is pointed at the bridge tool shipped beside the
// studio, the programs allowed to connect with what each may do (changed or removed here, which
// holds from the client's next call), and the live API socket for the user's own scripts.
// Main thread only; the session outlives the page.
class ConnectionSettings final : public SettingsPage {
    Q_OBJECT
public:
    ConnectionSettings(Session& session, RemoteListener* remote, QWidget* parent = nullptr);

    using Grants = std::map<std::string, APIClient::Access>;
    const Grants& grants() const { return grants_; }
    // The entries under "apiGrants" whose value is "none", "read" or "control"; nothing else.
    static Grants readGrants(Preferences& preferences);

    // The bridge tool beside the studio's executable, when it is a regular executable file
    // whose name survives the round trip through UTF-8.
    static std::optional<std::string> server();
    // The folder `server` looks in; the executable's own when unset (tests set their own).
    static inline std::optional<QString> toolFolder;
    // The shell command that registers the tool with Claude Code; the path is quoted for a
    // POSIX shell when it holds anything but [A-Za-z0-9_@%+=:,./-].
    static std::string commandLine(const std::string& path);
    // The assistant configuration for the tool, pretty-printed; empty when the path cannot be
    // written as JSON text.
    static std::string configuration(const std::string& path);

    // A button that puts `text` on the clipboard and reads "Copied" until the other one is used.
    QPushButton* copyButton(const QString& name, const QString& text);
    const std::optional<QString>& copied() const { return copied_; }

    RemoteListener* const remote;

private:
    void showGrants();

    Session& session_;
    Grants grants_;
    std::optional<QString> copied_;
    std::map<QString, QPushButton*> copyButtons_;
    QWidget* grantRows_ = nullptr;
};

} // namespace quorl::studio
