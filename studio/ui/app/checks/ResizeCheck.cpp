/*
 * Drags each divider of a window through a scripted back-and-forth while the drag callback is
 * timed, and reports the window's make-up beside the timings. `run` may first resize the window
 * and let it settle. `measure` then collects the dividers, writes the lines on size, views and
 * surface formats, and hands over to `sweep`. `begin`, `step` and `endTarget` play one divider's
 * drag through the handle's own `onDrag`, sharing `targets_`. Environment variables narrow the
 * dividers, hide views or turn on a paint probe printed to stdout.
 */
#include "studio/ui/app/checks/ResizeCheck.h"

#include "studio/model/text/NumberText.h"
#include "studio/ui/arrangement/TileHostView.h"

#include <QBackingStore>
#include <QColorSpace>
#include <QCoreApplication>
#include <QImage>
#include <QLayout>
#include <QPaintEvent>
#include <QScreen>
#include <QSurfaceFormat>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

namespace quorl::studio {

using namespace std::chrono_literals;

namespace {

// Null only when the variable is unset. One set to an empty text gives a non-null pointer and so
// counts as present for the callers that test just that.
const char* variable(const char* name) { return std::getenv(name); }

// Splits at commas and drops empty pieces: "a,,b" gives "a" and "b", and an empty list gives
// nothing. Spaces are kept as part of a word.
std::vector<std::string> words(const std::string& list) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from <= list.size()) {
        // The last piece has no comma after it, so `npos` is cut down to the list's size. `from`
        // then becomes size + 1, which ends the loop.
        const std::size_t comma = std::min(list.find(',', from), list.size());
        if (comma > from) out.push_back(list.substr(from, comma - from));
        from = comma + 1;
    }
    return out;
}

std::string formatName(QImage::Format format) {
    switch (format) {
    case QImage::Format_RGB32: return "RGB32";
    case QImage::Format_ARGB32: return "ARGB32";
    case QImage::Format_ARGB32_Premultiplied: return "ARGB32_Premultiplied";
    case QImage::Format_RGB16: return "RGB16";
    case QImage::Format_RGB888: return "RGB888";
    case QImage::Format_RGBX8888: return "RGBX8888";
    case QImage::Format_RGBA8888: return "RGBA8888";
    case QImage::Format_RGBA8888_Premultiplied: return "RGBA8888_Premultiplied";
    case QImage::Format_BGR30: return "BGR30";
    case QImage::Format_A2BGR30_Premultiplied: return "A2BGR30_Premultiplied";
    case QImage::Format_RGB30: return "RGB30";
    case QImage::Format_A2RGB30_Premultiplied: return "A2RGB30_Premultiplied";
    case QImage::Format_RGBA64_Premultiplied: return "RGBA64_Premultiplied";
    case QImage::Format_RGBA16FPx4_Premultiplied: return "RGBA16FPx4_Premultiplied";
    // A format without a name here still gets a distinct key, its enum number, so different
    // formats are never counted together.
    default: return "Format" + std::to_string(static_cast<int>(format));
    }
}

// Lays out what is pending now rather than on the next turn of the event loop.
void layOutNow(QWidget& window) {
    if (QLayout* layout = window.layout()) layout->activate();
    // With no receiver given, the pending layout requests of every object are delivered, not just
    // the window's: nested widgets post their own.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Records the widgets that paint, with the area they paint, while it lives.
class PaintRecorder final : public QObject {
public:
    PaintRecorder() { QCoreApplication::instance()->installEventFilter(this); }
    ~PaintRecorder() override { QCoreApplication::instance()->removeEventFilter(this); }
    struct Total {
        int count = 0;
        double area = 0.0;
    };
    std::map<std::string, Total> totals;

protected:
    // Sees the events of the whole application, so the totals cover whatever paints while the
    // recorder lives. It returns false so that the widgets still receive their events and really
    // paint.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            double area = 0.0;
            // Sums the region's rectangles: 100x20 and 50x10 give 2500. Widgets painting over one
            // another each add their area, so the totals together can exceed the window's.
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) area += double(r.width()) * r.height();
            // A widget paints into its window's backing store: that is its layer.
            Total& total = totals[FrameTimingSweep::className(*watched) + " / QBackingStore"];
            ++total.count;
            total.area += area;
        }
        return false;
    }
};

} // namespace

// A triangle wave over 120 frames, as a distance from the drag's start and not a step from the
// frame before. With a swing of 90, frame 30 gives 45, frame 60 the full 90, frame 90 again 45,
// and frame 120 is back at 0.
double ResizeCheck::translation(double swing, int frame) {
    const double u = static_cast<double>(frame % 120) / 120.0;
    return u < 0.5 ? swing * 2.0 * u : swing * (2.0 - 2.0 * u);
}

