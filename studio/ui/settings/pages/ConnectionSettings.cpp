/*
 * Builds the Connections page from the bridge tool found on disk, the stored client grants and the
 * address of the API socket. The tool's path becomes a shell command and a JSON configuration,
 * each with a copy button, or a notice when either cannot be had. The grant rows are views of
 * grants_: a pick or a removal writes the preferences, lowers the live clients, reads grants_
 * again and rebuilds the rows, in that order. Row widgets are therefore short-lived, while their
 * holder stays for the life of the page.
 */
#include "studio/ui/settings/pages/ConnectionSettings.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>

#include "studio/model/api/APIServer.h"
#include "studio/model/api/methods/Companions.h"
#include "studio/model/session/Session.h"
#include "studio/ui/support/Brand.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/settings/pages/ClientAccess.h"
#include "studio/ui/settings/pages/RemoteSettings.h"
#include "studio/ui/settings/SettingRow.h"
#include "studio/ui/settings/SettingsSection.h"
#include "studio/ui/settings/SettingsText.h"
#include "studio/ui/settings/ThemedChoice.h"
#include "studio/ui/theme/ThemeColors.h"

namespace quorl::studio {
namespace {

// A one-line, selectable, monospaced text cut in the middle at the width it gets; `boxed`
// draws it on a rounded well, padded.
class PathText final : public QLabel {
public:
    // The whole text is kept in full_, the tooltip and the accessible name, because the label's
    // own text is replaced by a shortened one at each resize.
    PathText(const QString& text, SettingsColorRole role, bool boxed) : full_(text), boxed_(boxed) {
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setFont(controlFont(11, QFont::Normal, true));
        tintSettingsText(*this, role);
        // Ignoring the width hint keeps a long path from widening the page; the layout decides the
        // width and the text is cut to fit.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setMinimumWidth(40);
        if (boxed_) setContentsMargins(8, 5, 8, 5);
        setToolTip(text);
        setText(text);
        setAccessibleName(text);
    }
    const QString& fullText() const { return full_; }

protected:
    // Always cuts from full_, never from the text on show, so widening the label brings the
    // characters back. The padding is taken off first: a boxed label 200 wide leaves 184 for text.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        const int room = contentsRect().width();
        setText(QFontMetricsF(font()).elidedText(full_, Qt::ElideMiddle, room));
    }
    void paintEvent(QPaintEvent* event) override {
        // The well goes under the text, so it is painted first. The inner scope ends this painter
        // before QLabel starts its own on the same widget.
        if (boxed_) {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 4, 4);
            painter.fillPath(path, themeColorsFor(*this).well);
        }
        QLabel::paintEvent(event);
    }

private:
    QString full_;
    bool boxed_;
};

// Lists the characters a POSIX shell takes literally. Anything else, including a space, a tilde or
// a byte of a non-ASCII letter, makes the caller quote the path.
bool plainShellCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
}

// An unknown word reads as not allowed, the narrowest of the three.
QString accessTitle(const std::string& raw) {
    if (raw == "control") return settingsText("Changes");
    if (raw == "read") return settingsText("Read Only");
    return settingsText("Not Allowed");
}

// Empties the holder but keeps its layout, which is not a widget and so is not in the list.
// Deletion is deferred because a rebuild can start in a signal from one of these very rows, whose
// button must survive until its handler returns. Detaching at once keeps old rows out of the
// layout and out of the next search.
void discardRows(QWidget& holder) {
    for (QWidget* child : holder.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }
}

} // namespace

std::optional<std::string> ConnectionSettings::server() {
    const QString path = toolFolder.value_or(QCoreApplication::applicationDirPath()) + QStringLiteral("/QuorlMCP");
    // A name the file system gave in another encoding would not name this file once written
    // as UTF-8 text.
    const QByteArray bytes = QFile::encodeName(path);
    // Three checks, each ending in no tool: a character that could not be decoded, a name that
    // changes when encoded and decoded again, and file system bytes that differ from UTF-8. The
    // last matters because the path is returned as UTF-8.
    if (path.contains(QChar::ReplacementCharacter) || QFile::decodeName(bytes) != path || bytes != path.toUtf8())
        return std::nullopt;
    const QFileInfo tool(path);
    if (!tool.isFile() || !tool.isExecutable()) return std::nullopt;
    return path.toStdString();
}

