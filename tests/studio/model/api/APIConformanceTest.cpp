#include "tests/studio/model/api/ApiFixture.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

using namespace quorl::studio;
using apitest::ApiFixture;

namespace {

// The npm client json-rpc-2.0, installed once into the build tree; none when node, npm or
// the registry is unavailable (the test then skips rather than fails).
std::optional<QString> nodeClientFolder() {
    if (QStandardPaths::findExecutable("node").isEmpty() || QStandardPaths::findExecutable("npm").isEmpty())
        return std::nullopt;
    const QString folder = QStringLiteral(QUORL_API_NODE_FOLDER);
    if (QDir(folder + "/node_modules/json-rpc-2.0").exists()) return folder;
    QDir().mkpath(folder);
    QProcess npm;
    npm.setWorkingDirectory(folder);
    npm.start("npm", {"install", "--no-audit", "--no-fund", "--no-save", "--prefix", folder, "json-rpc-2.0@1.8.1"});
    if (!npm.waitForFinished(180000) || npm.exitStatus() != QProcess::NormalExit || npm.exitCode() != 0)
        return std::nullopt;
    if (!QDir(folder + "/node_modules/json-rpc-2.0").exists()) return std::nullopt;
    return folder;
}

TEST_F(ApiFixture, ARealJsonRpcClientOverLineFraming) {
    const auto folder = nodeClientFolder();
    if (!folder) GTEST_SKIP() << "node, npm or the json-rpc-2.0 package is unavailable";
    addRow("describe", APIClient::Access::none);
    server->start();
    ASSERT_TRUE(server->isRunning()) << server->failure().value_or("");

    QProcess node;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("NODE_PATH", *folder + "/node_modules");
    node.setProcessEnvironment(env);
    node.setProcessChannelMode(QProcess::MergedChannels);
    node.start("node", {QStringLiteral(QUORL_API_NODE_SCRIPT), QString::fromStdString(server->socketURL())});
    ASSERT_TRUE(node.waitForStarted(30000));
    // The server runs on this thread: turn its loop until the client is done.
    ASSERT_TRUE(turnUntil([&] {
        timers.runPending();
        return node.state() == QProcess::NotRunning;
    }));
    const std::string out = node.readAll().toStdString();
    EXPECT_EQ(node.exitCode(), 0) << out;
    EXPECT_NE(out.find("ok the notification got no reply"), std::string::npos) << out;
}

} // namespace
