/*
 * Times how long plug-in editors take to open and draw, and checks how their windows stack against
 * each other and the studio's own. `run` times the plug-ins already in the project twice each and
 * can then add one more by its catalogue identifier; `order` drives one local and one host-process
 * editor through a series of raises and records named yes or no results. Both are coroutines that
 * poll on timers and hand over their result through `done`. After a wait they test the guard
 * first: once its object is destroyed they return without calling `done`, since what they refer to
 * may be gone too.
 */
#include "studio/ui/app/checks/PluginWindowCheck.h"

#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/session/Session.h"
#include "studio/model/document/SessionSupport.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/text/NumberText.h"
#include "studio/ui/support/WindowRegistry.h"
#include "studio/ui/support/Attachment.h"
#include "studio/ui/support/SecondaryWindows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QSaveFile>
#include <QScreen>
#include <QStringDecoder>
#include <QWidget>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

namespace quorl::studio {

using namespace std::chrono_literals;

namespace plugin_window_check_detail {

// `co_await` on work that reports its value through a callback (another task of the check):
// the task resumes with the value. Work that answers before `start` returns goes on without
// suspending.
template <class T> class Completion {
public:
    explicit Completion(std::function<void(std::function<void(T)>)> start) : start_(std::move(start)) {}
    bool await_ready() const noexcept { return false; }
    // An answer that arrives inside `start_` finds `suspended` false and is only stored; returning
    // false then lets the task run on. A later answer finds it true and resumes the task. The
    // callback shares `state`, so it stays valid even if the awaiter is gone by then.
    bool await_suspend(std::coroutine_handle<> task) {
        auto state = state_;
        state->task = task;
        start_([state](T value) {
            // Only the first answer counts; another would overwrite the value and resume a task
            // that has already moved on.
            if (state->finished) return;
            state->finished = true;
            state->value = std::move(value);
            if (state->suspended) state->task.resume();
        });
        if (state->finished) return false;
        state->suspended = true;
        return true;
    }
    // Moves the value out, so a completion can be awaited once only.
    T await_resume() { return std::move(state_->value); }

private:
    struct State {
        std::coroutine_handle<> task;
        // Built before any answer exists, so `T` needs a default constructor.
        T value{};
        bool finished = false;
        bool suspended = false;
    };
    std::function<void(std::function<void(T)>)> start_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Readings are in seconds, and only differences between them are used, so the starting point does
// not matter. The fallback is the steady clock, which is not set back when the system time
// changes.
std::function<double()> clockOf(const PluginWindowCheck::Context& context) {
    if (context.seconds) return context.seconds;
    return [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
}

// Milliseconds between two readings, as the lines print them.
std::string milliseconds(double from, double to) { return fixedText((to - from) * 1000.0, 0); }

// Presence is what counts: an empty value is set too.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// Null both when the processor has no window here and when its window is not itself a widget.
QWidget* panelWidget(const PluginHost& plugins, const std::string& processorID) {
    return dynamic_cast<QWidget*>(plugins.window(processorID));
}

// `winId` creates the native window if there is none yet, so the result can be looked up in the
// window list. X11 window numbers fit in 32 bits.
std::uint32_t windowNumber(QWidget& window) { return static_cast<std::uint32_t>(window.winId()); }

// The timing line of one opening (`time` of the check).
SweepTask timeOpening(std::string label, Session& session, std::string processorID,
                      PluginWindowCheck::Context context, const PluginWindowCheck::PaintTracker& paints,
                      std::function<void(std::string)> done) {
    // Watches the caller's guard object through the waits, which are also given it.
    QPointer<QObject> guard(context.guard);
    const auto now = clockOf(context);
    TimerService& timers = *context.timers;
    PluginHost& plugins = session.plugins();
    const std::string id = processorID;
    const double t0 = now();
    session.devices().openPlugin(id);
    const double t1 = now();
    // Running out of time is no error here: the reading below then simply shows about 10000 ms.
    co_await until(timers, [&] { return plugins.isEditorVisible(id); }, 2ms, 10s, guard);
    const double t2 = now();
    // A host-process window paints in another process, where no paint event can be seen from here,
    // so it counts as drawn as soon as it is in front. A local one must be fully opaque and have
    // painted since it was last shown. The ten seconds run from `t0`, so the time already spent on
    // coming to the front is included.
    const auto drawn = [&] {
        if (plugins.remote.contains(id)) return true;
        if (now() - t0 >= 10.0) return true;
        QWidget* panel = panelWidget(plugins, id);
        return panel != nullptr && panel->windowOpacity() >= 1.0 && paints.paintedSinceShown(panel);
    };
    co_await until(timers, drawn, 2ms, 10s, guard);
    const double t3 = now();
    // `guard.isNull()` is also true when no guard was given, so the original pointer has to be
    // asked as well.
    const bool ended = context.guard != nullptr && guard.isNull();
    if (const auto folder = variable("QUORL_PLUGIN_WINDOW_SNAPSHOT");
        folder && !ended && panelWidget(plugins, id) != nullptr) {
        // The last reading is already taken, so this pause does not enter the times. The panel is
        // looked up again afterwards because it may have closed.
        co_await wait(timers, 1500ms, guard);
        if (QWidget* panel = panelWidget(plugins, id)) {
            const QString file = QDir(QString::fromStdString(*folder))
                                     .filePath(QString::fromStdString(PluginWindowCheck::snapshotFileName(label)));
            const QImage picture = WindowCapture::capture(*panel);
            if (!picture.isNull()) WindowCapture::save(picture, file);
        }
    }
    // The three times are all counted from `t0`, not from one another: readings of 0, 0.012, 0.150
    // and 0.300 seconds print as 12, 150 and 300 ms.
    done(label + " (" + PluginWindowCheck::windowKind(plugins, id) + "): call " + milliseconds(t0, t1) +
         " ms, ordered front " + milliseconds(t0, t2) + " ms, drawn " + milliseconds(t0, t3) + " ms");
}

} // namespace plugin_window_check_detail

// A file that cannot be opened and one that is not valid UTF-8 give the same single "FAIL" line.
// Blank lines are dropped: "a", an empty line and "b" come back as two lines.
PluginWindowCheck::Lines PluginWindowCheck::dragReport(const std::string& path) {
    const PluginWindowCheck::Lines nothing{"FAIL dragCheck (the host wrote nothing)"};
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return nothing;
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError()) return nothing;
    PluginWindowCheck::Lines lines;
    for (const QString& piece : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) lines.push_back(piece.toStdString());
    return lines;
}

namespace plugin_window_check_detail {

// Errors are ignored because a file that is not there is the usual case.
void removeFile(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

} // namespace plugin_window_check_detail

namespace PluginWindowCheck {

using namespace plugin_window_check_detail;

// The host process is asked about first, so it decides even if the processor is also listed with a
// generic editor.
std::string windowKind(const PluginHost& plugins, const std::string& processorID) {
    if (plugins.remote.contains(processorID)) return "host process";
    if (plugins.genericEditors.contains(processorID)) return "generic view";
    return "own view";
}

// A process number of 0 stands for no host and matches nothing; otherwise entries without a known
// owner could pass for the host's. Windows of the host on layer 0 or below are not counted either.
bool isHostWindow(const ListedWindow& entry, std::int32_t hostPID) {
    return hostPID != 0 && entry.ownerPID == hostPID && entry.layer > 0;
}

// Walks from front to back and lets the first window that matters decide: an unrelated window,
// then a host window, then the panel gives false. Empty when neither is listed, which callers must
// not read as either answer.
std::optional<bool> localInFront(const std::vector<ListedWindow>& list, std::uint32_t panel, std::int32_t hostPID) {
    for (const ListedWindow& entry : list) {
        if (entry.window == panel) return true;
        if (isHostWindow(entry, hostPID)) return false;
    }
    return std::nullopt;
}

// Plug-in windows may be any number, even none, but must all lie behind the first two. "settings",
// "history", "plugin", "plugin" passes; "settings", "plugin", "history" fails. The size is tested
// first so that the two indexed reads stay in range.
bool orderPasses(const std::vector<std::string>& labels) {
    if (labels.size() < 2 || labels[0] != "settings" || labels[1] != "history") return false;
    return std::all_of(labels.begin() + 2, labels.end(), [](const std::string& l) { return l == "plugin"; });
}

std::string orderText(const std::vector<std::string>& labels) {
    std::string text = "[";
    for (std::size_t i = 0; i < labels.size(); ++i) text += (i > 0 ? ", \"" : "\"") + labels[i] + "\"";
    return text + "]";
}

// Makes a label into one plain file name: "open EQ/2" becomes "open EQ_2.png", and a leading dot
// gets an underscore in front so the file is not hidden. The name is cut before the extension is
// added, so a long label cannot push ".png" off.
std::string snapshotFileName(const std::string& label) {
    std::string name = label;
    for (char& c : name)
        if (c == '/' || c == '\0') c = '_';
    if (name.starts_with('.')) name.insert(name.begin(), '_');
    static const std::string extension = ".png";
    return support::cutToBytes(name, support::longestFileName - extension.size()) + extension;
}

// Installed on the application, the filter sees the events of every widget without each window
// having to be registered. Without an application there is nothing to watch.
PaintTracker::PaintTracker() {
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->installEventFilter(this);
}

PaintTracker::~PaintTracker() {
    // The application may have ended before the tracker, so it is asked for again.
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(this);
}

// Showing a top-level window clears its mark, and a paint of the window or any widget inside it
// sets it again. A reopened window therefore has to paint anew before it counts as drawn. The base
// call returns false, so no event is held back from its receiver.
bool PaintTracker::eventFilter(QObject* watched, QEvent* event) {
    if (watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && widget->isWindow()) painted_.erase(widget);
        else if (event->type() == QEvent::Paint) painted_.insert(widget->window());
    }
    return QObject::eventFilter(watched, event);
}

SweepTask run(Session& session, std::optional<std::string> identity, Context context, std::function<void(Lines)> done) {
    QPointer<QObject> guard(context.guard);
    const bool guarded = context.guard != nullptr;
    // With no guard given this stays false, and the task runs to its end.
    const auto gone = [&] { return guarded && guard.isNull(); };
    const auto now = clockOf(context);
    TimerService& timers = *context.timers;
    PluginHost& plugins = session.plugins();
    // Has to exist before the first window opens, or that window's first paint would be missed; it
    // stays installed until this coroutine ends.
    const PaintTracker paints;
    Lines report;

    // The processors as they are now: the additions below do not join the list.
    const std::vector<Processor> processors = session.state().processors.notes();
    for (const Processor& processor : processors) {
        if (!processor.plugin) continue;
        const std::string id = processor.id;
        co_await until(timers, [&] { return plugins.instances.contains(id); }, 5ms, 10s, guard);
        if (gone()) co_return;
        // The first pass opens the editor for the first time in this check; the second shows it
        // again after it was hidden, so the two lines can be compared.
        static constexpr std::array<const char*, 2> openings{"open ", "reopen "};
        for (const char* opening : openings) {
            Completion<std::string> timed([&, label = opening + processor.name](std::function<void(std::string)> line) {
                timeOpening(label, session, id, context, paints, std::move(line));
            });
            report.push_back(co_await timed);
            if (gone()) co_return;
            plugins.hideWindow(id);
            // Needed only between the two openings, to let the hiding take effect before the
            // window is asked for again. The text is compared by content, not by pointer.
            if (std::string_view(opening) == "open ") co_await wait(timers, 200ms, guard);
            if (gone()) co_return;
        }
    }
    if (!identity) {
        done(std::move(report));
        co_return;
    }

    // The catalogue fills in while its first scan describes the installed bundles (a new home
    // has no scan cache): an identity not listed yet is looked for again until the scan ends.
    const auto& catalogue = PluginCatalogStore::shared();
    // Searches afresh on each call. The catalogue can change while the task waits, so an iterator
    // kept across a wait might point into a list that is gone.
    const auto listed = [&] {
        return std::find_if(catalogue.components().begin(), catalogue.components().end(),
                            [&](const PluginComponent& c) { return c.identifier == *identity; });
    };
    co_await until(timers, [&] { return listed() != catalogue.components().end() || catalogue.scanning() == 0; },
                   100ms, 60s, guard);
    if (gone()) co_return;
    // A check asked to time a plug-in it could not add has failed, and says so.
    const auto component = listed();
    if (component == catalogue.components().end()) {
        report.push_back("FAIL no plug-in " + *identity + " in the catalogue");
        done(std::move(report));
        co_return;
    }
    // A copy, so later changes to the catalogue cannot reach it.
    const PluginComponent chosen = *component;
    std::optional<std::string> trackID;
    // An instrument needs a track that takes notes; for other roles the first track will do,
    // whatever its kind.
    for (const Track& track : session.state().tracks.notes())
        if (chosen.role != PluginRole::instrument || track.input.notes) {
            trackID = track.id;
            break;
        }
    if (!trackID) {
        report.push_back("FAIL no track for " + *identity);
        done(std::move(report));
        co_return;
    }
    const auto dragFile = variable("QUORL_PLUGIN_WINDOW_DRAG");
    // A file from an earlier run would satisfy the wait further down at once and be reported as
    // this run's result.
    if (dragFile) removeFile(*dragFile);

    const double t0 = now();
    // Nothing here opens the editor separately; the wait below counts on adding the plug-in to
    // bring up its window.
    const auto added = session.devices().addPlugin(chosen, *trackID, true);
    if (!added) {
        report.push_back("FAIL add failed");
        done(std::move(report));
        co_return;
    }
    const double t1 = now();
    const std::string id = *added;
    std::optional<double> loaded;
    // Besides answering, this notes the first poll at which the instance exists. If the window is
    // already visible by then, `loaded` stays empty and the line prints the window time for both.
    // After ten seconds it answers true, so a window that never comes still yields a line.
    const auto shown = [&] {
        if (plugins.isEditorVisible(id)) return true;
        if (!loaded && plugins.instances.contains(id)) loaded = now();
        return now() - t0 >= 10.0;
    };
    co_await until(timers, shown, 2ms, 10s, guard);
    if (gone()) co_return;
    const double t2 = now();
    report.push_back("add " + chosen.name + ": commit " + milliseconds(t0, t1) + " ms, loaded " +
                     milliseconds(t0, loaded.value_or(t2)) + " ms, window " + milliseconds(t0, t2) + " ms");

    // The drag file is awaited only for a plug-in in the host process. If it does not appear
    // within 20 seconds, `dragReport` cannot open it and supplies the "FAIL" line.
    if (dragFile && plugins.remote.contains(id)) {
        const std::string path = *dragFile;
        co_await until(timers, [&] { return std::filesystem::exists(path); }, 100ms, 20s, guard);
        if (gone()) co_return;
        for (std::string& line : dragReport(path)) report.push_back(std::move(line));
        removeFile(path);
    }
    done(std::move(report));
}

SweepTask order(Session& session, Context context, std::function<void(Results)> done) {
    QPointer<QObject> guard(context.guard);
    const bool guarded = context.guard != nullptr;
    const auto gone = [&] { return guarded && guard.isNull(); };
    TimerService& timers = *context.timers;
    PluginHost& plugins = session.plugins();
    // The system's list is made only when the caller supplies none. `own` keeps it alive in the
    // coroutine's frame for as long as `windows` refers to it.
    std::unique_ptr<WindowList> own;
    if (context.windows == nullptr) own = WindowList::system();
    WindowList& windows = context.windows != nullptr ? *context.windows : *own;
    const auto print = [&](const std::string& line) {
        if (context.output != nullptr) context.output->line(line);
    };
    Results results;

    // Where a plug-in runs is known once the catalogue has described its bundle: a new home
    // has no scan cache, and until its first scan ends a host plug-in is not yet placed.
    co_await until(timers, [] { return PluginCatalogStore::shared().scanning() == 0; }, 100ms, 60s, guard);
    if (gone()) co_return;
    // The first plug-in of each kind is taken. Both are needed, as the checks below compare one
    // window with the other.
    std::optional<std::string> local, host;
    for (const Processor& processor : session.state().processors.notes()) {
        if (!processor.plugin) continue;
        const bool remote = plugins.remote.contains(processor.id);
        if (!remote && !local) local = processor.id;
        if (remote && !host) host = processor.id;
    }
    if (!local || !host) {
        done({{"projectHasBothKinds", false}});
        co_return;
    }
    const std::string l = *local, h = *host;
    const std::array<std::string, 2> both{l, h};
    for (const std::string& id : both) {
        co_await until(timers, [&] { return plugins.instances.contains(id); }, 10ms, 10s, guard);
        if (gone()) co_return;
    }
    session.devices().openPlugin(h);
    session.devices().openPlugin(l);
    co_await until(timers, [&] { return plugins.window(l) != nullptr && plugins.isEditorVisible(h); }, 20ms, 5s, guard);
    if (gone()) co_return;
    co_await wait(timers, 300ms, guard);
    if (gone()) co_return;

    // Read after the host's editor was opened, so that its process is there to be asked.
    const std::int32_t hostPID = session.devices().pluginHostPID(h);
    const QPointer<QWidget> panel = panelWidget(plugins, l);
    if (panel == nullptr) {
        done({{"localWindowOpened", false}});
        co_return;
    }
    // Taken once and kept as a number, so the window list can still be searched if the panel goes
    // away during a wait.
    const std::uint32_t panelNumber = windowNumber(*panel);
    const auto inFront = [&] { return localInFront(windows.read(), panelNumber, hostPID); };
    // Level 3 and to the front, then directly above a host window that still lies in front.
    const auto raisePanel = [&] {
        if (panel == nullptr) return;
        WindowLevels::setLevel(*panel, WindowLevels::floating);
        panel->show();
        panel->raise();
        // Meeting the panel first means no host window lies above it, and nothing is left to do.
        // Otherwise the panel is placed right above the frontmost host window.
        for (const ListedWindow& entry : windows.read()) {
            if (entry.window == panelNumber) break;
            if (isHostWindow(entry, hostPID)) {
                windows.orderAbove(panelNumber, entry.window);
                break;
            }
        }
    };

    // Where the setting lists "plugin" as detached, the panel is not expected to follow the
    // studio, and the check passes without asking.
    const auto detached = session.preferences().textList("detachedWindows").value_or(std::vector<std::string>{});
    results["attachedByDefault"] =
        std::find(detached.begin(), detached.end(), "plugin") != detached.end() || PluginPanels::followsStudio(*panel);
    raisePanel();
    co_await wait(timers, 300ms, guard);
    if (gone()) co_return;
    // Comparing with `true` makes an empty answer fail: a panel missing from the list has not been
    // raised.
    results["audioUnitRaisedAboveHostWindow"] = inFront() == true;

    // Turns the order round, and the next step turns it back. A stacking that never changed could
    // not pass all three checks. Here too an empty answer fails, being neither true nor false.
    session.devices().openPlugin(h);
    co_await wait(timers, 300ms, guard);
    if (gone()) co_return;
    results["hostWindowRaisedAboveAudioUnit"] = inFront() == false;

    raisePanel();
    co_await wait(timers, 300ms, guard);
    if (gone()) co_return;
    results["audioUnitRaisedAgain"] = inFront() == true;

    session.setApplicationActive(true);
    plugins.setLocalWindowsShown(true);
    SecondaryWindows::shared().setShown(true);
    results["windowsStayShown"] = panel != nullptr && panel->isVisible() && plugins.isEditorVisible(h);

    // Showing a secondary window makes it key in front at once here, so History is shown
    // before Settings for Settings to end in front, above History.
    SecondaryWindows::shared().show(SecondaryWindows::Kind::history, session);
    SecondaryWindows::shared().show(SecondaryWindows::Kind::settings, session);
    // Both plug-in windows are raised last, so the check shows that Settings and History stay
    // above them even then.
    session.devices().openPlugin(h);
    raisePanel();
    co_await wait(timers, 400ms, guard);
    if (gone()) co_return;

    // Our windows by their X number, the host's by its process; only these three labels count.
    std::vector<std::string> labels;
    // Read after the wait and used up before the next one, so these plain pointers stay valid.
    const QWidgetList ours = QApplication::topLevelWidgets();
    for (const ListedWindow& entry : windows.read()) {
        std::string label;
        // `internalWinId` only reports a native window, where `winId` would create one and so
        // alter what is being checked. Widgets without one give 0 and are passed over.
        const auto mine = std::find_if(ours.begin(), ours.end(), [&](QWidget* w) {
            return w->internalWinId() != 0 && static_cast<std::uint32_t>(w->internalWinId()) == entry.window;
        });
        // The panel is told by identity, our other windows by object name. Unrelated windows get
        // no label that counts, so they may lie anywhere without spoiling the order.
        if (mine != ours.end()) label = *mine == panel ? "plugin" : (*mine)->objectName().toStdString();
        else if (isHostWindow(entry, hostPID)) label = "plugin";
        if (label == "settings" || label == "history" || label == "plugin") labels.push_back(label);
    }
    results["settingsAboveHistoryAbovePlugins"] = orderPasses(labels);
    if (!orderPasses(labels)) print("window order, front to back: " + orderText(labels));
    SecondaryWindows::shared().closeAll();

    const QPointer<QWidget> studio = WindowRegistry::firstWithPrefix("studio");
    // The results gathered so far are still delivered; the two full-screen entries are then
    // absent, not false.
    if (studio == nullptr) {
        done(std::move(results));
        co_return;
    }
    studio->raise();
    studio->activateWindow();
    co_await wait(timers, 500ms, guard);
    if (gone()) co_return;
    if (studio != nullptr) studio->showFullScreen();
    co_await wait(timers, 3s, guard);
    if (gone()) co_return;
    // Without a window manager xcb reports the state while the size stays: both must hold.
    const bool entered = studio != nullptr && studio->windowState().testFlag(Qt::WindowFullScreen) &&
                         studio->screen() != nullptr && studio->geometry().contains(studio->screen()->geometry());
    if (!entered) {
        print("SKIP full screen (the studio couldn't enter it here: it must be the frontmost app)");
        done(std::move(results));
        co_return;
    }
    // Read once, so that both results describe the same moment.
    const std::vector<ListedWindow> shownInFullScreen = windows.read();
    results["audioUnitShownInFullScreen"] = std::any_of(shownInFullScreen.begin(), shownInFullScreen.end(),
                                                        [&](const ListedWindow& e) { return e.window == panelNumber; });
    results["hostWindowShownInFullScreen"] =
        std::any_of(shownInFullScreen.begin(), shownInFullScreen.end(),
                    [&](const ListedWindow& e) { return isHostWindow(e, hostPID); });
    // The studio is put back to its normal size, with time to get there, before the results are
    // handed over.
    if (studio != nullptr) studio->showNormal();
    co_await wait(timers, 1500ms, guard);
    if (gone()) co_return;
    done(std::move(results));
}

} // namespace PluginWindowCheck

namespace WindowCapture {

// The screen is used on X11 whenever the window has one, even if its picture comes out null; the
// caller checks for that before saving.
QImage capture(QWidget& window) {
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        if (QScreen* screen = window.screen()) return screen->grabWindow(window.winId()).toImage();
    return window.grab().toImage();
}

// The picture goes to a temporary file that replaces the target only on `commit`, so a failed
// write leaves an earlier picture as it was.
bool save(const QImage& picture, const QString& file) {
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    if (!picture.save(&out, "PNG")) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

} // namespace WindowCapture

} // namespace quorl::studio
