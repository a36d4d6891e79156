/*
 * Crashes a child process on purpose, once per signal, then reads the report it left behind from
 * the parent. The two sides share nothing but the folder on disk.
 */
#include <gtest/gtest.h>

#include "studio/ui/app/TesterSupport.h"

#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

using namespace quorl::studio;

namespace {

// Runs in the death test's child, so the parent never gets the handler.
void crashWith(const std::string& folder, int signal) {
    TesterSupport::installCrashHandler(folder);
    std::raise(signal);
}

} // namespace

TEST(CrashHandlerDeathTest, WritesAReportAndStillEndsBySignal) {
    // The child forks from this process, so it writes into this test's folder; no Qt runs here.
    for (int signal : {SIGSEGV, SIGABRT}) {
        // A new folder for each signal keeps the count below at one report.
        QTemporaryDir folder;
        const std::string crashes = folder.filePath("state/Quorl/Crashes").toStdString();
        EXPECT_EXIT(crashWith(crashes, signal), ::testing::KilledBySignal(signal), "");
        // Points the parent's reader at the folder the child wrote to.
        TesterSupport::services().crashFolder = crashes;
        const auto reports = TesterSupport::crashReports();
        ASSERT_EQ(reports.size(), 1u) << signal;
        // The extra 1 skips the slash after the folder.
        const std::string name = reports.front().substr(crashes.size() + 1);
        EXPECT_EQ(name.rfind("QuorlMac-", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 6), ".crash");
        std::ifstream in(reports.front());
        std::stringstream read;
        read << in.rdbuf();
        const std::string text = read.str();
        EXPECT_NE(text.find("signal " + std::to_string(signal)), std::string::npos) << text;
        EXPECT_NE(text.find("Backtrace:\n"), std::string::npos);
        // backtrace_symbols_fd writes one line per frame.
        EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 3);
    }
}
