/*
 * Checks the info strip against a real reverb plug-in and prints named results. The task adds the
 * reverb to a track, waits for its instance, opens its window, then calls the strip's enter and
 * leave directly; where the pointer can be moved, it also moves it onto a slider and times the
 * label. Each wait is followed by a test that the session still exists, and without it the task
 * stops without calling `end`. A missing prerequisite prints its own FAIL line and ends with 1.
 */
#include "studio/ui/app/checks/InfoStripCheck.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/session/Session.h"
#include "studio/model/text/NumberText.h"
#include "studio/ui/app/Snapshot.h"
#include "studio/ui/app/checks/AccessibilityCheck.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/support/WindowRegistry.h"

namespace quorl::studio {

namespace info_strip_check {

using Seconds = std::chrono::duration<double>;

double milliseconds(std::chrono::steady_clock::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

// shown() is empty when the strip is blank, so a blank strip matches no entry.
bool showsEntry(const InfoStrip::Entry& entry) { return InfoStrip::shared().shown() == std::optional(entry); }

// The editor's window: the panel itself, or the window that holds its editor.
QWidget* editorWindow(PluginPanel* panel) {
    // A panel need not be a widget, so the cast asks the object itself. It gives null for a null
    // panel, which the next test then rules out.
    if (auto* widget = dynamic_cast<QWidget*>(panel)) return widget;
    if (panel != nullptr && panel->editor() != nullptr) return panel->editor()->window();
    return nullptr;
}

void report(SweepOutput& output, const std::map<std::string, bool>& results, const std::function<void(int)>& end) {
    // std::map orders its texts by their bytes, which for UTF-8 is code-point order.
    bool all = true;
    for (const auto& [name, passed] : results) {
        output.line(std::string(passed ? "PASS " : "FAIL ") + name);
        all = all && passed;
    }
    if (end) end(all ? 0 : 1);
}

} // namespace info_strip_check

// `end` is copied into the task, but output, pointer and clocks are references and must outlive
// it.
SweepTask InfoStripCheck::run(Session& session, SweepOutput& output, std::function<void(int)> end,
                              PointerPort& pointer, const Clocks& clocks) {
    using namespace std::chrono_literals;
    using namespace info_strip_check;
    QPointer<Session> alive(&session);
    TimerService& timers = session.timers();
    const auto fail = [&](const std::string& line) {
        output.line(line);
        if (end) end(1);
    };

    co_await wait(timers, 1500ms, &session);
    if (!alive) co_return;

    std::optional<PluginComponent> reverb;
    for (const PluginComponent& component : PluginCatalogStore::shared().components())
        if (component.identifier == "stock:effect:reverb") {
            reverb = component;
            break;
        }
    std::optional<std::string> trackID;
    for (const Track& track : session.state().tracks.notes())
        if (track.kind != TrackKind::bus) {
            trackID = track.id;
            break;
        }
    std::optional<std::string> added;
    // `added` stays empty when the reverb or a non-bus track is missing, or when adding yields no
    // identifier, so one test covers all three.
    if (reverb && trackID) added = session.devices().addPlugin(*reverb, *trackID, false);
    if (!added) {
        fail("FAIL no reverb");
        co_return;
    }
    const std::string processor = *added;

    // A named awaiter: GCC 12 destroys a lambda's captures twice inside a co_await expression.
    SweepUntil loaded = until(
        timers, [&session, processor] { return session.plugins().instances.count(processor) > 0; }, 20ms, 10s,
        &session);
    // Polls every 20 ms for up to 10 seconds. Running out of time is not judged here: the task
    // goes on, and a window that never came is reported as "FAIL no window".
    co_await loaded;
    if (!alive) co_return;
    session.devices().openPlugin(processor);
    co_await wait(timers, 800ms, &session);
    if (!alive) co_return;

    // The window can be closed during the waits below, hence the QPointer and the repeated null
    // tests.
    QPointer<QWidget> editor(editorWindow(session.plugins().window(processor)));
    if (editor == nullptr) {
        fail("FAIL no window");
        co_return;
    }
    if (InfoStrip::shared().view() == nullptr) {
        fail("FAIL the status bar has no strip");
        co_return;
    }
    QString knobText;
    {
        const StockControl control(session, processor);
        // An unknown control leaves the text empty, which fails "saysWhatItDoes" further down.
        if (const auto* decay = control.definition("decay")) knobText = QString::fromStdString(decay->description);
    }
    const InfoStrip::Entry card{QString(), QStringLiteral("Space")};
    const InfoStrip::Entry knob{QStringLiteral("Decay"), knobText};
    std::map<std::string, bool> results;

    const auto t0 = clocks.monotonic();
    // Card first, then knob, as a pointer crossing the card would do; the inner entry must win.
    InfoStrip::enter(card);
    InfoStrip::enter(knob);
    const auto t1 = clocks.monotonic();
    const double hover = milliseconds(t1 - t0);
    // The 5 ms limit covers both enter calls together.
    results["showsAKnobAtOnce"] = showsEntry(knob) && hover < 5.0;
    results["saysWhatItDoes"] = knobText.startsWith(QStringLiteral("How long"));

    // The variable holds the path to write to; unset means no picture. It is taken here because
    // the next lines leave the knob.
    if (const char* snapshot = std::getenv("QUORL_INFO_SNAPSHOT"))
        if (QWidget* studio = WindowRegistry::firstWithPrefix("studio")) {
            // The picture shows the strip naming the knob; a failed write is the snapshot's to say.
            studio->repaint();
            Snapshot::render(*studio, snapshot);
        }

    // Leaving the knob must bring back the card, which is still entered. Leaving the card must not
    // blank the strip at once, so that is read with no wait between; 250 ms later it must be
    // blank.
    InfoStrip::leave(knob);
    results["backToItsCardOnLeaving"] = showsEntry(card);
    InfoStrip::leave(card);
    results["staysThroughAGap"] = showsEntry(card);
    co_await wait(timers, 250ms, &session);
    if (!alive) co_return;
    results["clearsOnceLeft"] = !InfoStrip::shared().shown().has_value();
    output.line("INFO hover to label: " + fixedText(hover, 2) + " ms");

    if (!pointer.canPost()) {
        output.line("SKIP the real pointer: this window system does not let programs move the pointer (the strip's "
                    "own path is checked above)");
        // The results so far still decide the status; the SKIP line does not count as a failure.
        report(output, results, end);
        co_return;
    }

    if (editor != nullptr) {
        editor->show();
        editor->raise();
        editor->activateWindow();
    }
    // What assistive technology switches on when it starts reading the application.
    QAccessible::setActive(true);
    co_await wait(timers, 400ms, &session);
    if (!alive) co_return;

    std::optional<AccessibilityCheck::Node> slider;
    if (editor != nullptr) slider = AccessibilityCheck::firstElement(*editor, "AXSlider");
    const std::optional<QRect> frame = slider ? slider->screenFrame() : std::nullopt;
    const std::optional<std::string> knobName = slider ? slider->name() : std::nullopt;
    // A missing slider, frame, name or editor becomes one failed result, so the strip results
    // gathered earlier are still printed.
    if (!frame || !knobName || editor == nullptr) {
        results["pointerOnAKnobShowsIt"] = false;
        report(output, results, end);
        co_return;
    }

    // Parked inside the editor, clear of its controls, so the move onto the knob is an entry.
    pointer.moveTo(editor->frameGeometry().topLeft() + QPoint(4, 60));
    co_await wait(timers, 300ms, &session);
    if (!alive) co_return;

    // Taken before the move, so the latency includes the time the move call itself takes.
    const auto t2 = clocks.monotonic();
    pointer.moveTo(frame->center());
    std::optional<double> latency;
    const QString name = QString::fromStdString(*knobName);
    SweepUntil named = until(
        timers,
        [&] {
            // Once found, the latency is kept and later polls cannot overwrite it.
            if (latency) return true;
            const auto elapsed = clocks.monotonic() - t2;
            // A poll that runs late must not accept a label that took a second or more; that
            // counts as never.
            if (elapsed >= 1s) return false;
            const auto shown = InfoStrip::shared().shown();
            // An empty title is refused because every name starts with it. A prefix is enough: a
            // slider named "Decay time" matches the title "Decay".
            if (!shown || shown->title.isEmpty() || !name.startsWith(shown->title)) return false;
            latency = milliseconds(elapsed);
            return true;
        },
        1ms, 1s, &session);
    co_await named;
    if (!alive) co_return;
    output.line("INFO pointer to label: " + (latency ? fixedText(*latency, 1) + " ms" : std::string("never")));
    results["pointerOnAKnobShowsIt"] = latency.has_value();
    // False as well when the label never came. The 20 ms limit is a little over one frame at 60
    // Hz, 16.7 ms.
    results["pointerWithinAFrame"] = latency && *latency < 20.0;
    report(output, results, end);
}

} // namespace quorl::studio
