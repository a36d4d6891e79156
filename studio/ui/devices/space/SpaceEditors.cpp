/*
 * Paints the reverb and delay pictures and builds the two editors that hold them. Each picture
 * reads its parameters from the StockControl, has a model derive times and levels from them at
 * every paint, and passes the result to a static draw that works from the model alone. The
 * control's refreshed signal asks for a repaint; the delay picture is also given the tempo by its
 * editor, as that comes from the session and not from a parameter. The helpers in spaceeditors lay
 * out the header, picture and knob sections the same way for both editors.
 */
#include "studio/ui/devices/space/SpaceEditors.h"

#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/controls/support/BandedFill.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockHeader.h"
#include "studio/ui/devices/kit/StockKit.h"
#include "studio/ui/devices/kit/StockLayouts.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace spaceeditors {

QString text(const char* t) { return QString::fromStdString(localized(t)); }

QColor faded(QColor colour, double opacity) {
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

double gridOpacity(const ThemeColors& c, bool strong) {
    if (strong) return c.isDark ? 0.13 : 0.16;
    return c.isDark ? 0.07 : 0.09;
}

// Text centred on a point.
void centred(QPainter& painter, QPointF at, const QString& text) {
    // Measures with the painter's current font, so callers set the font first. With a height of 12
    // and an ascent of 9 the baseline falls 3 below the point.
    const QFontMetricsF m(painter.font());
    painter.drawText(QPointF(at.x() - m.horizontalAdvance(text) / 2, at.y() - m.height() / 2 + m.ascent()), text);
}

// Text whose trailing edge's middle is at a point.
void trailing(QPainter& painter, QPointF at, const QString& text) {
    const QFontMetricsF m(painter.font());
    painter.drawText(QPointF(at.x() - m.horizontalAdvance(text), at.y() - m.height() / 2 + m.ascent()), text);
}

// Called twice per picture: first with behind set, to fill the background, and last without it, so
// that the outline lies over everything drawn between. The half unit inset keeps the one unit wide
// stroke inside bounds.
void frame(QPainter& painter, const QRectF& bounds, bool behind) {
    const auto& c = ThemeColors::current();
    QPainterPath shape;
    shape.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    if (behind) {
        painter.fillPath(shape, c.graphite);
    } else {
        QPen pen(faded(c.hairlineBase, gridOpacity(c, false)), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        painter.strokePath(shape, pen);
    }
}

struct Knob {
    const char* key;
    const char* title; // null: the parameter's own
};

// Builds a titled group of knobs, with the extra widgets put in front of the knob at index
// extraAt. An index equal to the number of knobs puts them at the end; extraAt must not be larger
// than that, or they are not added.
StockSection* section(StockControl& control, const char* title, const std::vector<Knob>& knobs,
                      std::vector<QWidget*> extra = {}, std::size_t extraAt = 0) {
    const QColor tint = ThemeColors::current().accent;
    auto* content = new QWidget;
    auto* layout = new StockCellsLayout(content);
    std::size_t i = 0;
    const auto addExtra = [&] {
        if (i == extraAt)
            for (QWidget* w : extra) {
                // The extras may arrive without a parent; from here on content owns them, as it
                // does the knobs.
                w->setParent(content);
                layout->addWidget(w);
            }
    };
    for (const Knob& k : knobs) {
        addExtra();
        layout->addWidget(new StockKnob(control, k.key,
                                        k.title != nullptr ? std::optional<QString>(text(k.title)) : std::nullopt, 34,
                                        tint, content));
        ++i;
    }
    addExtra();
    return new StockSection(text(title), content);
}

void stack(QWidget* editor, QWidget* header, QWidget* picture, const std::vector<StockSection*>& sections) {
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    auto* pad = new QVBoxLayout;
    pad->setContentsMargins(12, 12, 12, 12);
    pad->addWidget(picture);
    // The stretch of 1 is given to the picture alone, so spare height goes there while the header
    // and the sections keep theirs.
    column->addLayout(pad, 1);
    auto* rowHost = new QWidget(editor);
    auto* row = new StockRowLayout(10, rowHost);
    // No top margin here, because the 12 below the picture already make the gap.
    row->setContentsMargins(12, 0, 12, 12);
    for (StockSection* s : sections) row->addWidget(s);
    column->addWidget(rowHost);
}

} // namespace spaceeditors

using spaceeditors::faded;
using spaceeditors::text;

// ---------------------------------------------------------------- reverb picture

ReverbSpace::ReverbSpace(StockControl& control, QWidget* parent) : QWidget(parent), control_(control) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The control is held by reference and has to outlive this widget. The overload is named
    // because QWidget::update has several.
    connect(&control_, &StockControl::refreshed, this, qOverload<>(&QWidget::update));
}

