#include "studio/ui/app/StudioAppDelegate.h"
#include "studio/ui/mixer/PluginWindowSidechain.h"
#include "studio/ui/sampler/SamplerWindowContent.h"

#include "studio/ui/support/Brand.h"

#include "studio/ui/support/EditorViews.h"
#include "studio/model/library/AuditionOutput.h"
#include "studio/model/library/LibraryIndex.h"
#include "studio/model/library/LibraryPreview.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/theme/ThemeColors.h"
#include "studio/model/seams/Clocks.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/session/Session.h"
#include "studio/ui/app/Activation.h"
#include "studio/ui/app/Opening.h"
#include "studio/ui/app/WindowFactories.h"
#include "studio/ui/app/Snapshot.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/support/Attachment.h"
#include "studio/model/api/APIServer.h"
#include "studio/ui/devices/StockEditors.h"
#include "studio/ui/plugins/PluginParameterPanel.h"
#include "studio/ui/plugins/PluginWindows.h"
#include "studio/ui/plugins/PresetBrowser.h"
#include "studio/ui/app/TesterSupport.h"
#include "studio/ui/keys/KeyRouter.h"
#include "studio/ui/performance/PerformanceLaunch.h"
#include "studio/ui/performance/TrackpadPadCapture.h"
#include "studio/ui/support/SystemPatches.h"
#include "studio/ui/support/StudioViews.h"
#include "studio/ui/support/WindowRegistry.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace quorl::studio {

using namespace std::chrono_literals;

namespace {

// The studio's plug-in panel maker, made with the hooks and gone with the delegate.
std::unique_ptr<StudioPluginWindows>& studioPluginWindows() {
    static std::unique_ptr<StudioPluginWindows> shared;
    return shared;
}

} // namespace

int genericPanelHeight(std::optional<int> parameterCount) {
    const long long c = parameterCount ? static_cast<long long>(std::max(*parameterCount, 0)) + 4 : 12;
    return static_cast<int>(std::min(std::max(c / 5 * 104 + 56, 160LL), 560LL));
}

std::string genericPanelSizeKey(const std::string& pluginIdentifier, const std::string& processorID) {
    return "controls." + (pluginIdentifier.empty() ? processorID : pluginIdentifier);
}

std::unique_ptr<StudioAppDelegate> StudioAppDelegate::make(LaunchOptions options, StudioServices services,
                                                           std::string& error) {
    // The session cannot live without an engine, so the first one is made here, where its
    // failure can still be told to the user.
    if (const auto failed = Session::makeFirstEngine(services.makeEngine, services.timers)) {
        error = failed->empty() ? "The audio engine could not be started." : *failed;
        return nullptr;
    }
    WindowFactories::install();
    return std::unique_ptr<StudioAppDelegate>(new StudioAppDelegate(std::move(options), std::move(services)));
}

StudioAppDelegate::StudioAppDelegate(LaunchOptions options, StudioServices services)
    : options_(std::move(options)), services_(std::move(services)) {
    SynchronousDrawing::install();
    CursorDeduplication::install();
    QuietKeys::install();
    Devices::installPluginDrawingGuard();
    services_.preferences.registerDefaults();
    TesterSupport::setUp(services_.preferences, services_.prompter, services_.clocks);
    ThemeStore::shared().load(services_.preferences);
    EditorViews::shared().load(services_.preferences);
    installWindowSweep();
    Opening::shared().setServices(&services_.timers, &services_.clocks);
    // The library is made on first use, on the studio's services.
    LibraryIndex::useServices({&services_.preferences, &services_.timers, &services_.background, &services_.clocks});
    // The library's auditions play through the engine the session holds when they start, so
    // the studio opens one output device.
    audition_ = std::make_unique<AuditionOutput>(AuditionOutput::following(session_), AuditionOutput::Feeding::thread);
    LibraryPreview::useServices({&services_.preferences, &services_.timers, &services_.background, audition_.get()});
    const bool startAudio = !options_.snapshotPath || options_.snapshotPlays();
    session_ = std::make_unique<Session>(
        startAudio, SessionServices{services_.timers, services_.clocks, services_.background, services_.prompter,
                                    services_.preferences, services_.runtime, services_.makeEngine});
    api_ = std::make_unique<APIServer>(*session_);
    LibraryPreview::follow(*session_);
    api_->displayName = Brand::name();
    // Exported files name the application, and finishing an export shows its folder.
    session_->exportSoftware = Brand::name() + " " + TesterSupport::version();
    session_->revealInFileManager = [](const std::string& path, std::function<void()> unopened) {
        const auto& reveal = TesterSupport::services().desktop.reveal;
        return reveal && reveal(path, std::move(unopened));
    };
    if (startAudio) note("audio");
    // The strip's pauses and the windows' remembered pins run on the studio's own services.
    InfoStrip::setEnvironment({&services_.timers, {}, {}, {}, &services_.preferences});
    Attachment::setPreferences(&services_.preferences);
    Attachment::setTimers(&services_.timers);

    // Both hooks reach whatever engine the session holds when they run.
    Session* session = session_.get();
    Preferences::onRenderThreadsChange = [session](std::int64_t n) { session->setRenderThreads(n); };
    ThemeStore::shared().onChange = [session](bool dark) { session->setDarkAppearance(dark); };
}

