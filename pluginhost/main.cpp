// QuorlPluginHost: describes the plug-ins of a VST3 or CLAP bundle for the scanner, or runs one
// plug-in for the studio in a process of its own, so that a plug-in that crashes or hangs takes
// only this process down.

#include <signal.h>
#include <sys/stat.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/platform/PluginDrawingGuard.h"
#include "core/platform/plugins/PluginEventLoop.h"
#include "core/platform/plugins/remote/RemoteProtocol.h"
#include "pluginhost/Arguments.h"
#include "pluginhost/Describe.h"
#include "pluginhost/Host.h"
#include "pluginhost/QtEventLoop.h"

namespace {

namespace remote = quorl::platform::remote;

// The shared block on `descriptor`, or null when it is not a file at least as large as the
// block: mapping a smaller object succeeds, and the first touch past its end would kill the
// process with SIGBUS.
remote::Block* mapStartBlock(int descriptor) {
    struct stat info {};
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    if (info.st_size < static_cast<off_t>(remote::kBlockBytes)) return nullptr;
    return remote::mapBlock(descriptor, false);
}

int refuse(const char* line) {
    std::fputs(line, stderr);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (quorl::pluginhost::isDescribe(arguments)) quorl::pluginhost::runDescribe(arguments[1], arguments[2]);

    // A write to a closed socket returns an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    quorl::pluginhost::Arguments options = quorl::pluginhost::readArguments(arguments);
    remote::Block* block = mapStartBlock(remote::kHostMemoryDescriptor);
    if (block == nullptr || options.bundle.empty()) return refuse("QuorlPluginHost: start it from Quorl\n");
    if (!remote::blockMatches(*block)) return refuse("QuorlPluginHost: protocol mismatch\n");
    quorl::platform::installPluginDrawingGuard();

    // The platform is chosen before the application object exists, and Qt sees only the
    // program's name: it would take options of its own from the command line.
    const char* display = std::getenv("DISPLAY");
    setenv("QT_QPA_PLATFORM", display != nullptr && display[0] != '\0' ? "xcb" : "offscreen", 1);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    QApplication::setQuitOnLastWindowClosed(false);

    // Installed before any plug-in loads: editors ask for timers and descriptor watches.
    static quorl::pluginhost::QtEventLoop loop;
    quorl::platform::setPluginEventLoop(&loop);
    // Never destroyed: the process ends directly, without running a plug-in's destructor.
    auto* host = new quorl::pluginhost::Host(std::move(options), remote::kHostSocketDescriptor, block);
    host->queueLoad();
    host->startReader();
    return application.exec();
}