ReverbModel ReverbSpace::model() const {
    ReverbModel::Inputs in;
    in.predelay = control_.value("predelay");
    in.decay = control_.value("decay");
    const double freeze = control_.value("freeze");
    // Tested for being finite first, as lround has no defined result for NaN or infinity. Rounding
    // makes the switch tip at 0.5.
    in.frozen = std::isfinite(freeze) && std::lround(freeze) != 0;
    in.size = control_.value("size");
    in.damping = control_.value("damping");
    in.bass = control_.value("bass");
    in.earlySize = control_.value("earlysize");
    in.early = control_.value("early");
    return ReverbModel::derive(in);
}

void ReverbSpace::paintEvent(QPaintEvent*) {
    ++paints_;
    QPainter painter(this);
    draw(painter, model(), QRectF(rect()));
}

void ReverbSpace::draw(QPainter& painter, const ReverbModel& m, const QRectF& bounds) {
    const auto& c = ThemeColors::current();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    spaceeditors::frame(painter, bounds, true);
    const QRectF plot = bounds.adjusted(30, 12, -30, -12);
    const auto x = [&](double t) { return plot.left() + t / m.span * plot.width(); };
    // Maps decibels to height over a range of 66: 0 is the top edge, -33 the middle, and anything
    // at or below -66 the bottom.
    const auto y = [&](double level) { return plot.top() + std::clamp(level / -66, 0.0, 1.0) * plot.height(); };
    const QColor grid = faded(c.hairlineBase, spaceeditors::gridOpacity(c, false));
    painter.setFont(controlFont(9.5));
    painter.setPen(c.dim);
    for (const auto& tick : m.timeTicks) {
        fillBanded(painter, QRectF(x(tick.t), plot.top(), 1, plot.height()), grid);
        spaceeditors::centred(painter, QPointF(x(tick.t), plot.bottom() + 7), tick.label);
    }
    for (int level = 0; level >= -60; level -= 12) {
        painter.fillRect(QRectF(plot.left(), y(level), plot.width(), 1), grid);
        spaceeditors::centred(painter, QPointF(plot.left() - 14, y(level)), QString::number(level));
    }
    struct Band {
        double time, strength;
        QColor colour;
    };
    // The order is the stacking order: lows lie at the back and highs in front, so the usually
    // shorter silver band stays visible over the accent ones.
    for (const Band& band : {Band{m.lows, 0.2, c.accent}, Band{m.decay, 0.32, c.accent}, Band{m.highs, 0.55, c.silver}}) {
        QPainterPath path(QPointF(x(m.pre), plot.bottom()));
        for (int j = 0; j <= 120; ++j) {
            const double t = (m.span - m.pre) * j / 120;
            // Every band starts at -3 dB when the pre-delay ends and loses 60 dB over its own
            // time: with a time of 2 s it is at -33 one second later, half the plot's height. An
            // infinite time stays level at -3.
            const double level = std::isinf(band.time) ? -3.0 : -60 * t / band.time - 3;
            // A band time of zero divides to NaN at the first point and to minus infinity after
            // it; both are drawn at the bottom.
            path.lineTo(x(m.pre + t), y(std::isfinite(level) ? level : -66));
        }
        // The curve's last point is already at the right edge, so this drops straight down and
        // closes the area along the baseline.
        path.lineTo(plot.right(), plot.bottom());
        path.closeSubpath();
        QLinearGradient fill(QPointF(0, plot.top()), QPointF(0, plot.bottom()));
        fill.setColorAt(0, faded(band.colour, band.strength));
        fill.setColorAt(1, faded(band.colour, band.strength * 0.15));
        paintBanded(painter, plot, 64, [&] { painter.fillPath(path, fill); });
    }
    for (const auto& r : m.reflections) {
        // The level is a linear gain and is turned into decibels on the same 66 dB scale: 0.5 is
        // about 6 dB down, or 0.09 of the height from the top. The floor of 0.001 keeps log10 away
        // from zero.
        const double top = plot.top() + std::clamp(-20 * std::log10(std::max(r.level, 0.001)) / 66, 0.0, 1.0) * plot.height();
        fillBanded(painter, QRectF(x(r.time) - 1, top, 2, plot.bottom() - top), faded(c.silver, 0.8));
    }
    // Drawn after the bands and reflections, this veil darkens the stretch before the pre-delay
    // ends, grid lines included.
    if (m.pre > 0) fillBanded(painter, QRectF(plot.left(), plot.top(), x(m.pre) - plot.left(), plot.height()), faded(c.well, 0.6));
    painter.setFont(controlFont(11, QFont::DemiBold));
    painter.setPen(c.silver);
    spaceeditors::trailing(painter, QPointF(plot.right() - 8, plot.top() + 10), m.summary);
    spaceeditors::frame(painter, bounds, false);
    painter.restore();
}