StudioAppDelegate::~StudioAppDelegate() {
    // The hooks hold the session, which dies with this object.
    Preferences::onRenderThreadsChange = nullptr;
    ThemeStore::shared().onChange = nullptr;
    TesterSupport::tearDown();
    PluginHost::parameterEditor = nullptr;
    PluginHost::samplerEditor = nullptr;
    PluginHost::titleAccessory = nullptr;
    PluginHost::studioWindowNumber = nullptr;
    if (PluginHost::windowFactory == studioPluginWindows().get()) PluginHost::windowFactory = nullptr;
    studioPluginWindows().reset();
    FittingEditorController::setPreferences(nullptr);
    QObject::disconnect(windowObserver_);
    QObject::disconnect(activationObserver_);
    InfoStrip::setEnvironment({});
    Attachment::setPreferences(nullptr);
    Attachment::setTimers(nullptr);
    timers_.clear();
    diagnostics_.reset();
    // An opening still up goes with the services it runs on.
    Opening::shared().setServices(nullptr, nullptr);
    api_.reset();
    // The player stops its audition while the session's engine is still there.
    LibraryPreview::useServices({});
    session_.reset();
    audition_.reset();
    // The library index goes with the services it runs on.
    LibraryIndex::useServices({});
}

void StudioAppDelegate::note(std::string what) { events_.push_back({std::move(what), services_.clocks.monotonic()}); }

void StudioAppDelegate::later(std::chrono::nanoseconds delay, std::function<void()> work) {
    timers_.emplace_back(services_.timers, services_.timers.singleShot(delay, std::move(work)));
}

