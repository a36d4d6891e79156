#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QTest>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

#include "studio/ui/arrangement/TileHostView.h"

namespace quorl::studio::testing {

// Records the paint regions a widget receives.
class PaintRecorder final : public QObject {
public:
    explicit PaintRecorder(QWidget& widget) { widget.installEventFilter(this); }
    QRegion region;
    int paints = 0;
    void reset() {
        region = QRegion();
        paints = 0;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            region += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return false;
    }
};

// Paints whatever a window has pending, now, without waiting for the platform's frame.
inline void flushPaints(QWidget& window) {
    QCoreApplication::sendPostedEvents();
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &request);
}

inline QColor tileColour(TileHostView::Key key) {
    return QColor::fromRgb((key.column * 53 + 90) & 255, (key.row * 71 + 40) & 255, 200);
}

// A tile renderer that paints each key in its own colour and records its calls.
struct CountingRenderer {
    std::vector<std::pair<TileHostView::Key, double>> calls;
    QImage operator()(TileHostView::Key key, double scale) {
        calls.emplace_back(key, scale);
        QImage image(QSize(qRound(256 * scale), qRound(256 * scale)), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(tileColour(key));
        return image;
    }
    std::vector<TileHostView::Key> keys() const {
        std::vector<TileHostView::Key> result;
        for (const auto& call : calls) result.push_back(call.first);
        return result;
    }
};

// A 600 × 300 tile host filling a window of the same size, on the counting renderer, its clock
// standing at 0 so that no prefetch runs out of time. A case sets up what it needs, then shows it.
struct TiledWindow {
    TiledWindow() {
        window.resize(600, 300);
        host.resize(600, 300);
        host.render = std::ref(renderer);
        host.clock = [] { return 0.0; };
    }
    // Shows the window; false when it never reaches the screen.
    [[nodiscard]] bool show() {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    QWidget window;
    CountingRenderer renderer;
    TileHostView host{&window};
};

} // namespace quorl::studio::testing
