/*
 * Opens device editors one at a time, resizes each through a fixed table, photographs every step
 * and joins the pictures into one PNG per device, counting cut texts on the way. `run` picks the
 * devices and adds them to tracks, `sweep` does the waiting and capturing for one processor, and
 * `SweepOf` lets `run` await that callback-style task as if it returned a value. Results travel
 * back as `Swept` records, which `run` folds into one exit status. Time passes between the steps,
 * so the session and the windows are held through `QPointer` and tested again after a wait before
 * they are used.
 */
#include "studio/ui/app/checks/LayoutSweep.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSaveFile>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/model/session/Session.h"
#include "studio/model/text/NumberText.h"
#include "studio/ui/app/LaunchScenes.h"
#include "studio/ui/app/checks/ClippedTexts.h"
#include "studio/ui/library/LibraryPanel.h"
#include "studio/ui/support/WindowRegistry.h"

namespace quorl::studio {

namespace {

// These belong together with the literals in `sheet`: 820 is an inset of 8, a picture of up to 804
// and 8 to spare; 546 is the band of 26, a picture of up to 512 and 8 to spare. Change one alone
// and pictures run into the neighbouring cell.
constexpr int sheetColumn = 820;
constexpr int sheetRow = 546;
constexpr int sheetBand = 26;

} // namespace

const std::vector<QSize>& LayoutSweep::sizes() {
    static const std::vector<QSize> table{{560, 320},  {560, 720},  {720, 420},  {880, 540},  {1040, 360},
                                          {1040, 760}, {1280, 480}, {1560, 340}, {1560, 940}};
    return table;
}

// Walks the parts between colons and keeps the last one that is not empty: "stock:effect:eq" gives
// "eq", and "a:b:" gives "b" because the empty tail does not replace it.
std::string LayoutSweep::targetName(const std::string& identifier) {
    std::string last;
    std::size_t from = 0;
    while (from <= identifier.size()) {
        // `min` turns "no further colon" into the end of the text, so the last part is cut like
        // the others and `from` then passes the size and ends the loop. With a bare `npos`, `from`
        // would wrap round to 0 and the loop would start over.
        const std::size_t colon = std::min(identifier.find(':', from), identifier.size());
        if (colon > from) last = identifier.substr(from, colon - from);
        from = colon + 1;
    }
    // The name becomes a file in the chosen folder: it must stay one plain component there.
    const bool plain = !last.empty() && last != "." && last != ".." && last.size() <= 200 &&
                       last.find('/') == std::string::npos && last.find('\0') == std::string::npos;
    // The limit of 200 bytes leaves room for what callers append, "-band" and ".png", within the
    // usual 255 bytes of a file name.
    return plain ? last : "device";
}

QImage LayoutSweep::sheet(const std::vector<Shot>& shots, const std::string& name) {
    // Rounds up to whole rows: nine shots give (9 + 2) / 3 = 3 rows and an image of 2460 by 1638,
    // while four shots give 2 rows with two cells left grey.
    const int rows = static_cast<int>((shots.size() + 2) / 3);
    QImage image(3 * sheetColumn, sheetRow * rows, QImage::Format_RGB32);
    // An image is null when it has no rows or its memory could not be had. It goes back as it is,
    // and `writeSheet` turns it into a reason.
    if (image.isNull()) return image;
    image.setDevicePixelRatio(1.0);
    image.fill(QColor(46, 46, 46));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    for (std::size_t i = 0; i < shots.size(); ++i) {
        const int x = sheetColumn * static_cast<int>(i % 3) + 8;
        const int y = sheetRow * static_cast<int>(i / 3);
        const Shot& shot = shots[i];
        const QString label = QString::fromStdString(name) + " " + QString::number(shot.reached.width()) +
                              QStringLiteral("\u00D7") + QString::number(shot.reached.height());
        painter.drawText(QRect(x, y + 5, sheetColumn - 16, sheetBand - 5), Qt::AlignLeft | Qt::AlignTop, label);
        // The label is already drawn, so a shot without pixels keeps its named cell and only the
        // picture is missing. The test also keeps the divisions below from dividing by zero.
        if (shot.picture.isNull() || shot.picture.width() <= 0 || shot.picture.height() <= 0) continue;
        // The smaller factor wins, so the picture fits both limits and keeps its proportions. 1560
        // by 940 gives min(0.545, 0.515) and lands at about 804 by 484; 560 by 320 gives min(1.6,
        // 1.436) and is enlarged to about 804 by 459.
        const double scale = std::min(512.0 / shot.picture.height(), 804.0 / shot.picture.width());
        const QRectF into(x, y + sheetBand, scale * shot.picture.width(), scale * shot.picture.height());
        painter.drawImage(into, shot.picture);
    }
    return image;
}

std::optional<std::string> LayoutSweep::writeSheet(const std::vector<Shot>& shots, const std::string& name,
                                                   const QString& file) {
    // Told apart from a drawing failure: with no shots the sheet would have no rows and come out
    // null as well, which would hide the real reason.
    if (shots.empty()) return std::string("no size was captured");
    const QImage image = sheet(shots, name);
    if (image.isNull()) return std::string("the sheet could not be drawn");
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return out.errorString().toStdString();
    QImageWriter writer(&out, "png");
    if (!writer.write(image)) {
        // Gives up the temporary file, so a sheet already standing under this name stays as it
        // was.
        out.cancelWriting();
        return writer.errorString().toStdString();
    }
    // The sheet appears under its final name only here, so an error in flushing or renaming still
    // counts as not written.
    if (!out.commit()) return out.errorString().toStdString();
    return std::nullopt;
}

namespace layout_sweep_detail {

using namespace std::chrono_literals;

// The editor's window: the panel itself, or the window that holds its editor.
QWidget* editorWindow(PluginPanel* panel) {
    // A null panel needs no test of its own: the cast gives null for it, and the next line checks
    // before asking for the editor.
    if (auto* widget = dynamic_cast<QWidget*>(panel)) return widget;
    if (panel != nullptr && panel->editor() != nullptr) return panel->editor()->window();
    return nullptr;
}

// `co_await` a `SweepOf`: starts one device's sweep and resumes with its outcome. A sweep that
// ends before it first waits answers inside `start`; the run then goes on without suspending.
class SweepOf {
public:
    explicit SweepOf(std::function<void(std::function<void(LayoutSweep::Swept)>)> start) : start_(std::move(start)) {}
    bool await_ready() const noexcept { return false; }
    // The callback can come at two moments. Inside `start_`, it finds `suspended` false, only
    // stores the result, and returning false lets the caller run on. Later, it finds `suspended`
    // true and resumes the caller itself. Without that flag an early answer would resume the
    // caller while this function is still on the stack. The local `state` keeps the shared record
    // alive independently of the awaiter.
    bool await_suspend(std::coroutine_handle<> task) {
        auto state = state_;
        state->task = task;
        start_([state](LayoutSweep::Swept result) {
            // A second answer is dropped, since resuming the same handle twice is undefined.
            if (state->finished) return;
            state->finished = true;
            state->outcome = result.outcome;
            state->clipped = result.clipped;
            if (state->suspended) state->task.resume();
        });
        if (state->finished) return false;
        state->suspended = true;
        return true;
    }
    // The reached sizes are left out on purpose of the state: `run` uses just the outcome and the
    // count, so the list comes back empty.
    LayoutSweep::Swept await_resume() const { return {state_->outcome, {}, state_->clipped}; }

private:
    // Shared with the callback, which the sweep holds after this awaiter's frame has resumed.
    struct State {
        std::coroutine_handle<> task;
        LayoutSweep::Outcome outcome = LayoutSweep::Outcome::gone;
        int clipped = 0;
        bool finished = false;
        bool suspended = false;
    };
    std::function<void(std::function<void(LayoutSweep::Swept)>)> start_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Holds the sizes in capture order; a size whose capture was null has no shot and so no entry
// here.
std::vector<QSize> reachedSizes(const std::vector<LayoutSweep::Shot>& shots) {
    std::vector<QSize> out;
    for (const auto& shot : shots) out.push_back(shot.reached);
    return out;
}

// With `notes` set, the first track whose input takes notes; otherwise the first that is not a
// bus. Nothing when no track fits, which callers treat as a reason to skip.
std::optional<std::string> firstTrack(const Session& session, bool notes) {
    for (const Track& track : session.state().tracks.notes())
        if (notes ? track.input.notes : track.kind != TrackKind::bus) return track.id;
    return std::nullopt;
}

// The studio window's cut texts at its size: with a track of notes selected and its clip in the
// editor, each dock panel; the audio editor; the instrument panel of a drum kit; each library
// tab. Ends with the count.
SweepTask studioTexts(Session& session, QPointer<QWidget> studio, SweepOutput& output,
                      std::function<void(LayoutSweep::Swept)> done) {
    QPointer<Session> alive(&session);
    TimerService& timers = session.timers();
    int clipped = 0;
    // A text cut in a part that stays on screen is told once, where it was first seen.
    std::set<std::string> seen;
    // The key joins place and text with a line break, so the same words in two places count twice,
    // while a text seen again under a later panel counts once, under the first panel's name.
    // `seen` and `clipped` live across all the looks, which makes the final count one of distinct
    // texts.
    const auto look = [&](const std::string& scope) {
        if (studio == nullptr) return;
        for (const ClippedTexts::Found& found : ClippedTexts::find(*studio))
            if (seen.insert(found.where + "\n" + found.text.toStdString()).second) {
                output.line(ClippedTexts::line("studio " + scope, found));
                ++clipped;
            }
    };
    const auto clipOn = [&session](const std::string& track, bool audio) -> std::optional<std::string> {
        if (audio) {
            for (const AudioClip& clip : session.state().audioClips.notes())
                if (clip.trackID == track) return clip.id;
        } else {
            for (const MidiClip& clip : session.state().midiClips.notes())
                if (clip.trackID == track) return clip.id;
        }
        return std::nullopt;
    };
    // Without a track for notes the panels are still visited, just with whatever selection is
    // there.
    const auto notes = firstTrack(session, true);
    if (notes) {
        session.selectTrack(*notes, false, false);
        if (const auto clip = clipOn(*notes, false)) session.notes().openEditor(*clip);
    }
    for (LowerPanel panel : allLowerPanels) {
        session.setLowerPanel(panel);
        // Changing the panel only asks for a new layout. The pause returns to the event loop so
        // that the panel is laid out before its texts are measured.
        co_await wait(timers, 450ms, &session);
        // `session` is a plain reference and may dangle after the wait; only the weak pointer may
        // be asked. The answer is still given, so the awaiting `run` is not left suspended.
        if (!alive) {
            done({LayoutSweep::Outcome::gone, {}, clipped});
            co_return;
        }
        look(std::string(rawValue(panel)));
    }
    // One track with audio is enough. The loop ends right after its wait, by `break` or by return,
    // so it never steps on through a track list that may have changed meanwhile.
    for (const Track& track : session.state().tracks.notes())
        if (const auto clip = clipOn(track.id, true)) {
            session.selectTrack(track.id, false, false);
            session.notes().openEditor(*clip);
            session.setLowerPanel(LowerPanel::editor);
            co_await wait(timers, 450ms, &session);
            if (!alive) {
            done({LayoutSweep::Outcome::gone, {}, clipped});
            co_return;
        }
            look("audio editor");
            break;
        }
    // A kit with its pads loaded from the project's first audio, its first pad's sound shown.
    if (notes) {
        session.selectTrack(*notes, false, false);
        LaunchScenes::drums(session);
    }
    // Searches by what the device is instead of remembering an id: the first sampler whose patch
    // says it is a kit, where an unset `kit` counts as no. As above, the loop is left after its
    // single wait.
    for (const Track& track : session.state().tracks.notes())
        if (const auto sampler = session.tracks().sampler(track.id);
            sampler && session.devices().samplerPatch(*sampler).kit.value_or(false)) {
            session.selectTrack(track.id, false, false);
            session.setLowerPanel(LowerPanel::instrument);
            co_await wait(timers, 450ms, &session);
            if (!alive) {
            done({LayoutSweep::Outcome::gone, {}, clipped});
            co_return;
        }
            look("drums");
            break;
        }
    // The panel is looked up once and held weakly, because each tab brings another wait during
    // which the studio window can be closed.
    if (studio != nullptr)
        if (QPointer<LibraryPanel> library = studio->findChild<LibraryPanel*>(); library != nullptr)
            for (LibraryPanel::Tab tab : {LibraryPanel::Tab::devices, LibraryPanel::Tab::project, LibraryPanel::Tab::browser}) {
                library->showTab(tab);
                co_await wait(timers, 450ms, &session);
                if (!alive || library == nullptr) {
            done({LayoutSweep::Outcome::gone, {}, clipped});
            co_return;
        }
                look("library " + std::string(LibraryPanel::rawValue(tab)));
            }
    done({LayoutSweep::Outcome::swept, {}, clipped});
}

} // namespace layout_sweep_detail

QImage LayoutSweep::capture(QWidget& window) {
    // The pixels come from the screen, so a window lying over this one is in the picture too.
    // `run` hides each device's window before it opens the next, which keeps them from covering
    // one another. A null grab falls through to rendering the widget.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        if (QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen()) {
            const QImage picture = screen->grabWindow(window.winId()).toImage();
            if (!picture.isNull()) return picture;
        }
    return window.grab().toImage();
}

// The texts are taken by value because the coroutine lives on after the calling expression has
// ended. `output` is a reference and has to outlive the sweep.
SweepTask LayoutSweep::sweep(Session& session, std::string processorID, std::string name, QString folder,
                             SweepOutput& output, std::function<void(Swept)> done) {
    using namespace layout_sweep_detail;
    QPointer<Session> alive(&session);
    TimerService& timers = session.timers();
    // A named awaiter: GCC 12 destroys a lambda's captures twice inside a co_await expression.
    SweepUntil loaded = until(
        timers, [&session, processorID] { return session.plugins().instances.count(processorID) > 0; }, 20ms, 10s,
        &session);
    co_await loaded;
    if (!alive) {
        done({Outcome::gone, {}});
        co_return;
    }
    // Also reached when the ten seconds ran out without an instance. Opening is tried all the
    // same, and if no window comes of it the device is reported as skipped.
    session.devices().openPlugin(processorID);
    co_await wait(timers, 600ms, &session);
    if (!alive) {
        done({Outcome::gone, {}});
        co_return;
    }
    QPointer<QWidget> window(editorWindow(session.plugins().window(processorID)));
    if (window == nullptr) {
        output.line("SKIP " + name + ": no window");
        done({Outcome::noWindow, {}});
        co_return;
    }
    // The window as it opened, at its default size, before any resize.
    const int clipped = reportClipped(*window, name, output);
    std::vector<Shot> shots;
    for (const QSize& size : sizes()) {
        // A window closed midway ends the captures, not the sweep: the sheet is written from the
        // shots taken so far.
        if (window == nullptr) break;
        // Never below what the window allows, then as the window's own resize rule has it.
        QSize target = size.expandedTo(window->minimumSize());
        // The panel's own rule applies only when the swept window is that panel; a window that
        // merely holds the editor gets the expanded size. With a minimum of 600 by 400, the size
        // 560 by 320 becomes 600 by 400 and 560 by 720 becomes 600 by 720 before the rule is
        // asked.
        PluginPanel* own = session.plugins().window(processorID);
        if (own != nullptr && dynamic_cast<QWidget*>(own) == window.data()) target = own->constrainedSize(target);
        // The top edge stays where it is: Qt counts from the top, so only the size changes.
        window->setGeometry(QRect(window->geometry().topLeft(), target));
        window->repaint();
        co_await wait(timers, 450ms, &session);
        if (!alive) {
            done({Outcome::gone, {}});
            co_return;
        }
        if (window == nullptr) break;
        QImage picture = capture(*window);
        // Records the size the window really has, which may differ from `target`. A null picture
        // adds no shot, so the number in the "SWEPT" line can be below nine.
        if (!picture.isNull()) shots.push_back({window->size(), std::move(picture)});
    }
    const QString file = QDir(folder).filePath(QString::fromStdString(name) + QStringLiteral(".png"));
    if (const auto failure = writeSheet(shots, name, file)) {
        output.line("FAIL " + name + ": sheet not written (" + *failure + ")");
        // The count goes along even though the sheet failed, so the cut texts already printed
        // still reach the total.
        done({Outcome::notWritten, reachedSizes(shots), clipped});
        co_return;
    }
    output.line("SWEPT " + name + ": " + decimalText(std::int64_t(shots.size())) + " sizes");
    done({Outcome::swept, reachedSizes(shots), clipped});
}

int LayoutSweep::reportClipped(QWidget& window, const std::string& scope, SweepOutput& output) {
    const std::vector<ClippedTexts::Found> found = ClippedTexts::find(window);
    for (const ClippedTexts::Found& each : found) output.line(ClippedTexts::line(scope, each));
    return int(found.size());
}

SweepTask LayoutSweep::run(Session& session, QString folder, SweepOutput& output, std::function<void(int)> end) {
    using namespace layout_sweep_detail;
    QPointer<Session> alive(&session);
    std::error_code made;
    std::filesystem::create_directories(std::filesystem::path(folder.toStdString()), made);
    // Both tests are needed: a folder that already exists is no error to `create_directories`, and
    // the second test makes sure that what stands at the path is a folder.
    if (made || !QFileInfo(folder).isDir()) {
        const std::string reason = made ? made.message() : std::string("it is not a folder");
        output.line("FAIL cannot make " + folder.toStdString() + ": " + reason);
        if (end) end(1);
        co_return;
    }
    const char* only = std::getenv("QUORL_SWEEP_ONLY");
    // An unset variable sweeps everything. "effect" would keep "stock:effect:eq" but leave out the
    // sampler, the kit and the studio window, whose names do not contain it.
    const std::optional<std::string> filter = only != nullptr ? std::optional<std::string>(only) : std::nullopt;
    int swept = 0;
    int clipped = 0;
    bool failed = false;
    // `noWindow` and `gone` raise neither `swept` nor `failed`, so a single skipped device does
    // not fail the run.
    const auto count = [&](Swept outcome) {
        swept += outcome.outcome == Outcome::swept ? 1 : 0;
        clipped += outcome.clipped;
        failed = failed || outcome.outcome == Outcome::notWritten;
    };

    // A copy: the catalogue may be published afresh while the sweep waits.
    const std::vector<PluginComponent> components = PluginCatalogStore::shared().components();
    for (const PluginComponent& component : components) {
        if (!alive) co_return;
        if (component.format != PluginFormat::stock) continue;
        if (filter && component.identifier.find(*filter) == std::string::npos) continue;
        // An effect can sit on any track but a bus; other roles need one that takes notes.
        const auto trackID = firstTrack(session, component.role != PluginRole::effect);
        const auto id = trackID ? session.devices().addPlugin(component, *trackID, false) : std::nullopt;
        // Empty both when no track fits and when the device could not be added; the two share one
        // line.
        if (!id) {
            output.line("SKIP " + component.identifier + ": no track");
            continue;
        }
        const std::string processor = *id;
        std::string name = targetName(component.identifier);
        // Parameters can only be set on a loaded instance, hence this extra wait. The same wait
        // inside `sweep` then passes at once.
        if (component.identifier == "stock:effect:eq") {
            SweepUntil loaded = until(
                session.timers(), [&session, processor] { return session.plugins().instances.count(processor) > 0; },
                20ms, 10s, &session);
            co_await loaded;
            if (!alive) co_return;
            // One raised band, so the sheet shows a curve rather than a flat line.
            (void)session.plugins().setParameters(processor, {{"band1.use", 1.0}, {"band1.gain", 6.0}}, true);
            if (std::getenv("QUORL_SWEEP_EQ_BAND") != nullptr) name += "-band";
        }
        // The task object that `sweep` returns is dropped here; the end is learned through `done`
        // alone. Names are captured by value so that they outlast this pass of the loop.
        SweepOf one([&session, processor, name, folder, &output](std::function<void(Swept)> done) {
            sweep(session, processor, name, folder, output, std::move(done));
        });
        const Swept outcome = co_await one;
        if (!alive) co_return;
        count(outcome);
        session.plugins().hideWindow(processor);
    }

    // One match brings both devices: the filter "drums" sweeps the sampler as well.
    const bool block = !filter || std::string("sampler").find(*filter) != std::string::npos ||
                       std::string("drums").find(*filter) != std::string::npos;
    if (block) {
        if (const auto track = firstTrack(session, true))
            if (const auto sampler = session.devices().addSampler(*track, SamplerPatch::starting(), false)) {
                const std::string processor = *sampler;
                SweepOf one([&session, processor, folder, &output](std::function<void(Swept)> done) {
                    sweep(session, processor, "sampler", folder, output, std::move(done));
                });
                const Swept outcome = co_await one;
                if (!alive) co_return;
                count(outcome);
                session.plugins().hideWindow(processor);
            }
        if (const auto kit = session.tracks().addTrack(NewTrack::instrument, std::string("Kit")))
            if (const auto drums = session.devices().addDrumKit(*kit, false)) {
                const std::string processor = *drums;
                SweepOf one([&session, processor, folder, &output](std::function<void(Swept)> done) {
                    sweep(session, processor, "drums", folder, output, std::move(done));
                });
                const Swept outcome = co_await one;
                if (!alive) co_return;
                count(outcome);
                session.plugins().hideWindow(processor);
            }
    }
    if (!filter || std::string("studio").find(*filter) != std::string::npos)
        if (QPointer<QWidget> studio = WindowRegistry::firstWithPrefix("studio"); studio != nullptr) {
            int cut = 0;
            SweepOf one([&session, studio, &output](std::function<void(Swept)> done) {
                studioTexts(session, studio, output, std::move(done));
            });
            // Goes past `count`, because this pass answers `swept` without writing a sheet, and
            // `swept` there stands for sheets.
            cut = (co_await one).clipped;
            if (!alive) co_return;
            clipped += cut;
        }
    // A run that wrote no sheet has shown nothing, and must not pass as though it had.
    if (swept == 0) output.line("FAIL nothing swept");
    if (end) end(failed || clipped > 0 || swept == 0 ? 1 : 0);
}

} // namespace quorl::studio
