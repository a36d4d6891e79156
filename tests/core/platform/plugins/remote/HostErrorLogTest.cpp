// Where a plug-in host program's standard error goes: the log's line handling, and a real
// hosting program's output caught off the terminal.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/platform/plugins/remote/HostErrorLog.h"
#include "tests/core/platform/plugins/remote/CaughtErrors.h"
#include "tests/core/platform/plugins/remote/FakeHost.h"

namespace quorl::platform {
namespace {

using remote::HostErrorLog;
using test::CaughtErrors;

// One write may take only part of the text, so the loop goes on from the bytes already written. A
// failed assertion here returns from this helper alone, and the calling test goes on to close the
// descriptor and compare lines.
void writeAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        ASSERT_GT(n, 0);
        done += static_cast<std::size_t>(n);
    }
}

TEST(HostErrorLog, LinesAreSplitCutAndEndedWithThePipe) {
    // Ten bytes over the limit, so the cut shows as a line shorter than the one written.
    const std::string longLine(HostErrorLog::maxLineBytes + 10, 'x');
    std::string many;
    // Five lines more than the log keeps, numbered from 0, so the last kept line can be told by
    // its number.
    for (std::size_t i = 0; i < HostErrorLog::maxLines + 5; ++i) many += "n" + std::to_string(i) + "\n";
    struct Case {
        const char* name;
        std::string written;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"lines", "one\ntwo\n", {"T (b): one", "T (b): two"}},
        {"unended last line", "one\ntail", {"T (b): one", "T (b): tail"}},
        {"empty line kept", "\nafter\n", {"T (b): ", "T (b): after"}},
        {"long line cut", longLine + "\n", {"T (b): " + longLine.substr(0, HostErrorLog::maxLineBytes)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaughtErrors caught;
        // The tag keeps the last part of each path, "T" and "b", and gives the "T (b): " that
        // starts each expected line.
        const int fd = HostErrorLog::open(HostErrorLog::tag("/x/T", "/y/b"));
        ASSERT_GE(fd, 0);
        writeAll(fd, c.written);
        ::close(fd);
        // The descriptor must be closed before this: "tail" has no newline, so only the end of the
        // pipe completes it.
        EXPECT_EQ(caught.after(1), c.expected);
    }
    CaughtErrors caught;
    const int fd = HostErrorLog::open("T");
    writeAll(fd, many);
    ::close(fd);
    const auto lines = caught.after(1);
    // The kept lines plus one notice: the five surplus lines share a single closing line and don't
    // get one each.
    ASSERT_EQ(lines.size(), HostErrorLog::maxLines + 1);
    EXPECT_EQ(lines[HostErrorLog::maxLines - 1], "T: n" + std::to_string(HostErrorLog::maxLines - 1));
    EXPECT_EQ(lines.back(), "T: (further output not logged)");
}

TEST(HostErrorLog, TagNamesTheProgramAndTheBundle) {
    // A bundle path may end in a slash; the name is then the part before it, not an empty text.
    EXPECT_EQ(HostErrorLog::tag("/usr/bin/QuorlPluginHost", "/usr/lib/vst3/ZamVerb.vst3/"),
              "QuorlPluginHost (ZamVerb.vst3)");
    EXPECT_EQ(HostErrorLog::tag("QuorlPluginHost", "ZamVerb.clap"), "QuorlPluginHost (ZamVerb.clap)");
}

// A hosting program's noise reaches the log and not the studio's standard error; with the
// debugging switch it is the other way round.
TEST(HostErrorLog, HostingProgramWritesToTheLogUnlessDebugging) {
    for (const bool debugging : {false, true}) {
        SCOPED_TRACE(debugging ? "debugging" : "quiet");
        // The switch is set before the launch below. The quiet turn removes it explicitly, since
        // the shell that runs the tests may have it set.
        if (debugging) ::setenv("QUORL_DEBUG_PLUGINS", "1", 1);
        else ::unsetenv("QUORL_DEBUG_PLUGINS");
        CaughtErrors caught;
        std::string terminal;
        {
            test::StandardErrorFile standardError;
            auto plugin = test::launchReady(test::fakeLaunch("pass", test::Role::AudioEffect,
                                                             {"FAKE_HOST_STDERR=convolution: samplerate mismatch"}));
            ASSERT_NE(plugin, nullptr);
            ASSERT_EQ(plugin->status(), RemotePlugin::kReady);
            plugin.reset(); // the program has ended: its pipe closes
            if (!debugging) {
                EXPECT_EQ(caught.after(1),
                          std::vector<std::string>{"FakePluginHost (fake.clap): convolution: samplerate mismatch"});
            }
            // Copied out while the catcher still exists, because the checks after this block run
            // when it is gone.
            terminal = standardError.text();
        }
        if (debugging) {
            EXPECT_TRUE(caught.now().empty());
            EXPECT_NE(terminal.find("convolution: samplerate mismatch\n"), std::string::npos) << terminal;
        } else {
            // One word of the message is enough to look for, so a partly leaked line fails too.
            EXPECT_EQ(terminal.find("samplerate"), std::string::npos) << terminal;
        }
    }
    ::unsetenv("QUORL_DEBUG_PLUGINS");
}

} // namespace
} // namespace quorl::platform