std::string ConnectionSettings::commandLine(const std::string& path) {
    std::string quoted;
    // all_of is true for an empty range, so the empty path is tested separately; it becomes a pair
    // of quotes and stays an argument.
    if (!path.empty() && std::all_of(path.begin(), path.end(), plainShellCharacter)) {
        quoted = path;
    } else {
        quoted = "'";
        for (char c : path) {
            // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
            // added and the quote opened again: /a/it's becomes '/a/it'\''s'.
            if (c == '\'') quoted += "'\\''";
            else quoted += c;
        }
        quoted += "'";
    }
    return "claude mcp add quorl -- " + quoted;
}

std::string ConnectionSettings::configuration(const std::string& path) {
    // Each doubled pair of braces is a list holding one key and value, which the JSON library
    // turns into an object: mcpServers holds quorl, which holds command.
    const nlohmann::json document = {{"mcpServers", {{"quorl", {{"command", path}}}}}};
    try {
        return document.dump(2);
    } catch (const nlohmann::json::exception&) {
        return {}; // not UTF-8
    }
}

ConnectionSettings::Grants ConnectionSettings::readGrants(Preferences& preferences) {
    Grants grants;
    const auto text = preferences.text("apiGrants");
    if (!text) return grants;
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // yields no grants.
    const auto all = nlohmann::json::parse(*text, nullptr, false);
    if (!all.is_object()) return grants;
    // Entries are judged one by one: a value that is not a string, or a word accessNamed does not
    // know, drops that entry and leaves the others.
    for (const auto& [name, value] : all.items())
        if (value.is_string())
            if (auto access = accessNamed(value.get<std::string>())) grants.emplace(name, *access);
    return grants;
}

// The name is the key in copyButtons_, the value kept in copied_ and the end of the object name,
// so each button on the page needs its own. A button made after a copy under its name starts as
// "Copied".
QPushButton* ConnectionSettings::copyButton(const QString& name, const QString& text) {
    auto* button = new QPushButton(copied_ == name ? settingsText("Copied") : settingsText("Copy"));
    button->setObjectName(QStringLiteral("copy:") + name);
    copyButtons_[name] = button;
    Explained::attach(button, {QString(), settingsText("Copies the ") + name});
    connect(button, &QPushButton::clicked, this, [this, name, text] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
        copied_ = name;
        // Every button is relabelled, so at most one reads "Copied" at a time.
        for (const auto& [which, each] : copyButtons_)
            each->setText(which == name ? settingsText("Copied") : settingsText("Copy"));
    });
    return button;
}

