// The studio program.

#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/Clocks.h"
#include "studio/model/seams/IdlePolls.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/QtTimerService.h"
#include "studio/model/catalog/PluginCatalog.h"
#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/ui/support/Brand.h"
#include "studio/ui/app/LaunchOptions.h"
#include "studio/ui/app/SingleInstance.h"
#include "studio/ui/app/Snapshot.h"
#include "studio/ui/app/StudioApp.h"
#include "studio/ui/app/StudioAppDelegate.h"
#include "studio/model/session/Session.h"
#include "studio/ui/app/TesterSupport.h"
#include "studio/ui/app/checks/DiagnosticLaunches.h"
#include "studio/ui/app/checks/StringsCheck.h"
#include "studio/ui/support/Folders.h"
#include "studio/ui/support/WidgetPrompter.h"


#include <QMainWindow>
#include <QStyleFactory>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace quorl::studio;
    // Help, the version and mistakes on the command line answer before any window, display or
    // audio device is touched, so they work on any machine.
    std::vector<std::string> arguments(argv, argv + argc);
    const CommandLineAnswer answer = readCommandLine(arguments);
    switch (answer.kind) {
    case CommandLineAnswer::Kind::help: std::fputs(launchHelp().c_str(), stdout); return 0;
    case CommandLineAnswer::Kind::version: std::printf("%s\n", launchVersion().c_str()); return 0;
    case CommandLineAnswer::Kind::mistake:
        std::fprintf(stderr, "%s\n%.*s\n", answer.problem.c_str(), static_cast<int>(launchHelpHint.size()),
                     launchHelpHint.data());
        return 2;
    case CommandLineAnswer::Kind::start: break;
    }
    // A peer that goes away mid-write must not end the studio.
    std::signal(SIGPIPE, SIG_IGN);
    // A crash leaves a short report that the next launch notices.
    TesterSupport::installCrashHandler(TesterSupport::defaultCrashFolder());

    LaunchOptions::setArguments(arguments);
    const LaunchOptions& options = LaunchOptions::current();
    // One studio per user: a second launch hands its documents to the first and ends.
    // Snapshot and check launches run beside it and leave the lock alone.
    const std::vector<std::string> documents = filesArguments(arguments);
    std::unique_ptr<SingleInstance> instance;
    if (!options.snapshotPath && !options.runsCheck()) {
        const std::string runtime = Folders::runtime();
        auto claim = SingleInstance::claim(runtime.empty() ? std::string() : Folders::quorl(runtime), documents);
        if (claim.role == SingleInstance::Role::handedOver) return 0;
        // A studio that holds the lock but did not answer is still running on its documents:
        // a second one beside it would open them twice.
        if (claim.role == SingleInstance::Role::unanswered) {
            std::fprintf(stderr, "%s\n", claim.problem.c_str());
            return 1;
        }
        if (claim.role == SingleInstance::Role::unavailable) std::fprintf(stderr, "%s\n", claim.problem.c_str());
        instance = std::move(claim.instance);
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "xcb", 1); // plug-in editors embed X11 windows
    // Qt gets the program's name and only its own options (a session manager's "-session ID"
    // among them): it would take others such as "--plugin" for itself. It keeps both, so they
    // live as long as the application.
    std::vector<std::string> toolkit = toolkitArguments(arguments);
    std::vector<char*> qtArgv;
    for (std::string& word : toolkit) qtArgv.push_back(word.data());
    qtArgv.push_back(nullptr);
    int qtArgc = static_cast<int>(toolkit.size());
    QuorlApplication application(qtArgc, qtArgv.data());
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    // The strings check tells translated texts by their marks, so they must be on before the
    // first widget takes its texts.
    if (options.stringsCheck) StringsCheck::installMarking();

    // The studio, unlike tests and tools, lists the installed VST3 and CLAP plug-ins.
    PluginCatalogStore::useInstalledPlugins();
    PluginCatalog::brandName = [] { return Brand::name(); };
    QtTimerService timers;
    ThreadPoolExecutor background;
    WidgetPrompter prompter;
    Preferences preferences;
    EngineRuntime runtime = studioRuntime();
    std::string error;
    auto app = StudioApp::make(options, StudioServices{timers, SystemClocks::shared(), background, prompter,
                                                        preferences, runtime, {}, {}, DiagnosticLaunches::maker()},
                               error);
    if (!app) {
        // A launch that nobody watches reports on standard error; others get one alert.
        const bool unattended = options.snapshotPath || options.runsCheck();
        if (unattended) std::fprintf(stderr, "%s\n", error.c_str());
        else prompter.alert("Quorl cannot start", error, Prompter::Style::critical);
        return 1;
    }
    prompter.setParent(&app->window());
    if (instance) {
        StudioApp* studio = app.get();
        instance->onReceived = [studio](const std::vector<std::string>& handed) {
            if (!handed.empty()) studio->delegate().openDocuments(handed);
            studio->window().raise();
            studio->window().activateWindow();
        };
        instance->start();
    }
    // The display polls rest while the program and the output are still; whatever the engine
    // is handed wakes them.
    StudioApp* shown = app.get();
    IdlePolls::shared().setOutputQuiet([shown] { return shown->delegate().session().outputQuiet(); });
    wakeIdlePollsOnOutput(true);
    Snapshot::deferWrites(true);
    app->launch();
    if (!documents.empty()) {
        StudioApp* studio = app.get();
        timers.post([studio, documents] { studio->delegate().openDocuments(documents); });
    }
    int status = QApplication::exec();
    wakeIdlePollsOnOutput(false);
    IdlePolls::shared().setOutputQuiet({});
    instance.reset();
    app.reset();
    // A snapshot launch's pictures, encoding while the studio was torn down.
    if (const auto written = Snapshot::finishPending()) status = *written;
    return status;
}
