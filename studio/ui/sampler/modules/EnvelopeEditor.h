#pragma once

#include "studio/model/devices/sampler/SamplerPatch.h"

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

namespace quorl::studio {

// An attack-decay-sustain-release envelope dragged by its corners. It keeps no envelope of its
// own beyond the one last handed to it: every drag step goes out through `change`, and the
// host hands the edited envelope back through `setEnvelope`.
class EnvelopeEditor final : public QWidget {
public:
    using Envelope = SamplerPatch::Envelope;
    enum class Corner { attack, decay, release };
    struct Corners {
        QPointF attack, decay, sustainEnd, release;
    };

    EnvelopeEditor(Envelope envelope, QColor color, std::function<void(Envelope)> change,
                   std::function<void()> commit, QWidget* parent = nullptr);
    void setEnvelope(Envelope envelope);
    Envelope envelope() const { return envelope_; }
    std::optional<Corner> grabbed() const { return grabbed_; }
    // The drawing area: the whole width above the readout row.
    QSizeF canvasSize() const;

    // The width a time takes: 0.28 of the area on a square-root scale of 0 to 10 s.
    static double timeWidth(double seconds, double width);
    static Corners corners(QSizeF size, const Envelope& envelope);
    // The corner a press at `at` grabs: the nearest, attack before decay on a tie, and the one
    // already chosen before release on a tie.
    static Corner nearest(const Corners& corners, QPointF at);
    // The envelope after dragging `corner` by `translation` (y downwards) from `start`.
    static Envelope dragged(Corner corner, const Envelope& start, QSizeF size, QPointF translation);
    // "A 2 ms", "D 300 ms", "S 100%", "R 1.50 s".
    static std::array<QString, 4> readouts(const Envelope& envelope);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void dragChanged(QPointF location, QPointF translation);

    Envelope envelope_;
    QColor color_;
    std::function<void(Envelope)> change_;
    std::function<void()> commit_;
    std::optional<Corner> grabbed_;
    std::optional<Envelope> start_;
    QPointF pressAt_;
};

} // namespace quorl::studio