void StudioAppDelegate::applicationDidFinishLaunching(QWidget* studio) {
    // 1. There is no activation policy to set on this desktop.
    // 2. Behind other windows, or raised and activated.
    const char* behind = std::getenv("QUORL_BEHIND");
    if (behind != nullptr && std::string_view(behind) == "1") {
        for (auto delay : {0ns, std::chrono::nanoseconds(300ms), std::chrono::nanoseconds(1s)})
            later(delay, [this] {
                note("lower");
                for (QWidget* w : WindowRegistry::windows()) w->lower();
            });
    } else if (studio != nullptr) {
        note("activate");
        studio->raise();
        studio->activateWindow();
    }
    // 3.
    keyRouter_ = std::make_unique<KeyRouter>(*session_, &services_.preferences);
    padCapture_ = std::make_unique<TrackpadPadCapture>(*session_);
    // 4. The checks leave through the event loop's exit, never through the quitting path.
    if (services_.makeChecks)
        diagnostics_ = services_.makeChecks(options_, *session_, services_.timers, [this](int status) {
            if (services_.quit) services_.quit(status);
            else QCoreApplication::exit(status);
        });
    if (diagnostics_) diagnostics_->start();
    if (options_.padsCheck)
        later(2s, [this] {
            PerformanceLaunch::runPadsCheck(*padCapture_, *session_, [this](int status) {
                if (services_.quit) services_.quit(status);
                else QCoreApplication::exit(status);
            });
        });
    if (options_.settingsTab) {
        services_.preferences.set("settingsTab", *options_.settingsTab);
        SecondaryWindows::shared().show(SecondaryWindows::Kind::settings, *session_);
    }
    // 5.
    installPluginHooks();
    // 6.
    for (QWidget* w : WindowRegistry::windows()) UnusedKeys::install(*w, *session_);
    // 7.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        windowObserver_ = connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow*) { windowBecameKey(); });
    // 8. A snapshot launch never listens for clients.
    if (!options_.snapshotPath) {
        api_->start();
        note("api");
    }
    // 9.
    if (options_.isOrdinaryLaunch()) {
        note("autosave");
        // Test programs keep the user's recovery folder out of their way.
        if (!Session::runningTests()) {
            session_->startAutosave();
            // A normal quit leaves no copy to offer at the next launch.
            connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
                if (session_) session_->clearRecovery();
            });
        }
        later(800ms, [this] {
            note("postLaunch");
            if (!Session::runningTests()) session_->offerRecoveries();
            TesterSupport::noteNewCrash(*session_);
            TesterSupport::checkForUpdates(false);
        });
        note("observeActivation");
        observeActivation();
        showOpening_ = options_.opening || services_.preferences.boolean("pref.openingAnimation");
    } else {
        note("observeActivation");
        observeActivation();
        showOpening_ = options_.opening;
    }
    // 10.
    if (diagnostics_) diagnostics_->startOpeningCheck();
    // 11.
    openingStep();
    // 12.
    later(0ns, [this] { launchFinishStep(); });
}

void StudioAppDelegate::openingStep() {
    if (!showOpening_) return;
    QWidget* studio = WindowRegistry::firstWithPrefix("studio");
    if (studio == nullptr) return;
    bool sound = false;
    if (options_.snapshotPath || options_.openingCheck) sound = false;
    else if (options_.opening) sound = true;
    else sound = services_.preferences.boolean("pref.openingSound") && Opening::systemSoundsOn();
    Opening::shared().begin(*studio, sound, options_.snapshotPath.has_value());
}

void StudioAppDelegate::launchFinishStep() {
    note("launchFinish");
    openingStep();
    options_.apply(*session_, services_.timers, [this] { snapshotStep(); });
    if (options_.keys) PerformanceLaunch::showKeys(*session_);
    if (options_.pads) PerformanceLaunch::showPads(*session_);
    if (!options_.snapshotPath || options_.snapshotPlays()) {
        if (Opening::shared().isUp()) Opening::shared().afterwards.push_back([this] { folderWork(); });
        else folderWork();
    }
}

void StudioAppDelegate::folderWork() {
    if (session_->folderWorkStarted) return;
    session_->folderWorkStarted = true;
    note("folderWork");
    LibraryIndex::shared().start();
}

void StudioAppDelegate::windowBecameKey() {
    QWidget* key = QApplication::activeWindow();
    if (key == nullptr) return;
    UnusedKeys::install(*key, *session_);
    if (key->objectName().toStdString().rfind("studio", 0) != 0) {
        // Kept as data: other windows may float over a full-screen studio but never go full
        // screen themselves.
        key->setProperty("fullScreenAuxiliary", true);
        key->setProperty("fullScreenNone", true);
    }
}

