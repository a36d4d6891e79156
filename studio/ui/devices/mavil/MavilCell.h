#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "studio/ui/devices/mavil/MavilControls.h"

namespace quorl::studio {

namespace mavil {

// The matrix cell's shading: a/100 × 0.55 + 0.14 for an amount above 0, none (0) otherwise.
double cellOpacity(double amount);
// The whole number a cell shows, halves away from zero; none for an amount at or below 0.
std::optional<long> cellNumber(double amount);
// The amount a cell shows and speaks, held to 0…100 (not a number reads 0).
double cellAmount(double value);
// A drag: the start amount moved 0.6 per unzoomed point of travel (up is positive), held to 0…100.
double cellDrag(double start, double dy, double zoom);

// One operator's envelope as the thumbnail reads it.
struct ThumbnailEnvelope {
    int stages = 0;
    std::array<double, 6> times{};
    std::array<double, 6> levels{};
    int sustain = 0;
    double release = 0;
};
// The drawing units of the whole envelope: the square roots of the stages, the hold and the
// release, so that short stages stay visible beside long ones.
double envelopeUnits(const ThumbnailEnvelope& envelope);
// The open polyline from the bottom-left corner through every stage, the hold and the release
// to the bottom-right corner.
std::vector<QPointF> envelopePath(const ThumbnailEnvelope& envelope, QSizeF size);

using ValueOf = std::function<double(const std::string&)>;
using TextOf = std::function<std::string(const std::string&)>;

// One active modulation: what modulates what, its kind, and the key of its amount.
struct Route {
    std::string label;
    std::string kind;
    std::string key;
    friend bool operator==(const Route&, const Route&) = default;
};
// Every active route, rows first and columns within a row, each row's ring route last.
std::vector<Route> matrixRoutes(const ValueOf& value, const TextOf& display);

// How many of the sixteen slots a macro (index 0 to 7) drives: a source rounding to 13 + index
// and an amount that is not 0.
int macroTargets(const ValueOf& value, int index);
// "v% · unassigned", "v% · 1 target" or "v% · n targets", v rounded halves away from zero.
QString macroStatus(double value, int targets);

} // namespace mavil

// One amount of the modulation matrix, 0 to 100, shown as a whole number on a shade of colour:
// drag up or down, arrow keys, Alt-click to clear. No text entry.
class MavilCell final : public MavilBound {
    Q_OBJECT
public:
    MavilCell(MavilContext& context, ParamWatch* watch, std::string key, bool output, bool diagonal, QString label,
              QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The amount now, held to 0…100.
    double amount() const;
    QColor shading() const;
    QString helpText() const;
    // One step of the keys (by 1) or of accessibility (by 5), held to the bounds.
    void step(int direction, double by);
    void drag(double dy);
    void endDrag() { dragStart_.reset(); }

    const bool output;
    const bool diagonal;
    const QString label;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    std::optional<double> dragStart_;
    std::optional<QPointF> pressAt_;
};

// A small drawing of one operator's envelope: its stages, the hold of its sustained stage and
// its release. Takes no input of its own.
class EnvelopeThumbnail final : public QWidget {
    Q_OBJECT
public:
    EnvelopeThumbnail(MavilContext& context, ParamWatch* watch, int op, bool selected, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    mavil::ThumbnailEnvelope read() const;
    std::vector<QPointF> path(QSizeF size) const;
    QString spokenLabel() const;
    const int op;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    MavilContext& context_;
    bool selected_;
};

} // namespace quorl::studio
