/*
 * Gives the test program its single QApplication, made before the first test and destroyed after
 * the last. A global gtest environment, registered while the program's statics are initialised,
 * chooses the platform, turns on the session's test mode and then makes the application. The
 * platform comes first because Qt reads the variable when the application is constructed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

#include "studio/model/session/Session.h"

namespace {

// One widgets application for the program: off-screen on a 1920 × 1080 screen that a
// configuration file gives, unless the run asks for a platform (xcb under Xvfb).
class PluginsApplication final : public ::testing::Environment {
public:
    void SetUp() override {
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
            const QString path = folder_.filePath(QStringLiteral("screens.json"));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(R"({"screens": [{"name": "main", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                           R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            // Closing flushes the JSON to disk before Qt opens it by its path.
            file.close();
            ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).toLocal8Bit().constData(), 1);
        }
        quorl::studio::Session::setRunningTests(true);
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

private:
    QTemporaryDir folder_;
    // QApplication keeps references to argc and argv, so they are members declared before
    // `application_` and outlive it.
    int argc_ = 1;
    char name_[16] = "plugins-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

// gtest takes ownership of the environment and deletes it.
[[maybe_unused]] const auto* registered = ::testing::AddGlobalTestEnvironment(new PluginsApplication);

} // namespace
