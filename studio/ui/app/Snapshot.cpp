/*
 * Turns the studio's windows and single views into PNG files. A picture is drawn on the calling
 * thread, then passed to `Encodes`, which compresses and saves it on a thread of its own while the
 * next one is drawn. `PaintWait` comes before that: it holds a callback back until a window has
 * painted. The choice of window depends on the launch options and falls back to the window
 * registry. A small static record keeps one closing step, so that a launch can collect its result
 * after the studio has begun to quit.
 */
#include "studio/ui/app/Snapshot.h"

#include "studio/ui/theme/ThemeStore.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/session/Session.h"
#include "studio/ui/app/LaunchOptions.h"
#include "studio/ui/headers/TrackHeaderColumn.h"
#include "studio/ui/library/LibraryPanel.h"
#include "studio/ui/mixer/MixerPanel.h"
#include "studio/ui/performance/FramePump.h"
#include "studio/ui/support/StudioViews.h"
#include "studio/ui/transport/TransportBar.h"
#include "studio/ui/support/WindowRegistry.h"

#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>

namespace quorl::studio::Snapshot {

PaintWait::PaintWait(QWidget* window, std::function<void()> then) : window_(window), then_(std::move(then)) {
    // Overlays still on their way in would be caught half-way: the paint that counts comes
    // once they rest.
    QPointer<PaintWait> self(this);
    // The guard is needed because the wait may be destroyed before the views rest; the callback
    // then finds a null pointer and does nothing.
    FramePump::whenStill([self] {
        if (self) self->watch();
    });
}

void PaintWait::watch() {
    QWidget* window = window_;
    // A null, hidden or handleless window gives no paint to wait for, so `then` is posted straight
    // away instead of being dropped.
    QWindow* handle = window != nullptr && window->isVisible() ? window->windowHandle() : nullptr;
    if (handle == nullptr) {
        finish();
        return;
    }
    // Kept apart from the widget because the two can die at different times; each pointer clears
    // itself, and the later filter removals test both.
    handle_ = handle;
    // The widget gets the update requests that paint it; its window gets the first expose.
    window->installEventFilter(this);
    handle->installEventFilter(this);
    connect(window, &QObject::destroyed, this, [this] { finish(); });
    // A window that has painted already paints once more, so the wait always ends.
    window->update();
}

// Qt drops queued calls whose receiver is gone, so a `then` already posted by `finish` is
// cancelled here too.
PaintWait::~PaintWait() {
    if (window_) window_->removeEventFilter(this);
    if (handle_) handle_->removeEventFilter(this);
}

bool PaintWait::eventFilter(QObject* watched, QEvent* event) {
    if (!finished_) {
        const bool update = watched == window_ && event->type() == QEvent::UpdateRequest;
        const bool exposed = watched == handle_ && event->type() == QEvent::Expose && handle_->isExposed();
        if (update || exposed) finish();
    }
    // The event must still reach the window: a filter runs before its target, so at this point the
    // paint has not happened yet, only been announced.
    return false;
}

// An update request, an expose and the window's destruction can all lead here. The flag is set
// before posting, so only the first of them queues the call.
void PaintWait::finish() {
    if (finished_) return;
    finished_ = true;
    // Queued behind the event that paints: `then` sees the painted window.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (window_) window_->removeEventFilter(this);
            if (handle_) handle_->removeEventFilter(this);
            // Emptied before it is called, so the function cannot run twice from this wait.
            if (then_) std::exchange(then_, nullptr)();
        },
        Qt::QueuedConnection);
}

// The first option set in this order wins, and only its window is looked up. With both `about` and
// `settingsTab` set, the name is "about"; if no such window is visible, the search goes on to the
// general rule, not to "settings".
QWidget* chosenWindow(const LaunchOptions& o) {
    const char* name = nullptr;
    if (o.about) name = "about";
    else if (o.acknowledgements) name = "acknowledgements";
    else if (o.opening) name = "opening";
    else if (o.settingsTab) name = "settings";
    else if (o.historyMap) name = "history";
    else if (o.exportSheet) name = "export";
    else if (o.songInfo) name = "songInfo";
    if (name != nullptr)
        if (QWidget* w = WindowRegistry::firstVisibleNamed(name)) return w;
    for (QWidget* w : WindowRegistry::windows())
        if (w->isVisible() && !isPluginPanel(*w)) return w;
    return nullptr;
}

