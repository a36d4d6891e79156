/*
 * Tries out the editor window from inside the running program, as environment variables ask: it
 * can set a size, save a picture, or drag the window's corner and write a report. The drag runs on
 * a timer through numbered phases: drag, settle, quiet time with verdicts, editor resize, quiet
 * time again, finish. Phases share one resize counter and one start time, which nextPhase resets.
 * The stored window frame is read before the drag and put back at the end.
 */
#include "pluginhost/WindowChecks.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QSaveFile>
#include <QScreen>
#include <QSizeGrip>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>

#include "pluginhost/HostWindow.h"

namespace quorl::pluginhost {

namespace {

constexpr int kCheckDelayMs = 1500;
constexpr int kTickMs = 8;  // 1/120 s, as a whole number of milliseconds
constexpr double kDragSeconds = 1.0;
constexpr double kSettleSeconds = 0.3;
constexpr double kQuietSeconds = 1.5;
constexpr double kEditorResizeSeconds = 0.5;
constexpr double kQuietAfterEditorSeconds = 1.0;
constexpr int kEdgeInset = 40;

// Unset and empty read the same, and both leave a check off.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

bool readWhole(std::string_view& text, std::uint32_t& value) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for 32 bits fails here, and the text is then left as it was.
    if (error != std::errc()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

} // namespace

WindowChecks::WindowChecks(HostWindow& window) : window_(window) {
    clock_.start();
}

WindowChecks::~WindowChecks() = default;

// Reads "800x600" as 800 by 600. A side may be 32768 but not 32769; 0 passes here and is refused
// by applySizeOverride.
std::optional<QSize> WindowChecks::parseSize(std::string_view text) {
    std::uint32_t width = 0, height = 0;
    if (!readWhole(text, width) || text.empty() || text.front() != 'x') return std::nullopt;
    text.remove_prefix(1);
    if (!readWhole(text, height)) return std::nullopt;
    if (width > 1u << 15 || height > 1u << 15) return std::nullopt;
    return QSize(static_cast<int>(width), static_cast<int>(height));
}

std::string WindowChecks::snapshotFileName(std::string_view name) {
    std::string file(name);
    // A slash would name a folder and a leading dot would hide the file: "./a" becomes "--a.png".
    for (char& c : file)
        if (c == '/' || c == '\0') c = '-';
    if (!file.empty() && file.front() == '.') file.front() = '-';
    return file + ".png";
}

std::string WindowChecks::resultLine(std::string_view name, bool passed, std::string_view detail) {
    if (passed) return "PASS " + std::string(name);
    return "FAIL " + std::string(name) + " (" + std::string(detail) + ")";
}

std::string WindowChecks::sizeText(QSize size) {
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

void WindowChecks::writeAtomically(const QString& path, const std::string& text) {
    // QSaveFile replaces the target only on commit, so a program waiting for the report never
    // reads half of it. When the file can't be opened, no report appears.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(text.data(), static_cast<qint64>(text.size()));
    file.commit();
}

// For an area of 1920x1080 at 0,0, a frame of 800x622 and content of 800x600, the window goes to
// 40,40 and its far corner is at 840,662. The drag adds 200 and 120, so its target is 1000x720,
// the editor's later target is 850x630, and the mouse starts at 838,660.
WindowChecks::DragPlan WindowChecks::planDrag(QRect area, QSize frame, QSize content) {
    DragPlan plan;
    plan.topLeft = QPoint(area.left() + kEdgeInset, area.top() + kEdgeInset);
    plan.start = content;
    const int right = plan.topLeft.x() + frame.width();
    const int bottom = plan.topLeft.y() + frame.height();
    // Growth stops 20 pixels short of the area's edge and at 200 across, but is at least 40, so
    // even a window that nearly fills the screen has a real drag to make.
    const int across = std::max(std::min(area.x() + area.width() - right - 20, 200), 40);
    const int down = std::max(std::min(area.y() + area.height() - bottom - 20, 120), 40);
    plan.dragTarget = QSize(content.width() + across, content.height() + down);
    plan.editorTarget =
        QSize(std::max(plan.dragTarget.width() - 150, 200), std::max(plan.dragTarget.height() - 90, 150));
    plan.mouseStart = QPoint(right - 2, bottom - 2);
    return plan;
}

void WindowChecks::arrangeDragCheck() {
    const std::string path = variable("QUORL_PLUGIN_WINDOW_DRAG");
    if (path.empty()) return;
    resultPath_ = QString::fromStdString(path);
    // Read at once, not after the delay, so the editor must already be open when this is called.
    if (!window_.editorResizable()) {
        writeAtomically(resultPath_, "SKIP the editor doesn't stretch\n");
        return;
    }
    frameName_ = window_.frameName();
    // Taken before the window moves, because the drag changes the geometry that is saved under
    // this name.
    savedFrame_ = HostWindow::storedFrame(frameName_);
    QTimer::singleShot(kCheckDelayMs, &window_, [this] { startDrag(); });
}

void WindowChecks::startDrag() {
    QScreen* screen = window_.screen() != nullptr ? window_.screen() : QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 800, 800);
    // The plan needs both sizes: the frame with its decoration to stay on the screen, the content
    // to compare with the editor.
    plan_ = planDrag(area, window_.frameGeometry().size(), window_.contentSize());
    window_.move(plan_.topLeft);
    // The window's own corner, in screen coordinates as it now stands.
    plan_.mouseStart = window_.mapToGlobal(QPoint(window_.width() - 2, window_.height() - 2));
    window_.onResized = [this] { ++resizeCount_; };
    phaseStart_ = clock_.elapsed() / 1000.0;
    // Posted before the timer starts, so the press is in the queue ahead of the first move.
    postMouse(QEvent::MouseButtonPress, plan_.mouseStart);
    timer_ = new QTimer(&window_);
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(kTickMs);
    QObject::connect(timer_, &QTimer::timeout, &window_, [this] { tick(); });
    timer_->start();
}

// Posts the event straight to the size grip, or to the window when there is none; the real pointer
// stays where it is. As Qt expects, a move names no button but reports the left one as held, and a
// release names the left one with none held.
void WindowChecks::postMouse(int type, QPoint global) {
    QWidget* target = window_.sizeGrip() != nullptr ? static_cast<QWidget*>(window_.sizeGrip()) : &window_;
    const auto kind = static_cast<QEvent::Type>(type);
    const Qt::MouseButton button = kind == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = kind == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QCoreApplication::postEvent(target, new QMouseEvent(kind, QPointF(target->mapFromGlobal(global)), QPointF(global),
                                                         button, buttons, Qt::NoModifier));
}

// Without an editor view this is an invalid size, which equals no content size, so the comparison
// in tick fails.
QSize WindowChecks::editorSize() const { return window_.editorViewSize().value_or(QSize()); }

void WindowChecks::nextPhase() {
    ++phase_;
    phaseStart_ = clock_.elapsed() / 1000.0;
    resizeCount_ = 0;
}

void WindowChecks::tick() {
    const double now = clock_.elapsed() / 1000.0;
    // The longest gap between two ticks in the quiet phase shows how long the main loop was
    // blocked; an idle loop stays near the 8 ms interval.
    if (phase_ == 2 && lastTick_) worstStall_ = std::max(worstStall_, now - *lastTick_);
    lastTick_ = now;
    const double elapsed = now - phaseStart_;
    const QSize content = window_.contentSize();
    switch (phase_) {
    case 0: {
        // Position follows the clock, not the tick count, so late ticks don't lengthen the drag.
        // Half a second into a growth of 200 by 120, the pointer is 100 and 60 from its start; at
        // f = 1 it has moved by exactly the planned growth.
        const double f = std::min(elapsed / kDragSeconds, 1.0);
        const QPoint at = plan_.mouseStart +
                          QPoint(static_cast<int>((plan_.dragTarget.width() - plan_.start.width()) * f),
                                 static_cast<int>((plan_.dragTarget.height() - plan_.start.height()) * f));
        postMouse(QEvent::MouseMove, at);
        ++mouseMoves_;
        if (f >= 1.0) {
            postMouse(QEvent::MouseButtonRelease, at);
            // The last move and the release are only queued at this point. Resizes they cause fall
            // into the settle phase, whose count is thrown away.
            resizesDuringDrag_ = resizeCount_;
            nextPhase();
        }
        break;
    }
    case 1:
        if (elapsed >= kSettleSeconds) nextPhase();
        break;
    case 2: {
        if (elapsed < kQuietSeconds) break;
        results_.push_back("drag " + sizeText(plan_.start) + " to " + sizeText(plan_.dragTarget) + ": " +
                           std::to_string(mouseMoves_) + " mouse moves, " + std::to_string(resizesDuringDrag_) +
                           " window resizes; then " + std::to_string(resizeCount_) + " in 1.5 s, worst stall " +
                           std::to_string(static_cast<long long>(worstStall_ * 1000.0)) + " ms");
        // The counter was reset when the settle phase ended, so any resize here means the window
        // and the editor are still correcting each other.
        results_.push_back(resultLine("resizesStopAfterDrag", resizeCount_ == 0,
                                      std::to_string(resizeCount_) + " window resizes after it"));
        const QSize editor = editorSize();
        results_.push_back(resultLine("editorTakesDraggedSize", content == plan_.dragTarget && editor == content,
                                      "window " + sizeText(content) + ", editor " + sizeText(editor)));
        // Only for this format does the check resize the view itself, taking the first child
        // widget, to see whether the window follows. Other formats skip the two editor phases.
        if (window_.arguments().format == "au") {
            for (QObject* child : window_.editorContainer()->children())
                if (auto* view = qobject_cast<QWidget*>(child)) {
                    view->resize(plan_.editorTarget);
                    break;
                }
            nextPhase();
        } else {
            results_.push_back("SKIP windowFollowsEditor (this format asks for sizes; its view doesn't set them)");
            // Set directly, since the finishing phase uses neither the start time nor the counter.
            phase_ = 5;
        }
        break;
    }
    case 3:
        if (elapsed < kEditorResizeSeconds) break;
        results_.push_back(resultLine("windowFollowsEditor", content == plan_.editorTarget,
                                      "editor " + sizeText(plan_.editorTarget) + ", window " + sizeText(content)));
        // Reported without a verdict; the phase that follows judges only whether resizes stop.
        results_.push_back("editor sized itself: " + std::to_string(resizeCount_) + " window resizes");
        nextPhase();
        break;
    case 4:
        if (elapsed < kQuietAfterEditorSeconds) break;
        results_.push_back(resultLine("resizesStopAfterEditorSize", resizeCount_ == 0,
                                      std::to_string(resizeCount_) + " window resizes after it"));
        nextPhase();
        break;
    default:
        finish();
        break;
    }
}

void WindowChecks::finish() {
    timer_->stop();
    // This runs inside the timer's own timeout signal, so the timer can't be deleted on the spot.
    timer_->deleteLater();
    timer_ = nullptr;
    window_.onResized = nullptr;
    // The frame the check left behind is not the user's: the one from before goes back.
    window_.setAutosaveName(QString());
    // Must come after saving is switched off, or a later move could overwrite the restored frame.
    // When nothing was stored before, this removes the entry.
    HostWindow::storeFrame(frameName_, savedFrame_);
    std::string text;
    for (const std::string& line : results_) text += line + "\n";
    writeAtomically(resultPath_, text);
}

void WindowChecks::applySizeOverride() {
    const auto size = parseSize(variable("QUORL_PLUGIN_WINDOW_SIZE"));
    // A missing, malformed or zero size, or a fixed editor, leaves the window as it is.
    if (!size || size->width() == 0 || size->height() == 0 || !window_.editorResizable()) return;
    window_.resizeContentTo(*size);
}

void WindowChecks::scheduleSnapshot() {
    const std::string folder = variable("QUORL_PLUGIN_WINDOW_SNAPSHOT");
    if (folder.empty()) return;
    const QString path =
        QString::fromStdString(folder + "/" + snapshotFileName(window_.arguments().name));
    // The window is the timer's context object, so the picture is dropped if the window goes
    // first. The delay gives the editor time to draw.
    QTimer::singleShot(kCheckDelayMs, &window_, [this, path] {
        QScreen* screen = window_.screen() != nullptr ? window_.screen() : QGuiApplication::primaryScreen();
        if (screen == nullptr) return;
        // The plug-in's pixels live in its own X11 window: only the screen has them.
        const QPixmap picture = screen->grabWindow(window_.winId());
        if (picture.isNull()) return;
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return;
        // When encoding fails, the file is never committed and an earlier picture stays in place.
        if (picture.save(&file, "PNG")) file.commit();
    });
}

} // namespace quorl::pluginhost
