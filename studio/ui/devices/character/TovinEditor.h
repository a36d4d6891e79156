#pragma once

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <string>
#include <vector>

#include "studio/ui/devices/notefx/LivePictureEditor.h"

class QPainter;

namespace quorl::studio {

// An oscilloscope of a run of audio samples: from the first rising zero crossing of the first
// half, half the samples, scaled so the largest reaches 45 % of the height.
struct Scope {
    struct Trace {
        QRectF centreLine;
        std::vector<QPointF> points; // empty with fewer than 4 samples
    };
    static Trace geometry(const std::vector<float>& values, const QRectF& bounds);
    static void draw(QPainter& painter, const ThemeColors& colors, const std::vector<float>& values,
                     const QRectF& bounds);
};

// The wave folder's transfer over one cycle of its input, from the order, timbre and symmetry
// fractions (0..1, 0..1, -1..1).
struct FoldCurve {
    static constexpr int steps = 200;
    static std::vector<QPointF> points(double order, double timbre, double symmetry, QSizeF size);
};

// Draws the fold curve from the binding's current values, again whenever they change.
class FoldCurveView final : public QWidget {
    Q_OBJECT
public:
    FoldCurveView(StockControl& control, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    int paints() const { return paints_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StockControl& control_;
    int paints_ = 0;
};

class TovinEditor final : public LivePictureEditor {
    Q_OBJECT
public:
    TovinEditor(Session& session, std::string processorID, QWidget* parent = nullptr);
    std::vector<std::string> keys() const override;
    FoldCurveView* foldCurve() const { return fold_; }
    static constexpr std::size_t count = 512;

private:
    FoldCurveView* fold_ = nullptr;
};

} // namespace quorl::studio