ConnectionSettings::ConnectionSettings(Session& session, RemoteListener* listener, QWidget* parent)
    : SettingsPage(parent), remote(listener), session_(session), grants_(readGrants(session.preferences())) {
    setObjectName(QStringLiteral("connectionSettings"));

    auto* assistants = new SettingsSection(
        settingsText("AI assistants"),
        settingsText("Assistants that speak MCP (Claude Code, Claude Desktop and others) can see and change the open "
                     "project through ") +
            QString::fromStdString(Brand::name()) +
            settingsText("'s own MCP server. The first time one connects, you're asked to allow it; its changes appear "
                         "in History under its name and can be undone, like any client's."));
    const auto tool = server();
    const std::string config = tool ? configuration(*tool) : std::string();
    // Both conditions are needed: a tool may exist while its path cannot be written as JSON, and
    // then neither the command nor the configuration is offered.
    if (!tool || config.empty()) {
        QLabel* missing = settingsLabel(settingsText("The MCP server isn't in this build (QuorlMCP, beside the app)."), 11.5,
                                        QFont::Normal, &ThemeColors::muteAmber, true);
        missing->setObjectName(QStringLiteral("mcpMissing"));
        assistants->add(missing);
    } else {
        auto* block = new QWidget;
        block->setObjectName(QStringLiteral("claudeCode"));
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(settingsLabel(settingsText("Claude Code"), 12, QFont::Medium, &ThemeColors::silver, false));
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        const QString command = QString::fromStdString(commandLine(*tool));
        auto* box = new PathText(command, &ThemeColors::silver, true);
        box->setObjectName(QStringLiteral("mcpCommand"));
        line->addWidget(box, 1);
        // The button copies the whole command, even when the box beside it shows a shortened one.
        line->addWidget(copyButton(QStringLiteral("command"), command));
        column->addLayout(line);
        assistants->add(block);
        assistants->add(new SettingRow(settingsText("Claude Desktop and other apps (MCP configuration)"),
                                       copyButton(QStringLiteral("configuration"), QString::fromStdString(config))));
    }
    add(assistants);
    // Without a listener the page simply has no section for remotes.
    if (remote != nullptr) add(new RemoteSettings(*remote));

    auto* allowed = new SettingsSection(
        settingsText("Allowed to connect"),
        settingsText("Programs that asked to connect (assistants, scripts, control surfaces) and what you let them do. "
                     "Remove one to be asked again. Plug-ins are in Plug-ins › Project access."));
    // This holder stays in place while showGrants() swaps its children; that method also counts on
    // its layout being a QVBoxLayout.
    grantRows_ = new QWidget;
    auto* rows = new QVBoxLayout(grantRows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    allowed->add(grantRows_);
    add(allowed);
    showGrants();

    auto* scripts = new SettingsSection(
        settingsText("Scripts"),
        settingsText("Any program of yours can use the live API directly: JSON-RPC over this socket, one message per "
                     "line. tools/quorl in the source is a small client; the reference is docs/live-api.md."));
    auto* socket = new PathText(QString::fromStdString(APIServer::socketURL()), &ThemeColors::muted, false);
    socket->setObjectName(QStringLiteral("apiSocket"));
    scripts->add(socket);
    add(scripts);
}

// Rebuilds all rows from grants_ alone, so callers must update grants_ first. An empty map gives
// one line of text instead of rows.
void ConnectionSettings::showGrants() {
    discardRows(*grantRows_);
    auto* rows = static_cast<QVBoxLayout*>(grantRows_->layout());
    if (grants_.empty()) {
        QLabel* none = settingsLabel(settingsText("None yet"), 11.5, QFont::Normal, &ThemeColors::dim, false, grantRows_);
        none->setObjectName(QStringLiteral("noClientGrants"));
        rows->addWidget(none);
        none->show();
        return;
    }
    Preferences* preferences = &session_.preferences();
    Session* session = &session_;
    // std::map orders the names by their bytes: by character codes, capitals first.
    for (const auto& [clientName, access] : grants_) {
        // The callbacks keep their own copy of the name, since they assign grants_ anew and a
        // reference to its key would not survive that.
        const std::string name = clientName;
        auto* controls = new QWidget;
        auto* line = new QHBoxLayout(controls);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        std::vector<ThemedChoice<std::string>::Option> options;
        for (const char* raw : {"control", "read", "none"}) options.push_back({raw, accessTitle(raw)});
        line->addWidget(ThemedChoice<std::string>::make(
            settingsText("Access for ") + QString::fromStdString(name),
            {[this, name] {
                 // Looked up at each reading rather than captured, so the chooser follows grants_;
                 // a name no longer there counts as no access.
                 const auto found = grants_.find(name);
                 return std::string(APIClient::text(found == grants_.end() ? APIClient::Access::none : found->second));
             },
             [this, preferences, session, name](const std::string& raw) {
                 // The grant is stored before the live clients are lowered. Rebuilding comes last
                 // because it discards the row this callback belongs to; the deferred deletion
                 // lets the chooser finish its own refresh afterwards.
                 const auto chosen = accessNamed(raw);
                 APIGrants::set(*preferences, chosen, name);
                 ClientAccess::limitClients(session->api, name, chosen);
                 grants_ = readGrants(*preferences);
                 showGrants();
             }},
            std::move(options)));
        auto* remove = new QPushButton(settingsText("Remove"));
        connect(remove, &QPushButton::clicked, this, [this, preferences, session, name] {
            // No value means removal, where picking "Not Allowed" passes one. For clients already
            // connected both come to the same: limitClients lowers them to none.
            APIGrants::set(*preferences, std::nullopt, name);
            ClientAccess::limitClients(session->api, name, std::nullopt);
            grants_ = readGrants(*preferences);
            showGrants();
        });
        line->addWidget(remove);
        auto* row = new SettingRow(QString::fromStdString(name), controls, grantRows_);
        row->setObjectName(QString::fromStdString("clientGrant:" + name));
        rows->addWidget(row);
        // A child added to a holder that is already visible starts hidden, so each row is shown
        // explicitly.
        row->show();
    }
}

} // namespace quorl::studio