// ---------------------------------------------------------------- delay picture

DelayTaps::DelayTaps(StockControl& control, double tempo, QWidget* parent)
    : QWidget(parent), control_(control), tempo_(tempo) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(96);
    connect(&control_, &StockControl::refreshed, this, qOverload<>(&QWidget::update));
}

void DelayTaps::setTempo(double tempo) {
    // Playback moves the playhead at display rate: only a new tempo changes the picture.
    if (tempo == tempo_) return;
    tempo_ = tempo;
    update();
}

DelayModel DelayTaps::model() const {
    DelayModel::Inputs in;
    const double sync = control_.value("sync");
    in.sync = std::isfinite(sync) && std::lround(sync) != 0;
    in.note = control_.value("note");
    in.time = control_.value("time");
    in.offset = control_.value("offset");
    in.feedback = control_.value("feedback");
    // Passed on as it is; the model does the rounding and the check for a finite value.
    in.mode = control_.value("mode");
    in.tempo = tempo_;
    return DelayModel::derive(in);
}

void DelayTaps::paintEvent(QPaintEvent*) {
    ++paints_;
    QPainter painter(this);
    draw(painter, model(), QRectF(rect()));
}

void DelayTaps::draw(QPainter& painter, const DelayModel& m, const QRectF& bounds) {
    const auto& c = ThemeColors::current();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    spaceeditors::frame(painter, bounds, true);
    const QRectF plot = bounds.adjusted(16, 14, -16, -14);
    // Two equal lanes with a gap of 8 between them: a plot 100 high gives lanes from 0 to 46 and
    // from 54 to 100.
    const QRectF lanes[2] = {QRectF(plot.left(), plot.top(), plot.width(), plot.height() * 0.5 - 4),
                             QRectF(plot.left(), plot.center().y() + 4, plot.width(), plot.height() * 0.5 - 4)};
    const auto x = [&](double t) { return plot.left() + t / m.span * plot.width(); };
    for (const auto& line : m.beats)
        fillBanded(painter, QRectF(x(line.t), plot.top(), 1, plot.height()),
                   faded(c.hairlineBase, spaceeditors::gridOpacity(c, line.strong)));
    painter.setFont(controlFont(10, QFont::Bold));
    for (int i = 0; i < 2; ++i) {
        QPainterPath lane;
        lane.addRoundedRect(lanes[i], 4, 4);
        // The lane fill is translucent, so the beat lines drawn before it still show through.
        painter.fillPath(lane, faded(c.well, 0.35));
        painter.setPen(c.dim);
        spaceeditors::centred(painter, QPointF(lanes[i].left() + 8, lanes[i].top() + 9), text(i == 0 ? "L" : "R"));
        // Marks time zero in both lanes, whatever the mode; the echoes are placed to the right of
        // it.
        painter.fillRect(QRectF(x(0) - 1.5, lanes[i].top() + 4, 3, lanes[i].height() - 8), c.silver);
    }
    for (const auto& echo : m.echoes) {
        const QRectF& lane = lanes[echo.right ? 1 : 0];
        // Heights run up to 1, which fills the lane but for 4 units at the top and bottom. In a
        // lane 46 high an echo of 0.5 becomes a bar of 19.
        const double h = echo.height * (lane.height() - 8);
        QPainterPath bar;
        bar.addRoundedRect(QRectF(x(echo.time) - 2.5, lane.bottom() - 4 - h, 5, h), 2, 2);
        painter.fillPath(bar, faded(c.accent, echo.opacity));
    }
    painter.setFont(controlFont(11, QFont::DemiBold));
    painter.setPen(c.silver);
    spaceeditors::trailing(painter, QPointF(plot.right() - 6, plot.top() + 9), m.caption);
    spaceeditors::frame(painter, bounds, false);
    painter.restore();
}

// ---------------------------------------------------------------- editors

