/*
 * Checks how outside clients are told to connect and how their access is shown, lowered and
 * withdrawn. The command line and the configuration text are handed to a real shell and to Python,
 * so that their quoting is judged by a reader other than the code that wrote it. The page tests
 * then run over a temporary tool folder and socket path, and follow grants from stored JSON to
 * rows and back. The last tests use the API fixture: one with a Python script on the server's Unix
 * socket, one with clients made in the process. The sh and python3 programs must be installed.
 */
#include "tests/studio/model/api/ApiFixture.h"
#include "tests/studio/ui/settings/SettingsFixture.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include "studio/model/api/APIServer.h"
#include "studio/ui/settings/pages/ClientAccess.h"
#include "studio/ui/settings/pages/ConnectionSettings.h"
#include "studio/ui/settings/SettingRow.h"
#include "studio/ui/settings/SettingsSection.h"

namespace {

using quorl::studio::ConnectionSettings;

// The bare path goes in and the full command is expected out. The same command is then run, and
// the path must come back from the shell unchanged.
struct CommandCase {
    const char* path;
    const char* command;
};
class CommandLine : public ::testing::TestWithParam<CommandCase> {};

// Runs the command through the shell with a `claude` that prints each argument on a line.
std::vector<std::string> shellArguments(const std::string& command) {
    QTemporaryDir bin;
    const QString stub = bin.filePath("claude");
    QFile file(stub);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
    // Closing writes out the buffered text, so the shell finds a complete script.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The stub's folder goes first, so an installed program of the same name is never the one that
    // runs. The rest of the path stays for whatever else the shell looks up.
    environment.insert("PATH", bin.path() + ":" + environment.value("PATH"));
    shell.setProcessEnvironment(environment);
    shell.start("sh", {"-c", QString::fromStdString(command)});
    EXPECT_TRUE(shell.waitForFinished(30000));
    std::vector<std::string> out;
    // The output ends in a newline, which leaves an empty last piece after the split. Dropping
    // empty pieces removes it, but an empty argument would vanish too, and one holding a newline
    // would count as two.
    for (const QByteArray& line : shell.readAllStandardOutput().split('\n'))
        if (!line.isEmpty()) out.push_back(line.toStdString());
    return out;
}

TEST_P(CommandLine, QuotesForTheShellAndArrivesAsOneArgument) {
    const auto [path, command] = GetParam();
    EXPECT_EQ(ConnectionSettings::commandLine(path), command);
    // The text check alone would accept a wrong expectation in the table; running the command
    // shows that the path arrives whole, as the single argument after the two dashes.
    EXPECT_EQ(shellArguments(command), (std::vector<std::string>{"mcp", "add", "quorl", "--", path}));
}

// A path without special characters stays bare, and the others are put in single quotes, where the
// shell expands nothing. A single quote can't stand inside such quotes, so for /opt/a'b the
// quoting ends, an escaped quote follows, and the quoting starts again before the b.
INSTANTIATE_TEST_SUITE_P(
    Paths, CommandLine,
    ::testing::Values(CommandCase{"/opt/q/QuorlMCP", "claude mcp add quorl -- /opt/q/QuorlMCP"},
                      CommandCase{"/opt/Quorl Studio/QuorlMCP", "claude mcp add quorl -- '/opt/Quorl Studio/QuorlMCP'"},
                      CommandCase{"/opt/a'b", "claude mcp add quorl -- '/opt/a'\\''b'"},
                      CommandCase{"/opt/$(x)", "claude mcp add quorl -- '/opt/$(x)'"},
                      CommandCase{"/opt/a;b", "claude mcp add quorl -- '/opt/a;b'"}));

TEST(Configuration, ParsesBackToTheBarePathOneMemberPerLine) {
    const std::string path = "/opt/Quorl Studio/QuorlMCP";
    const std::string text = ConnectionSettings::configuration(path);
    // JSON permits a slash to be written with a backslash before it, and Python would read that
    // back as the same path. Only this check on the raw text notices it.
    EXPECT_EQ(text.find("\\/"), std::string::npos);
    // Three opening lines, the command line and three closing braces make seven lines, so six
    // newlines and none at the end.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6) << text;
    QProcess python;
    // The path is passed as an argument and not pasted into the script, so it needs no Python
    // quoting. The exit code is 0 only if the whole object matches, extra members included.
    python.start("python3", {"-c",
                             "import json,sys; d=json.load(sys.stdin); "
                             "sys.exit(0 if d == {'mcpServers': {'quorl': {'command': sys.argv[1]}}} else 1)",
                             QString::fromStdString(path)});
    ASSERT_TRUE(python.waitForStarted(30000)) << "python3 is needed";
    python.write(QByteArray::fromStdString(text));
    // json.load reads until the end of its input. Without closing the channel the script would
    // keep waiting and the next line would run into its time limit.
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // A name that is not UTF-8 cannot be written as JSON text: nothing to copy.
    EXPECT_EQ(ConnectionSettings::configuration("/opt/\xff/QuorlMCP"), "");
}

// The page with the bridge tool in a folder of the test's own and the socket in another.
class ConnectionsPage : public SettingsFixture {
protected:
    void SetUp() override {
        ::setenv("QUORL_API_SOCKET", sockets.filePath("api.sock").toUtf8().constData(), 1);
        // Both overrides are in place before the base SetUp, so whatever it creates already finds
        // the test's own tool folder and socket path.
        ConnectionSettings::toolFolder = tools.path();
        SettingsFixture::SetUp();
    }
    void TearDown() override {
        // Pages go first, while the overrides and the session they were built on are still there.
        pages.clear();
        ConnectionSettings::toolFolder.reset();
        ::unsetenv("QUORL_API_SOCKET");
        SettingsFixture::TearDown();
    }
    // Writes the same file anew on each call; only the owner's execute permission differs between
    // the two forms.
    void tool(bool executable) {
        QFile file(tools.filePath("QuorlMCP"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                       : QFile::ReadOwner | QFile::WriteOwner);
    }
    ConnectionSettings& open() {
        pages.push_back(std::make_unique<ConnectionSettings>(*session, nullptr));
        pages.back()->resize(640, 400);
        pages.back()->show();
        return *pages.back();
    }
    // Visible client rows in the order findChildren meets them, which the order check relies on.
    std::vector<std::string> clientRows(ConnectionSettings& page) {
        std::vector<std::string> out;
        for (auto* row : page.findChildren<quorl::studio::SettingRow*>())
            if (row->isVisibleTo(&page) && row->objectName().startsWith("clientGrant:"))
                out.push_back(row->label()->text().toStdString());
        return out;
    }
    // The folders exist from construction, so SetUp can already ask for their paths, and they are
    // deleted with the fixture. Declared before the pages, they are destroyed after them.
    QTemporaryDir tools, sockets;
    std::vector<std::unique_ptr<ConnectionSettings>> pages;
};

TEST_F(ConnectionsPage, ExecutableToolShowsTheBlockElseTheNotice) {
    tool(true);
    {
        ConnectionSettings& page = open();
        EXPECT_NE(page.findChild<QWidget*>("claudeCode"), nullptr);
        EXPECT_EQ(page.findChild<QWidget*>("mcpMissing"), nullptr);
        // Without a listener the page begins with the assistants.
        const auto sections = page.findChildren<quorl::studio::SettingsSection*>();
        ASSERT_FALSE(sections.empty());
        EXPECT_EQ(sections.front()->titleLabel()->text(), "AI ASSISTANTS");
        auto* socket = page.findChild<QLabel*>("apiSocket");
        ASSERT_NE(socket, nullptr);
        EXPECT_EQ(socket->toolTip(), sockets.filePath("api.sock"));
        EXPECT_TRUE(socket->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
    // The file is still there and has lost only its execute permission, so the notice depends on
    // being able to run the tool and not on finding it. A second page is opened to read the new
    // state.
    tool(false);
    ConnectionSettings& plain = open();
    EXPECT_EQ(plain.findChild<QWidget*>("claudeCode"), nullptr);
    EXPECT_TRUE(showsText(plain, "The MCP server isn't in this build (QuorlMCP, beside the app)."));
}

TEST_F(ConnectionsPage, OnlyTheLastCopyReadsCopied) {
    tool(true);
    ConnectionSettings& page = open();
    auto* command = page.findChild<QPushButton*>("copy:command");
    auto* configuration = page.findChild<QPushButton*>("copy:configuration");
    ASSERT_NE(command, nullptr);
    ASSERT_NE(configuration, nullptr);
    // The clipboard is compared after each click because the second copy replaces the first.
    QTest::mouseClick(command, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              ConnectionSettings::commandLine(tools.filePath("QuorlMCP").toStdString()));
    QTest::mouseClick(configuration, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              ConnectionSettings::configuration(tools.filePath("QuorlMCP").toStdString()));
    EXPECT_EQ(command->text(), "Copy");
    EXPECT_EQ(configuration->text(), "Copied");
}

TEST_F(ConnectionsPage, GrantsListByCodePointAndKeepWhatTheyCannotRead) {
    // Zed comes before bob because a capital Z is 0x5A and a small b is 0x62. The word under eve
    // isn't a known access, so it gets no row but has to stay in the store.
    preferences->set("apiGrants", std::string(R"({"Zed": "control", "bob": "none", "eve": "all"})"));
    ConnectionSettings& page = open();
    EXPECT_EQ(clientRows(page), (std::vector<std::string>{"Zed", "bob"}));
    EXPECT_EQ(choice(page, "Access for bob")->currentTitle(), "Not Allowed");
    EXPECT_EQ(choice(page, "Access for Zed")->currentTitle(), "Changes");
    pickAccessibly(*choice(page, "Access for Zed"), "Read Only");
    // The local variable hides the fixture's method of the same name, even within its own
    // initialiser, so the call needs this.
    auto stored = nlohmann::json::parse(this->stored("apiGrants").toString().toStdString());
    EXPECT_EQ(stored, nlohmann::json::parse(R"({"Zed": "read", "bob": "none", "eve": "all"})"));
    // "Remove" on each row; the rows are made anew after each.
    for (int i = 0; i < 3 && !clientRows(page).empty(); ++i)
        for (QPushButton* remove : page.findChildren<QPushButton*>())
            if (remove->isVisibleTo(&page) && remove->text() == "Remove") {
                QTest::mouseClick(remove, Qt::LeftButton);
                // Leaving the loop is required: the click has the rows made anew, so the remaining
                // pointers in this list may belong to deleted buttons. The outer loop asks for a
                // new list and stops after three rounds even if a row refuses to go.
                break;
            }
    EXPECT_TRUE(clientRows(page).empty());
    EXPECT_TRUE(showsText(page, "None yet"));
    EXPECT_EQ(nlohmann::json::parse(this->stored("apiGrants").toString().toStdString()),
              nlohmann::json::parse(R"({"eve": "all"})"));
}

// A script connected over the real socket loses its changes the moment the page withdraws them.
class WithdrawnAccess : public apitest::ApiFixture {};

TEST_F(WithdrawnAccess, HoldsFromTheClientsNextCall) {
    // Stored before the script says hello, so that its greeting is answered with control and there
    // is something to withdraw.
    preferences->set("apiGrants", std::string(R"({"script": "control"})"));
    server->start();
    ASSERT_TRUE(server->isRunning()) << server->failure().value_or("");
    // The page below is handed the session and not the server, so the server is attached to the
    // session first. It is detached again at the end of the test.
    session->api = server.get();
    QProcess python;
    // The script says hello, prints the reply, then blocks on its input until told to go on and
    // try to add a track. Its call function skips lines whose id isn't the one it sent, so other
    // messages from the server can't be mistaken for the reply.
    python.start("python3", {"-c", R"(
import json, socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); f = s.makefile('rw')
def call(i, method, params):
    f.write(json.dumps({'jsonrpc': '2.0', 'id': i, 'method': method, 'params': params}) + '\n'); f.flush()
    while True:
        reply = json.loads(f.readline())
        if reply.get('id') == i: return reply
print(json.dumps(call(1, 'hello', {'client': 'script'})), flush=True)
sys.stdin.readline()
print(json.dumps(call(2, 'track.add', {'kind': 'audio'})), flush=True)
)", QString::fromStdString(server->socketURL())});
    ASSERT_TRUE(python.waitForStarted(30000)) << "python3 is needed";
    const auto readLine = [&] {
        // The wait also ends when the script stops running, so an early exit isn't waited for as
        // if a line were still to come.
        EXPECT_TRUE(turnUntil([&] { return python.canReadLine() || python.state() == QProcess::NotRunning; }));
        // With exceptions turned off, a line that isn't JSON gives a discarded value. For that,
        // contains is false, so the check on the refusal fails in place of a throw from the
        // parser.
        return nlohmann::json::parse(python.readLine().toStdString(), nullptr, false);
    };
    const auto hello = readLine();
    ASSERT_EQ(hello["result"]["granted"], "control") << hello.dump();
    // Taken after the greeting and before the refused call, so an equal count at the end means
    // that track.add left no step behind.
    const auto steps = session->history().size();

    quorl::studio::ConnectionSettings page(*session, nullptr);
    quorl::studio::ThemedChoiceButton* access = nullptr;
    for (auto* button : page.findChildren<quorl::studio::ThemedChoiceButton*>())
        if (button->name == "Access for script") access = button;
    ASSERT_NE(access, nullptr);
    access->choose(2); // "Not Allowed"
    EXPECT_EQ(quorl::studio::APIGrants::access(*preferences, "script"), quorl::studio::APIClient::Access::none);

    // The script has been blocked on its input until now, so its access is certainly none before
    // track.add is sent. The connection stays the same one that was granted control.
    python.write("go\n");
    const auto refused = readLine();
    EXPECT_TRUE(refused.contains("error")) << refused.dump();
    EXPECT_EQ(session->history().size(), steps) << "a step was made after access was withdrawn";
    python.waitForFinished(30000);
    session->api = nullptr;
}

} // namespace

namespace {

TEST_F(WithdrawnAccess, LowersOnlyClientsOfThatNameAndNeverRaises) {
    using Access = quorl::studio::APIClient::Access;
    auto link = std::make_shared<apitest::CapturingLink>();
    auto script = inProcess(link, "script");
    auto other = inProcess(link, "other");
    auto device = inProcess(link, "script");
    // This client shares the name script but carries a device identifier, which is what must keep
    // the limit by name away from it.
    device->deviceID = "dev-1";
    // The list copies the shared pointers, not the clients, so the real objects are set to
    // control.
    for (auto& client : {script, other, device}) client->access = Access::control;
    quorl::studio::ClientAccess::limitClients(server.get(), "script", Access::read);
    EXPECT_EQ(script->access, Access::read);
    EXPECT_EQ(script->scope.kind, quorl::studio::APIClient::Scope::Kind::read);
    EXPECT_EQ(other->access, Access::control);
    EXPECT_EQ(device->access, Access::control) << "a companion is granted by its plug-in, not its name";
    // The limit is a ceiling. Script was lowered to read above, and a limit of control must leave
    // it there.
    quorl::studio::ClientAccess::limitClients(server.get(), "script", Access::control);
    EXPECT_EQ(script->access, Access::read);
    // Without a value there is no grant at all, which lowers the client to none.
    quorl::studio::ClientAccess::limitClients(server.get(), "script", std::nullopt);
    EXPECT_EQ(script->access, Access::none);
}

} // namespace