void StudioAppDelegate::installPluginHooks() {
    Session* session = session_.get();
    studioPluginWindows() = std::make_unique<StudioPluginWindows>(&services_.timers);
    PluginHost::windowFactory = studioPluginWindows().get();
    FittingEditorController::setPreferences(&services_.preferences);
    // Only X11 windows can be a host program window's transient parent; elsewhere none is sent
    // (asking for a window id would make native windows for nothing).
    PluginHost::studioWindowNumber = []() -> std::uint32_t {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return 0;
        QWidget* studio = WindowRegistry::firstWithPrefix("studio");
        return studio != nullptr ? static_cast<std::uint32_t>(studio->winId()) : 0;
    };
    PluginHost::parameterEditor = [session](const std::string& processorID) -> QWidget* {
        const auto& processors = session->state().processors.notes();
        const auto found = std::find_if(processors.begin(), processors.end(),
                                        [&](const auto& p) { return p.id == processorID; });
        if (found == processors.end()) return nullptr;
        if (QWidget* stock = StockEditors::controller(processorID, *session)) return stock;
        const PluginModel* model = session->plugins().model(processorID);
        const int height =
            genericPanelHeight(model != nullptr ? std::optional<int>(int(model->parameters.size())) : std::nullopt);
        auto* panel = new Themed([session, processorID]() -> QWidget* {
            return new PluginParameterPanel(*session, processorID);
        });
        return new FittingEditorController(panel, QSize(500, height), QSize(300, 160),
                                           genericPanelSizeKey(found->plugin.value_or(""), processorID));
    };
    PluginHost::samplerEditor = [session](const std::string& processorID) -> QWidget* {
        return SamplerWindowContent::controller(*session, processorID);
    };
    PluginHost::titleAccessory = [session](const std::string& processorID) -> QWidget* {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setSpacing(10);
        layout->setAlignment(Qt::AlignVCenter);
        layout->addWidget(new PresetBrowser(*session, processorID, true));
        layout->addWidget(new PluginWindowSidechain(*session, processorID));
        return row;
    };
}

namespace {

QWidget* snapshotFirstVisibleWindow() {
    for (QWidget* w : WindowRegistry::windows())
        if (w->isVisible()) return w;
    return nullptr;
}

} // namespace

void StudioAppDelegate::snapshotStep() {
    note("snapshotStep");
    // The window's first complete paint says it is ready, however long the launch took.
    snapshotWait_ = std::make_unique<Snapshot::PaintWait>(snapshotFirstVisibleWindow(), [this] { snapshotFrame(); });
}

void StudioAppDelegate::snapshotFrame() {
    note("snapshotFrame");
    if (options_.editor)
        if (const auto clip = session_->notes().editorClip())
            session_->pianoViewport().frame(*clip, session_->notes().editorNotes());
    QWidget* first = snapshotFirstVisibleWindow();
    if (first != nullptr) {
        if (options_.size) first->resize(static_cast<int>(options_.size->width), static_cast<int>(options_.size->height));
        if (options_.fit) {
            if (first->layout() != nullptr) first->layout()->activate();
            session_->arrangementViewport().zoomToFit(session_->state().contentEnd());
        }
        // One point wider and back forces a fresh layout and drawing at the final size.
        const QRect frame = first->geometry();
        first->setGeometry(frame.adjusted(0, 0, 1, 0));
        first->setGeometry(frame);
        first->repaint();
    }
    // Written after the paint that follows what the frame changed.
    writeWait_ = std::make_unique<Snapshot::PaintWait>(first, [this] { writeSnapshots(); });
}

void StudioAppDelegate::writeSnapshots() {
    const std::string path = *options_.snapshotPath;
    // The parts are drawn while the main image encodes; all are on disk once `finish` ran.
    auto encodes = std::make_shared<Snapshot::Encodes>();
    const auto main = Snapshot::write(path, options_, *encodes);
    Snapshot::writeParts(*session_, services_.preferences, path, *encodes);
    auto finish = [encodes, main, path]() mutable {
        const bool written = main && encodes->result(*main);
        encodes.reset();
        std::fflush(stdout);
        std::fflush(stderr);
        // A script trusts the exit status, so a missing main image is a failure.
        int status = 0;
        std::error_code ec;
        if (!written || !std::filesystem::is_regular_file(path, ec)) {
            std::fprintf(stderr, "snapshot: %s was not written\n", path.c_str());
            status = 1;
        } else {
            std::printf("%s\n", path.c_str());
        }
        std::fflush(stdout);
        std::fflush(stderr);
        return status;
    };
    int status = 0;
    if (Snapshot::writesDeferred()) {
        // The program waits for the pictures before it exits, so the studio and its project
        // are torn down while they encode rather than after.
        Snapshot::keepPending(std::move(finish));
        note("snapshotPending");
    } else {
        status = finish();
        note(status == 0 ? "snapshotWritten" : "snapshotFailed");
    }
    if (services_.quit) services_.quit(status);
    else QCoreApplication::exit(status);
}

} // namespace quorl::studio
