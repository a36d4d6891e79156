#pragma once

#include "studio/model/document/EngineRuntime.h"
#include "studio/model/seams/TimerService.h"
#include "studio/ui/app/LaunchChecks.h"
#include "studio/ui/app/LaunchOptions.h"
#include "studio/ui/support/FindView.h"

#include <QMetaObject>
#include <QObject>
#include <Qt>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace quorl::studio {

class ActivationSource;
class APIServer;
class AuditionOutput;
class BackgroundExecutor;
class Clocks;
class KeyRouter;
class Preferences;
class Prompter;
class Session;
class TrackpadPadCapture;

// What the studio runs on: the program passes the real services, tests fakes and virtual time.
struct StudioServices {
    TimerService& timers;
    Clocks& clocks;
    BackgroundExecutor& background;
    Prompter& prompter;
    Preferences& preferences;
    EngineRuntime runtime{};
    EngineFactory makeEngine{};
    // Ends the event loop with a status; QCoreApplication::exit unless given.
    std::function<void(int)> quit{};
    // The checks a launch flag asks for; none are run without it.
    LaunchChecks::Maker makeChecks{};
};

// The generic parameter panel's height for a plug-in with `parameterCount` parameters (none:
// the plug-in has no parameter model).
int genericPanelHeight(std::optional<int> parameterCount);
// The key the generic panel's size is stored under.
std::string genericPanelSizeKey(const std::string& pluginIdentifier, const std::string& processorID);

// The studio's application delegate: owns the document session and the API server, wires the
// process-wide hooks and runs the launch. Main thread only.
class StudioAppDelegate final : public QObject {
    Q_OBJECT
public:
    // Builds the first engine, the session and the API server. Null, with the engine's
    // message in `error`, when no engine can be made.
    static std::unique_ptr<StudioAppDelegate> make(LaunchOptions options, StudioServices services,
                                                   std::string& error);
    ~StudioAppDelegate() override;

    // Launch finishing; the studio window (registered by then) may be null.
    void applicationDidFinishLaunching(QWidget* studioWindow);

    Session& session() const { return *session_; }
    APIServer& api() const { return *api_; }
    const LaunchOptions& options() const { return options_; }
    KeyRouter* keyRouter() const { return keyRouter_.get(); }
    TrackpadPadCapture* padCapture() const { return padCapture_.get(); }

    // What the launch started, with the monotonic time it ran at.
    struct Event {
        std::string what;
        std::chrono::steady_clock::time_point at;
    };
    const std::vector<Event>& events() const { return events_; }
    // The opening decision of launch finishing.
    bool openingShown() const { return showOpening_; }

    // The snapshot step, run once by the snapshot schedule: once the first visible window has
    // painted it is brought to its final size and drawn, and after that paint the images are
    // written and the process ends.
    void snapshotStep();

    // The first view of class T in the tree under `view`, depth first and pre-order.
    template <class T> static T* find(QWidget* view) { return findView<T>(view); }
    LaunchChecks* diagnostics() const { return diagnostics_.get(); }

    // ---------------------------------------------------------------- activation, documents, quitting
    // Follows the application's activation from here on: while another application is
    // active the plug-in windows and the secondary windows hide and the engine's
    // out-of-process plug-ins hear that we are inactive; coming back (or into one of our
    // plug-in hosts) shows them again. Also routes every request to quit through `requestQuit`.
    void observeActivation();
    void setActivationSource(std::unique_ptr<ActivationSource> source);
    // What the application state says; `observeActivation` connects it.
    void applicationStateChanged(Qt::ApplicationState state);
    void applicationDidBecomeActive();
    // The three calls, in order: the engine, the plug-in windows, the secondary windows.
    void setApplicationActive(bool active);
    // The one way out: asks about unsaved changes ("quit"), then stops the API server, clears
    // this run's recovery copy and ends the event loop. False when the user stays.
    bool requestQuit();
    // The studio window's close button: quits on a blank project; otherwise asks ("close
    // it") and puts a new empty project in place, closing the other windows but the plug-in
    // panels. The studio window itself never closes.
    void studioCloseRequested();
    // Documents from the desktop: the first project package opens; without one every file is
    // imported at the playhead.
    void openDocuments(const std::vector<std::string>& paths);

private:
    StudioAppDelegate(LaunchOptions options, StudioServices services);
    void note(std::string what);
    void later(std::chrono::nanoseconds delay, std::function<void()> work);
    void openingStep();
    void launchFinishStep();
    void folderWork();
    void windowBecameKey();
    void installPluginHooks();
    void snapshotFrame();
    void writeSnapshots();

    LaunchOptions options_;
    StudioServices services_;
    // Made before the session and gone after it: the library's auditions on its engine.
    std::unique_ptr<AuditionOutput> audition_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<APIServer> api_;
    std::unique_ptr<KeyRouter> keyRouter_;
    std::unique_ptr<TrackpadPadCapture> padCapture_;
    std::unique_ptr<LaunchChecks> diagnostics_;
    QMetaObject::Connection windowObserver_;
    std::vector<Timer> timers_;
    std::vector<Event> events_;
    bool showOpening_ = false;
    // Activation, documents, quitting.
    std::unique_ptr<ActivationSource> activation_;
    QMetaObject::Connection activationObserver_;
    class QuitGate* quitGate_ = nullptr;
    // The snapshot's two waits for a paint: before the final frame, and before writing.
    std::unique_ptr<QObject> snapshotWait_;
    std::unique_ptr<QObject> writeWait_;
};

} // namespace quorl::studio