std::vector<ResizeCheck::Target> ResizeCheck::targets(QWidget* window) {
    std::vector<Target> found;
    walk(contentView(window), [&](QWidget& view) {
        auto* handle = qobject_cast<ResizeHandle::HandleView*>(&view);
        if (handle == nullptr || handle->window() != window) return true;
        // `isHidden` tells only whether that widget itself was hidden, so each parent is asked in
        // turn. Otherwise a divider inside a hidden panel would be measured.
        for (const QWidget* up = handle; up != nullptr; up = up->parentWidget())
            if (up->isHidden()) return true;
        const QPoint origin = handle->mapTo(window, QPoint(0, 0));
        const bool vertical = handle->axis == ResizeHandle::Axis::vertical;
        // A non-vertical axis makes a "side" divider whatever its width. Among the vertical ones a
        // handle 401 wide is a "dock" and one exactly 400 wide a "row"; the swing below must use
        // the same limit.
        const char* kind = !vertical ? "side" : handle->width() > 400 ? "dock" : "row";
        const double swing = !vertical ? 70.0 : handle->width() > 400 ? 90.0 : 20.0;
        found.push_back({std::string(kind) + " divider at " + decimalText(origin.x()) + "," + decimalText(origin.y()),
                         handle, swing});
        return true;
    });
    return found;
}

void ResizeCheck::run(QWidget* window, Done done) {
    window_ = window;
    // A size that is not a number, or not a size a window can have, is left alone.
    const bool sized = size && std::isfinite(size->width) && std::isfinite(size->height) && size->width >= 1 &&
                       size->height >= 1 && size->width <= 32767 && size->height <= 32767;
    if (window != nullptr && sized) {
        // The asked size is the content's: what the window adds around it (a menu bar, a
        // status bar) comes on top.
        const QWidget* content = contentView(window);
        // For a window of 1200x830 with a content of 1200x800 this is 0x30, so an asked 1000x700
        // resizes the window to 1000x730. A content larger than its window would give a negative
        // difference, which counts as 0.
        const QSize around = content != nullptr && content != window ? window->size() - content->size() : QSize(0, 0);
        window->resize(static_cast<int>(size->width) + std::max(around.width(), 0),
                       static_cast<int>(size->height) + std::max(around.height(), 0));
        layOutNow(*window);
        if (timers != nullptr) {
            // `done` moves into the delayed call, so the return below must follow: falling through
            // would start a second measurement with an emptied callback. Without a timer service
            // nothing has been moved, and the measurement starts at once.
            settle_ = Timer(*timers, timers->singleShot(600ms, [this, done = std::move(done)]() mutable {
                                measure(window_, std::move(done));
                            }));
            return;
        }
    }
    measure(window, std::move(done));
}

