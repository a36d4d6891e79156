/*
 * Builds the contents of the classic editor's tab pages as lists of sections, along with the rows
 * of the modulation matrix. Every control works through the one `StockControl` passed in: values
 * are read from it under string keys, and a choice in a matrix row is written back with `set`.
 * Drawings, cells that come and go and matrix rows follow the device by rereading on the control's
 * `refreshed` signal, so each of them is first read once by hand and then connected. List
 * positions double as parameter values, which ties the name lists to the numbers tested elsewhere
 * in the code.
 */
#include "studio/ui/devices/mavil/classic/MavilClassicEditor.h"

#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/devices/kit/EditorMetrics.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockKit.h"
#include "studio/ui/devices/kit/StockLayouts.h"
#include "studio/ui/devices/mavil/classic/MavilClassicParts.h"
#include "studio/ui/devices/notefx/LivePictureEditor.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quorl::studio {

namespace mavilpages {

// The length is passed explicitly, so the conversion doesn't depend on a terminating zero and text
// containing one is not cut short.
QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Gives the knobs of these pages their common size argument. Without a title the empty optional is
// handed on, leaving the caption to `StockKnob`. The knob comes back without a parent, so the
// caller has to place it in a row that takes it over.
StockKnob* knob(StockControl& control, const std::string& key, std::optional<QString> title = std::nullopt) {
    return new StockKnob(control, key, std::move(title), 34);
}

// Keeps a cell's place in its row while it is hidden, and shows it only while `shown`.
void showWhile(QWidget* cell, bool shown) {
    // Must run after the cell has gone into its row. A widget without a parent already counts as
    // hidden, so a request to hide it would be skipped below, and showing it would open it as a
    // window of its own. The policy is written only the first time; later calls find the flag set.
    QSizePolicy policy = cell->sizePolicy();
    if (!policy.retainSizeWhenHidden()) {
        policy.setRetainSizeWhenHidden(true);
        cell->setSizePolicy(policy);
    }
    // `isHidden` tells whether the cell itself is hidden, whereas `isVisible` would also be false
    // while its whole page is hidden. The two flags being equal means the state is wrong: hidden
    // but wanted, or showing but unwanted.
    if (cell->isHidden() == shown) cell->setVisible(shown);
}

// A stepped parameter's value as an index: to the nearest whole number, held to 0 … last.
int stepIndex(double value, int last) {
    // NaN would pass through the clamp and make the cast to int undefined, so anything not finite
    // becomes 0, infinity included. With last = 10, a value of 9.6 gives 10, 12 gives 10 and −3
    // gives 0.
    if (!std::isfinite(value)) return 0;
    return int(std::clamp(std::round(value), 0.0, double(last)));
}

// The names of a stepped parameter's values as the device writes them, so the list's order is
// the parameter's own: for lists the page shows exactly as the table does.
std::vector<QString> tableNames(StockControl& control, const std::string& key) {
    // Entry i stands for the value minimum + i, with both ends of the range included. An unknown
    // key gives an empty list.
    std::vector<QString> names;
    const auto* definition = control.definition(key);
    if (definition == nullptr) return names;
    const long long first = std::llround(definition->minimum), last = std::llround(definition->maximum);
    for (long long v = first; v <= last; ++v) names.push_back(fromUtf8(control.display(key, double(v))));
    return names;
}

// The whole numbers of a stepped parameter's range, from its minimum.
std::vector<QString> rangeDigits(StockControl& control, const std::string& key) {
    // A range of 1 to 4 gives "1", "2", "3", "4", so entry 0 stands for 1 here: position and value
    // differ by the minimum. An unknown key gives an empty list.
    std::vector<QString> names;
    const auto* definition = control.definition(key);
    if (definition == nullptr) return names;
    for (long long v = std::llround(definition->minimum); v <= std::llround(definition->maximum); ++v)
        names.push_back(QString::number(v));
    return names;
}

// A small right arrow between the two menus of a matrix slot.
class SlotArrow final : public QWidget {
public:
    // Fixed in both directions, so the row's layout can't stretch the arrow when there is room to
    // spare.
    SlotArrow() { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }
    // Worked out from the current metrics on each call rather than stored, so a change of scale is
    // picked up at the next layout.
    QSize sizeHint() const override {
        const auto m = EditorMetrics::of(this);
        const int side = m.pixels(SymbolImages::side(8.5));
        return {side, side};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto m = EditorMetrics::of(this);
        const QPointF c = QRectF(rect()).center();
        // Everything is placed around the centre. If `m` returned its argument unchanged and the
        // centre were (5, 5), the shaft would run from x = 1.8 to 8.2 and the barbs would start at
        // x = 5.8, y = 2.6 and 7.4.
        const double half = m(3.2);
        QPainterPath arrow;
        arrow.moveTo(c.x() - half, c.y());
        arrow.lineTo(c.x() + half, c.y());
        // The head is one unbroken stroke from barb to tip to barb, so the round join applies at
        // the tip.
        arrow.moveTo(c.x() + half - m(2.4), c.y() - m(2.4));
        arrow.lineTo(c.x() + half, c.y());
        arrow.lineTo(c.x() + half - m(2.4), c.y() + m(2.4));
        painter.setPen(QPen(themeColorsFor(*this).dim, m(1.2), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(arrow);
    }
};

} // namespace mavilpages

using mavilpages::knob;

// ---------------------------------------------------------------- Shade and Bloom

std::vector<QWidget*> MavilEditor::shade(StockControl& control) {
    // Kept in a variable because the row takes the knob while the closure below still has to show
    // and hide it.
    auto* vowel = knob(control, "vowel");
    auto* shadeCells = LivePictureEditor::cells(
        {knob(control, "cutoff"), knob(control, "resonance", tr("Edge")), knob(control, "heat", tr("Heat")), vowel});
    // The fourth place holds the vowel knob only for the vowel filter, and keeps its room.
    auto follow = [&control, vowel] {
        // 6 is the place of "Vowel" in the segment list below, counting "Off" as 0, so the two
        // must change together. Rounding accepts a value slightly off the step, and a device
        // without the parameter keeps the cell blank.
        mavilpages::showWhile(vowel, control.has("vowel") && std::round(control.value("filter")) == 6);
    };
    // Run once now, since the signal reports only later changes, and only after the knob has
    // joined its row.
    follow();
    // The knob is the connection's context object: when it is destroyed the connection goes too,
    // and the captured pointer is not used again.
    QObject::connect(&control, &StockControl::refreshed, vowel, follow);
    auto* shadeContent = new QWidget;
    auto* shadeStack = new QVBoxLayout(shadeContent);
    shadeStack->setContentsMargins(0, 0, 0, 0);
    shadeStack->setSpacing(8);
    shadeStack->addWidget(new StockSegments(control, "filter",
                                            {tr("Off"), tr("LP24"), tr("LP12"), tr("HP"), tr("BP"), tr("Notch"),
                                             tr("Vowel"), tr("Comb")}),
                          0, Qt::AlignLeft);
    shadeStack->addWidget(shadeCells);
    // The sections have no parent yet; whoever receives the list must place them in a layout or
    // delete them.
    return {new StockSection(tr("Shade"), shadeContent),
            new StockSection(tr("Filter Response"),
                             LivePictureEditor::cells({knob(control, "fenvamount", tr("Env")),
                                                       knob(control, "keytrack", tr("Key")),
                                                       knob(control, "fvelocity", tr("Velocity"))})),
            new StockSection(tr("Glow"), LivePictureEditor::cells({knob(control, "glow", tr("Air"))}))};
}

// Joins the prefix and the stage with a dot, so "amp" reads "amp.attack", "amp.decay" and so on.
// The drawing and the four knobs share these parameters but not a direct link: the drawing takes
// its values from the control.
StockSection* MavilEditor::envelope(StockControl& control, const std::string& prefix, const QString& title) {
    // The prefix is captured by copy because this closure lives on inside the connection below,
    // long after the caller's string may be gone.
    auto value = [&control, prefix](const char* stage) { return control.value(prefix + "." + stage); };
    // The sustain parameter is a percentage; the drawing takes 0 … 1.
    auto* shape = new EnvelopeShape(value("attack"), value("decay"), value("sustain") / 100, value("release"));
    // Rereads all four stages at every refresh, whichever one changed; a sustain of 70 reaches the
    // drawing as 0.7.
    QObject::connect(&control, &StockControl::refreshed, shape, [shape, value] {
        shape->setValues(value("attack"), value("decay"), value("sustain") / 100, value("release"));
    });
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(shape);
    stack->addWidget(LivePictureEditor::cells({knob(control, prefix + ".attack", tr("Attack")),
                                               knob(control, prefix + ".decay", tr("Decay")),
                                               knob(control, prefix + ".sustain", tr("Sustain")),
                                               knob(control, prefix + ".release", tr("Release"))}));
    return new StockSection(title, content);
}

// The prefixes must match the device's parameter keys, as they are the only thing that tells the
// three envelopes apart.
std::vector<QWidget*> MavilEditor::bloom(StockControl& control) {
    return {envelope(control, "amp", tr("Amp Envelope")), envelope(control, "fenv", tr("Filter Envelope")),
            envelope(control, "menv", tr("Mod Envelope"))};
}

// ---------------------------------------------------------------- Pulse · Matrix

const std::vector<QString>& MavilEditor::syncNames() {
    // Position is the parameter's value: 0 is "Free", which `modulation` tests for when it shows
    // the rate knob. The list is built and translated at the first call and stays as it is from
    // then on.
    static const std::vector<QString> names{tr("Free"),   QStringLiteral("1/32"), QStringLiteral("1/16T"),
                                            QStringLiteral("1/16"), QStringLiteral("1/8T"), QStringLiteral("1/8"),
                                            QStringLiteral("1/8D"), QStringLiteral("1/4T"), QStringLiteral("1/4"),
                                            QStringLiteral("1/4D"), QStringLiteral("1/2"),  tr("1 bar"),
                                            tr("2 bars"),           tr("4 bars")};
    return names;
}

const std::vector<QString>& MavilEditor::sources() {
    // Eleven names at positions 0 to 10. Position 0, the dash, means no source and is what dims a
    // matrix row; `reread` relies on 10 being the last.
    static const std::vector<QString> names{QStringLiteral("\u2014"), tr("LFO 1"),     tr("LFO 2"),
                                            tr("Mod Env"),            tr("Filter Env"), tr("Amp Env"),
                                            tr("Velocity"),           tr("Key"),       tr("Mod Wheel"),
                                            tr("Aftertouch"),         tr("Random")};
    return names;
}

const std::vector<QString>& MavilEditor::destinations() {
    // Twenty-three names at positions 0 to 22, for example 14 for "Cutoff". The position is
    // written to the device as the slot's destination, so reordering the list would change what a
    // stored number shows.
    static const std::vector<QString> names{
        tr("Pitch"),   tr("A Pitch"), tr("B Pitch"), tr("C Pitch"),    tr("A Shape"),    tr("B Shape"),
        tr("C Shape"), tr("A Warp"),  tr("B Warp"),  tr("C Warp"),     tr("A Level"),    tr("B Level"),
        tr("C Level"), tr("Orbit"),   tr("Cutoff"),  tr("Edge"),       tr("Heat"),       tr("Pan"),
        tr("Amp"),     tr("Vowel"),   tr("LFO 1 Rate"), tr("LFO 2 Rate"), tr("Grain")};
    return names;
}

std::vector<QWidget*> MavilEditor::modulation(StockControl& control) {
    std::vector<QWidget*> sections;
    for (int n = 1; n <= 2; ++n) {
        // This prefix already ends in its dot, unlike the one `envelope` takes, so the keys below
        // add the bare name: "lfo1." + "rate".
        const std::string lfo = "lfo" + std::to_string(n) + ".";
        auto* rate = knob(control, lfo + "rate");
        // Synced to the tempo the rate has no say; its cell stays blank in its place.
        auto follow = [&control, rate, lfo] {
            mavilpages::showWhile(rate, control.has(lfo + "rate") && std::round(control.value(lfo + "sync")) == 0);
        };
        auto* content = new QWidget;
        auto* stack = new QVBoxLayout(content);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(8);
        stack->addWidget(new StockSegments(control, lfo + "shape",
                                           {tr("Sine"), tr("Tri"), tr("Saw"), tr("Sq"), tr("S&H"), tr("Rnd")}),
                         0, Qt::AlignLeft);
        // Only the first section has the vibrato knob. The second puts an empty cell there, so
        // both rows have five places and their columns can line up. The cast gives the two
        // branches a common pointer type.
        stack->addWidget(LivePictureEditor::cells(
            {new StockChoice(control, lfo + "sync", tr("Sync"), syncNames()), rate, knob(control, lfo + "delay"),
             new StockChoice(control, lfo + "mode", tr("Phase"), {tr("Per Note"), tr("Free")}),
             n == 1 ? static_cast<QWidget*>(knob(control, "vibrato")) : new StockEmptyCell}));
        // Comes after the row is built, because the rate knob must have its place before it is
        // shown or hidden.
        follow();
        QObject::connect(&control, &StockControl::refreshed, rate, follow);
        sections.push_back(new StockSection(tr("Pulse %1").arg(n), content));
    }
    auto* matrix = new QWidget;
    auto* rows = new QVBoxLayout(matrix);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    // Slots count from 1, as the parameter keys do: "mod1." to "mod8.".
    for (int slot = 1; slot <= 8; ++slot) rows->addWidget(matrixRow(control, slot), 0, Qt::AlignHCenter);
    sections.push_back(new StockSection(tr("Matrix"), matrix));
    return sections;
}

MavilMatrixRow* MavilEditor::matrixRow(StockControl& control, int slot) { return new MavilMatrixRow(control, slot); }

QString MavilMatrixRow::amountText(double amount) {
    // Rounding comes before the choice of sign, so −0.4 becomes 0 and reads "+0" rather than "-0".
    // Anything not finite counts as 0, since `llround` has no defined result for it. The minus of
    // a negative number comes from `QString::number`.
    const double whole = std::isfinite(amount) ? std::round(amount) : 0.0;
    const long long value = std::llround(whole);
    return (value < 0 ? QString() : QStringLiteral("+")) + QString::number(value);
}

MavilMatrixRow::MavilMatrixRow(StockControl& control, int slot, QWidget* parent)
    : QWidget(parent), control_(control), slot_(slot), prefix_("mod" + std::to_string(slot) + ".") {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new MavilClassicText(QString::number(slot), 9.5, QFont::Normal, true, MavilClassicText::Colour::dim, 10));
    // Choosing only writes the position to the control; the row's own display is brought up to
    // date by `reread` after a refresh.
    source_ = new MavilMenuButton(MavilEditor::sources(), {}, 10.5, QFont::Normal, 92,
                                  [this](int i) { control_.set({{prefix_ + "source", double(i)}}); });
    row->addWidget(source_);
    row->addWidget(new mavilpages::SlotArrow);
    destination_ = new MavilMenuButton(MavilEditor::destinations(), {}, 10.5, QFont::Normal, 86,
                                       [this](int i) { control_.set({{prefix_ + "dest", double(i)}}); });
    row->addWidget(destination_);
    bar_ = new MavilAmountBar(control_.value(prefix_ + "amount"),
                              [this](double v) { control_.set({{prefix_ + "amount", v}}); });
    bar_->setAccessibleName(tr("Amount, slot %1").arg(slot));
    row->addWidget(bar_);
    amount_ = new MavilClassicText(QString(), 9.5, QFont::Normal, true, MavilClassicText::Colour::silver, 30,
                                   Qt::AlignRight);
    row->addWidget(amount_);
    // The effect starts disabled to agree with `dimmed_` being false, as `reread` switches it only
    // when that flag changes. Its 0.55 has to match the figure `opacity()` reports.
    // `setGraphicsEffect` hands the effect over to the widget.
    fade_ = new QGraphicsOpacityEffect(this);
    fade_->setOpacity(0.55);
    fade_->setEnabled(false);
    setGraphicsEffect(fade_);
    connect(&control_, &StockControl::refreshed, this, &MavilMatrixRow::reread);
    // Last, because it uses the menus, the bar, the text and the effect made above; it also fills
    // in the amount text, which starts empty.
    reread();
}

void MavilMatrixRow::reread() {
    using mavilpages::fromUtf8;
    // A parameter the device doesn't define gives an empty hint.
    auto description = [this](const std::string& key) {
        const auto* definition = control_.definition(key);
        return definition != nullptr ? fromUtf8(definition->description) : QString();
    };
    // 10 and 22 are the last positions of `sources()` and `destinations()`. They are written out
    // here, so a longer list needs them raised or its new entries would show as the old last one.
    const int source = mavilpages::stepIndex(control_.value(prefix_ + "source"), 10);
    const int destination = mavilpages::stepIndex(control_.value(prefix_ + "dest"), 22);
    source_->present(source, tr("Source, slot %1").arg(slot_), description(prefix_ + "source"));
    destination_->present(destination, tr("Destination, slot %1").arg(slot_), description(prefix_ + "dest"));
    const double amount = control_.value(prefix_ + "amount");
    // The bar gets the exact amount and the text a rounded one, so 37.4 is drawn as 37.4 and read
    // as "+37".
    bar_->setValue(amount);
    amount_->setText(amountText(amount));
    // A slot without a source is dimmed and still works.
    const bool dimmed = source == 0;
    // Refreshes can arrive without the source having changed, so the effect is touched only when
    // the row really turns dim or bright.
    if (dimmed != dimmed_) {
        dimmed_ = dimmed;
        fade_->setEnabled(dimmed_);
    }
}

// ---------------------------------------------------------------- Arp · Effects

std::vector<QWidget*> MavilEditor::arpAndEffects(StockControl& control) {
    using mavilpages::rangeDigits;
    using mavilpages::tableNames;
    // The division lists are the table's own names in its step order, shown as they are.
    auto* arpeggiator = new StockSection(
        tr("Arpeggiator"),
        LivePictureEditor::cells(
            {new StockChoice(control, "arp.mode", tr("Order"),
                             {tr("Up"), tr("Down"), tr("Up-Dn"), tr("Dn-Up"), tr("Random"), tr("Played"), tr("Chord")}),
             new StockChoice(control, "arp.rate", tr("Rate"), tableNames(control, "arp.rate")),
             new StockChoice(control, "arp.octaves", tr("Octaves"), rangeDigits(control, "arp.octaves")),
             new StockSwitch(control, "arp.latch", tr("Latch")), knob(control, "arp.gate"),
             knob(control, "arp.swing")}));
    // Some captions differ from their keys, such as "Flow" for `voice.glide`, so search by key
    // when tracing a knob to its parameter.
    auto* voice = new StockSection(
        tr("Voice"), LivePictureEditor::cells({knob(control, "voice.poly"), knob(control, "voice.glide", tr("Flow")),
                                               knob(control, "voice.bend", tr("Bend")),
                                               knob(control, "voice.velocity", tr("Velocity"))}));
    // `fx.trailsnote` is the one menu among these knobs. Its names are read from the device once,
    // while the page is built.
    auto* effects = new StockSection(
        tr("Halo \u00B7 Trails \u00B7 Mist"),
        LivePictureEditor::cells(
            {knob(control, "fx.ensemble", tr("Ensemble")), knob(control, "fx.trails", tr("Trails")),
             new StockChoice(control, "fx.trailsnote", tr("Time"), tableNames(control, "fx.trailsnote")),
             knob(control, "fx.trailsfeedback", tr("Feedback")), knob(control, "fx.halo", tr("Halo")),
             knob(control, "fx.halosize", tr("Size")), knob(control, "fx.halodecay", tr("Decay")),
             knob(control, "fx.span", tr("Span"))}));
    // Unlike the other pages, this one makes no refresh connections itself; following the device
    // is left to the controls it creates.
    return {arpeggiator, voice, effects};
}

} // namespace quorl::studio