namespace {

bool savePNG(const QImage& image, const std::string& path) {
    return !image.isNull() && image.save(QString::fromStdString(path), "PNG");
}

// A view rendered alone off-screen at ratio 2, dark whatever theme is selected.
QImage partImage(QWidget* view, int width, int height) {
    std::unique_ptr<Themed> frame(new Themed(view, ThemeID::ultramarine));
    frame->setAttribute(Qt::WA_DontShowOnScreen);
    frame->setFixedSize(width, height);
    frame->ensurePolished();
    frame->show(); // off-screen: lays the view out at the given size
    // The ratio doubles the pixels, not the layout: a 1440 by 52 view fills 2880 by 104 pixels. A
    // new QImage holds undefined pixels, hence the fill before drawing.
    QImage image(width * 2, height * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    frame->render(&image);
    frame->hide();
    return image;
}

// A view as it stands in its window, at ratio 2.
QImage viewImage(QWidget& view) {
    QImage image(view.width() * 2, view.height() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    view.render(&image);
    return image;
}

QImage windowImage(QWidget& window) {
    QImage picture = image(window);
    if (picture.isNull()) std::fputs("snapshot: no layer-backed view\n", stderr);
    return picture;
}

} // namespace

// Only the last extension goes: "out/shot.v2.png" gives "out/shot.v2". A path without one comes
// back as it is.
std::string base(const std::string& path) {
    std::filesystem::path p(path);
    return p.has_extension() ? p.replace_extension().string() : path;
}

QImage image(QWidget& window) {
    if (window.width() <= 0 || window.height() <= 0) return {};
    // Setting the variable to anything, even to nothing, turns the listing on.
    if (std::getenv("QUORL_DUMP_VIEWS") != nullptr) dump(window, 0);
    // The client area: the window manager's frame is not ours to draw.
    return window.grab().toImage();
}

bool render(QWidget& window, const std::string& path) {
    const QImage picture = windowImage(window);
    return !picture.isNull() && savePNG(picture, path);
}

Encodes::~Encodes() {
    // A future whose result was collected is no longer valid and must not be waited on; the others
    // are waited for and their outcome is dropped.
    for (auto& p : pending_)
        if (p.valid()) p.wait();
}

std::size_t Encodes::add(const QImage& image, const std::string& path) {
    // Shared, not copied: the images handed here are never drawn on again.
    pending_.push_back(std::async(std::launch::async, [picture = image, path] { return savePNG(picture, path); }));
    // Both vectors grow together, so one index serves the future and its stored result.
    results_.emplace_back();
    return pending_.size() - 1;
}

bool Encodes::result(std::size_t index) {
    if (index >= pending_.size()) return false;
    // A future gives its value once. Storing it lets a caller ask for the same index again; an
    // index never handed out reads as false.
    if (!results_[index]) results_[index] = pending_[index].get();
    return *results_[index];
}

namespace {

struct Pending {
    bool deferred = false;
    std::function<int()> finish;
};

Pending& pending() {
    static Pending kept;
    return kept;
}

} // namespace

void deferWrites(bool defer) { pending().deferred = defer; }
bool writesDeferred() { return pending().deferred; }
void keepPending(std::function<int()> finish) { pending().finish = std::move(finish); }

std::optional<int> finishPending() {
    // Taken out before it runs, so a second call returns none instead of running it again.
    std::function<int()> finish = std::exchange(pending().finish, nullptr);
    if (!finish) return std::nullopt;
    return finish();
}

std::optional<std::size_t> write(const std::string& path, const LaunchOptions& options, Encodes& encodes) {
    QWidget* window = chosenWindow(options);
    if (window == nullptr) {
        std::fputs("snapshot: no visible window\n", stderr);
        return std::nullopt;
    }
    std::optional<std::size_t> main;
    const QImage picture = windowImage(*window);
    if (!picture.isNull()) main = encodes.add(picture, path);
    const std::string b = base(path);
    int n = 0;
    for (QWidget* w : WindowRegistry::windows()) {
        if (!w->isVisible() || !isPluginPanel(*w)) continue;
        // Counted before the picture is checked: for "shot.png" the files are "shot-plugin.png",
        // "shot-plugin2.png" and so on, and a window without an image leaves its number unused.
        // Their results are not reported.
        ++n;
        const QImage plugin = windowImage(*w);
        if (!plugin.isNull())
            encodes.add(plugin, b + "-plugin" + (n == 1 ? std::string() : std::to_string(n)) + ".png");
    }
    return main;
}

// Waits for the main image through `result`, then for the plug-in images when `encodes` is
// destroyed, so no encoding is still running on return.
bool write(const std::string& path, const LaunchOptions& options) {
    Encodes encodes;
    const auto main = write(path, options, encodes);
    return main && encodes.result(*main);
}

// The first three views are built afresh from the session at fixed sizes, so they don't depend on
// how the studio window is laid out.
void writeParts(Session& session, Preferences&, const std::string& path, Encodes& encodes) {
    const std::string b = base(path);
    encodes.add(partImage(new TransportBar(session, false), 1440, 52), b + "-transport.png");
    encodes.add(partImage(new TrackHeaderColumn(session), 214, 360), b + "-headers.png");
    encodes.add(partImage(new LibraryPanel(session), 228, 360), b + "-library.png");
    // A launch that docks the mixer pictures it alone too, as the studio window laid it out.
    if (LaunchOptions::current().dock == LowerPanel::mixer)
        if (QWidget* studio = WindowRegistry::firstWithPrefix("studio"))
            if (auto* mixer = studio->findChild<MixerPanel*>(); mixer != nullptr && mixer->isVisible())
                encodes.add(viewImage(*mixer), b + "-mixer.png");
}

void writeParts(Session& session, Preferences& preferences, const std::string& path) {
    Encodes encodes;
    writeParts(session, preferences, path, encodes);
}

// Depths 0 to 7 are printed, each indented two spaces per level. The child count covers direct
// children even at the last level, where they are not listed. `hidden` is the widget's own state:
// a child of a hidden parent can still show false.
void dump(QWidget& widget, int depth) {
    if (depth > 7) return;
    const QRect r = widget.geometry();
    const auto children = widget.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    std::fprintf(stderr, "%*s%s (%.1f, %.1f, %.1f, %.1f) hidden=%s layer=%s opacity=%.1f sublayers=%lld\n", depth * 2,
                 "", widget.metaObject()->className(), double(r.x()), double(r.y()), double(r.width()),
                 double(r.height()), widget.isHidden() ? "true" : "false", widget.metaObject()->className(),
                 widget.windowOpacity(), static_cast<long long>(children.size()));
    std::fflush(stderr);
    for (QWidget* child : children) dump(*child, depth + 1);
}

} // namespace quorl::studio::Snapshot