void ResizeCheck::measure(QWidget* window, Done done) {
    QWidget* content = window != nullptr ? contentView(window) : nullptr;
    if (content != nullptr) targets_ = targets(window);
    // Keeps the dividers whose name contains the text, so a kind such as "dock" works as well as a
    // position. An empty value matches every name.
    if (const char* only = variable("QUORL_RESIZE_ONLY"))
        std::erase_if(targets_, [only](const Target& t) { return t.name.find(only) == std::string::npos; });
    // Nothing to drag is reported as a single line, without starting a sweep.
    if (content == nullptr || targets_.empty()) {
        if (done) done({"no dividers"});
        return;
    }
    lines_.push_back("window content " + decimalText(content->width()) + "x" + decimalText(content->height()));

    if (const char* hide = variable("QUORL_RESIZE_HIDE")) {
        const std::vector<std::string> list = words(hide);
        int hidden = 0;
        walk(content, [&](QWidget& view) {
            const std::string name = className(view);
            // One matching word is enough, and returning at once keeps a view that matches several
            // words from being counted twice.
            for (const std::string& word : list)
                if (name.find(word) != std::string::npos) {
                    view.hide();
                    ++hidden;
                    return false;
                }
            return true;
        });
        std::string written = "[";
        for (std::size_t i = 0; i < list.size(); ++i) written += (i > 0 ? ", \"" : "\"") + list[i] + "\"";
        lines_.push_back("hid " + std::to_string(hidden) + " views matching " + written + "]");
    }

    std::map<std::string, int> classes;
    std::map<std::string, int> formats;
    // Many widgets share one backing store. The set lets each store count once, however many
    // widgets paint into it.
    std::set<QBackingStore*> surfaces;
    walk(content, [&](QWidget& view) {
        ++classes[className(view).substr(0, 60)];
        // Widgets paint into the backing store of their native window: those are the layers.
        if (QBackingStore* store = view.backingStore(); store != nullptr && surfaces.insert(store).second) {
            const auto* image = dynamic_cast<const QImage*>(store->paintDevice());
            ++formats[image != nullptr ? formatName(image->format()) : std::string("?")];
        }
        // The arrangement's tiles are surfaces of their own, drawn once and shown many times.
        if (const auto* host = qobject_cast<const TileHostView*>(&view))
            for (const auto& [key, tile] : host->tiles) ++formats[formatName(tile.format())];
        return true;
    });
    std::vector<std::pair<std::string, int>> frequent(classes.begin(), classes.end());
    // The map hands the classes over by name, and the stable sort keeps that order among equal
    // counts, so the ten listed don't vary between runs with the same views.
    std::stable_sort(frequent.begin(), frequent.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string views = "views: ";
    for (std::size_t i = 0; i < frequent.size() && i < 10; ++i)
        views += (i > 0 ? ", " : "") + frequent[i].first + " " + std::to_string(frequent[i].second);
    lines_.push_back(views);
    std::string layers = "layer formats: ";
    bool first = true;
    for (const auto& [format, count] : formats) {
        layers += (first ? "" : ", ") + format + " " + std::to_string(count);
        first = false;
    }
    const QScreen* screen = window->screen();
    // A widget without a native window yet has no handle. The default colour space is invalid and
    // is printed as "?".
    const QColorSpace space = window->windowHandle() != nullptr ? window->windowHandle()->format().colorSpace()
                                                                  : QColorSpace();
    const std::string screenName = screen != nullptr ? screen->name().toStdString() : std::string();
    layers += "; screen " + (screenName.empty() ? std::string("?") : screenName) + " " +
              (space.isValid() ? space.description().toStdString() : std::string("?"));
    lines_.push_back(layers);

    // Presence alone turns the probe on, even with the value "0".
    probing_ = variable("QUORL_RESIZE_PROBE") != nullptr;
    sweep(window, targets_.size(), std::move(done));
}

void ResizeCheck::begin() {
    if (current() >= targets_.size()) return;
    if (ResizeHandle* handle = targets_[current()].handle; handle != nullptr && handle->onDrag) {
        // A copy: the owner may rebuild the handle, replacing its callback, from inside it.
        const ResizeHandle::OnDrag drag = handle->onDrag;
        drag(0, ResizeHandle::Phase::began);
    }
}

void ResizeCheck::endTarget(std::size_t index) {
    if (ResizeHandle* handle = targets_[index].handle; handle != nullptr && handle->onDrag) {
        // Copied for the same reason as in `begin`. The closing call carries 0, not the last
        // distance dragged.
        const ResizeHandle::OnDrag drag = handle->onDrag;
        drag(0, ResizeHandle::Phase::ended);
    }
}

void ResizeCheck::step(std::size_t index, int frame) {
    const Target& target = targets_[index];
    const double distance = translation(target.swing, frame);
    // The callback is copied before the timed part, so the copy isn't measured. With no handle or
    // no callback the frame is still timed, as an empty call.
    ResizeHandle::OnDrag drag = target.handle != nullptr ? target.handle->onDrag : ResizeHandle::OnDrag{};
    timed([&] {
        if (drag) drag(distance, ResizeHandle::Phase::changed);
    });
    // Frame 40 lies at two thirds of the swing on the way out, 60 for a dock's 90. The probe runs
    // after the timed call, so its layout and painting stay out of that measurement.
    if (probing_ && frame == 40) probe(target);
}

void ResizeCheck::probe(const Target& target) {
    if (target.handle == nullptr) return;
    QWidget* window = target.handle->window();
    if (window == nullptr || contentView(window) == nullptr) return;
    // Layout goes first because moving widgets is what asks for repainting. The recorder is
    // created after it and so records the painting that the update request below sets off.
    layOutNow(*window);
    // What needs painting is painted now, and recorded on the way.
    PaintRecorder recorder;
    QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
    std::vector<std::pair<std::string, PaintRecorder::Total>> keys(recorder.totals.begin(), recorder.totals.end());
    // Largest painted area first, so the 25 lines printed are the most costly by area. The count
    // in each is of paint events: a widget painted twice counts twice.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.second.area > b.second.area; });
    for (std::size_t i = 0; i < keys.size() && i < 25; ++i)
        std::printf("PROBE %s: %d layers, %lld pt\u00b2 %s\n", target.name.c_str(), keys[i].second.count,
                    static_cast<long long>(std::trunc(keys[i].second.area)), keys[i].first.c_str());
    std::fflush(stdout);
}

} // namespace quorl::studio