ReverbEditor::ReverbEditor(Session& session, std::string processorID, QWidget* parent)
    : StockEditorBase(QStringLiteral("Quorl Reverb"), session, std::move(processorID), parent) {
    StockControl& bound = control();
    // The ID is read through the accessor because the parameter was moved into the base class.
    header_ = new StockHeader(QStringLiteral("Quorl Reverb"), session, this->processorID(), false, std::nullopt,
                              {new StockToggle(bound, "freeze", text("Freeze"), QStringLiteral("snowflake"))}, this);
    space_ = new ReverbSpace(bound, this);
    using spaceeditors::section;
    spaceeditors::stack(
        this, header_, space_,
        {section(bound, "Space", {{"size", nullptr}, {"decay", nullptr}, {"predelay", nullptr}, {"diffusion", nullptr}}),
         section(bound, "Tone", {{"damping", nullptr}, {"bass", nullptr}, {"crossover", nullptr}}),
         section(bound, "Early · Movement",
                 {{"early", "Early"}, {"earlysize", "E. Size"}, {"modrate", "Rate"}, {"moddepth", "Depth"}}),
         section(bound, "Output",
                 {{"lowcut", nullptr}, {"highcut", nullptr}, {"width", nullptr}, {"ducking", nullptr}, {"mix", nullptr}})});
}

std::vector<std::string> ReverbEditor::keys() const {
    // Freeze sits in the header and the other sixteen are knobs in the sections; together they are
    // the keys the constructor binds.
    return {"freeze", "size",      "decay",   "predelay", "diffusion", "damping", "bass",  "crossover", "early",
            "earlysize", "modrate", "moddepth", "lowcut",  "highcut",  "width",   "ducking", "mix"};
}

DelayEditor::DelayEditor(Session& session, std::string processorID, QWidget* parent)
    : StockEditorBase(QStringLiteral("Quorl Delay"), session, std::move(processorID), parent) {
    StockControl& bound = control();
    header_ = new StockHeader(QStringLiteral("Quorl Delay"), session, this->processorID(), false, std::nullopt,
                              {new StockSegments(bound, "mode", {text("Stereo"), text("Ping-Pong"), text("Mono")})},
                              this);
    // Created with the current tempo, so its first paint already has the right beat grid, and
    // before the connections below, whose slots use it.
    taps_ = new DelayTaps(bound, tempoAtPlayhead(), this);
    const QColor tint = ThemeColors::current().accent;
    // Both forms of the time control are built once; the sync switch shows one of them.
    auto* sync = new StockSwitch(bound, "sync");
    note_ = new StockChoice(bound, "note", std::nullopt, notes());
    time_ = new StockKnob(bound, "time", std::nullopt, 34, tint);
    using spaceeditors::section;
    spaceeditors::stack(
        this, header_, taps_,
        {section(bound, "Time", {{"offset", "R Offset"}}, {sync, note_, time_}, 0),
         section(bound, "Feedback", {{"feedback", nullptr}, {"lowcut", nullptr}, {"highcut", nullptr}, {"drive", nullptr}}),
         section(bound, "Character", {{"wow", nullptr}, {"flutter", nullptr}, {"diffusion", nullptr}}),
         section(bound, "Output", {{"ducking", nullptr}, {"width", nullptr}, {"mix", nullptr}})});
    // Two signals can change the tempo: the playhead moving into another tempo, and an edit to the
    // project's clock while the playhead stands still.
    connect(&session.transportClock(), &TransportClock::positionChanged, this, &DelayEditor::followTempo);
    connect(&session, &Session::stateChanged, this, &DelayEditor::followTempo);
    connect(&bound, &StockControl::refreshed, this, &DelayEditor::followSync);
    // Sets the first visibility without waiting for a refresh. It has to come after stack, since
    // making a widget visible while it has no parent would open it as a window.
    followSync();
}

double DelayEditor::tempoAtPlayhead() const {
    const MusicalClock& clock = session().state().clock;
    // The tempo is looked up by musical position, so the transport's sample position is converted
    // to ticks first.
    return clock.tempoAtTick(clock.ticksForSamples(session().transportClock().position()));
}

void DelayEditor::followTempo() { taps_->setTempo(tempoAtPlayhead()); }

void DelayEditor::followSync() {
    const double sync = control().value("sync");
    const bool synchronised = std::isfinite(sync) && std::lround(sync) != 0;
    // The two conditions on sync are opposites, so at most one control shows; if the device lacks
    // the chosen key, neither does.
    note_->setVisible(synchronised && control().has("note"));
    time_->setVisible(!synchronised && control().has("time"));
}

std::vector<std::string> DelayEditor::keys() const {
    // The mode is bound in the header and the rest in the sections, the hidden one of note and
    // time included.
    return {"mode", "sync", "note", "time", "offset", "feedback", "lowcut", "highcut", "drive",
            "wow",  "flutter", "diffusion", "ducking", "width", "mix"};
}

} // namespace quorl::studio
