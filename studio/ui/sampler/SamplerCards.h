#pragma once

#include "studio/model/sampler/SamplerPatch.h"

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace quorl::studio {

// The card that frames one section of the sampler: a glowing dot in the section's tint, the
// title in capitals, an optional accessory at the right of the title row, and the content
// below, on a rounded card shaded from `raised` to `surface`.
class SamplerModule final : public QWidget {
public:
    SamplerModule(const QString& title, QColor tint, QWidget* accessory, QWidget* content, QWidget* parent = nullptr);
    QString title() const { return title_; }
    void setTint(QColor tint);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString title_;
    QColor tint_;
    QLabel* titleLabel_ = nullptr;
};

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

// The magnitude response of the sampler's filter over 20 Hz to 20 kHz with a handle at the
// cutoff: sideways moves the cutoff, up and down the resonance. An `off` filter draws flat and
// takes no drag.
class FilterCurve final : public QWidget {
public:
    using FilterType = SamplerPatch::FilterType;

    FilterCurve(FilterType type, double cutoff, double resonance, QColor color,
                std::function<void(double cutoff, double resonance)> change, std::function<void()> commit,
                QWidget* parent = nullptr);
    void setFilter(FilterType type, double cutoff, double resonance);
    bool dragging() const { return start_.has_value(); }

    // The level in dB at `hz`, at least -90 dB; 0 dB for `off`.
    static double magnitude(FilterType type, double cutoff, double resonance, double hz);
    static double xOf(double hz, double width);
    static double yOf(double db, double height);
    // The handle's centre: none for `off`; the level held to +18 dB at the top and placed on the
    // bottom edge below -30 dB.
    static std::optional<QPointF> handle(FilterType type, double cutoff, double resonance, QSizeF size);
    // Cutoff and resonance after a drag by `translation` (y downwards) from the start values.
    static std::pair<double, double> dragged(double cutoff, double resonance, QSizeF size, QPointF translation);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void dragChanged(QPointF translation);

    FilterType type_;
    double cutoff_;
    double resonance_;
    QColor color_;
    std::function<void(double, double)> change_;
    std::function<void()> commit_;
    std::optional<std::pair<double, double>> start_;
    bool pressed_ = false;
    QPointF pressAt_;
};

// Two cycles of an LFO shape; it takes no input.
class LfoPreview final : public QWidget {
public:
    LfoPreview(SamplerPatch::LfoShape shape, QColor color, QWidget* parent = nullptr);
    void setShape(SamplerPatch::LfoShape shape);

    // The N + 1 values from -1 to 1 across the width, N = max(width, 40). Sample and hold comes
    // from a fixed seed, so every call gives the same pattern.
    static std::vector<double> values(SamplerPatch::LfoShape shape, double width);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    SamplerPatch::LfoShape shape_;
    QColor color_;
};

} // namespace quorl::studio
