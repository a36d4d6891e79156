/*
 * Builds the equaliser's editor: a header with analyzer and range choices, the graph, and a strip
 * that shows either the selected band's panel or a hint. The graph, the range buttons and the
 * panel share one EqSelection, whose changes lead to followSelection, which keeps a panel for the
 * selected band. Values live in the StockControl: clicks write to it, and its refreshed signal
 * makes the panel reread its texts and the editor recheck which of panel and hint to show. Both
 * paths end in arrange, which picks the one-row or the stacked strip from the editor's width.
 */
#include "studio/ui/devices/eq/EqEditor.h"

#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/devices/eq/EqGraphView.h"
#include "studio/ui/devices/eq/EqSelection.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockHeader.h"
#include "studio/ui/devices/kit/StockKit.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorl::studio {

using namespace EqVocabulary;

namespace eqeditor {

QString text(const char* t) { return QString::fromStdString(localized(t)); }

// Plain text is forced because QLabel would otherwise guess, and could read a text with tags in it
// as markup. The colour goes into the label's own palette, so it stays as passed here.
QLabel* label(const QString& text, double points, QFont::Weight weight, QColor colour, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(controlFont(points, weight));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}

// The 10-point dot in the band's colour.
class BandDot final : public QWidget {
public:
    // The fixed size matches the 10 by 10 ellipse that paintEvent draws; change the two together.
    BandDot(QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) { setFixedSize(10, 10); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawEllipse(QRectF(0, 0, 10, 10));
    }

private:
    QColor colour_;
};

// A key without a definition gives an empty string, so callers can pass the result on without a
// check.
QString description(const StockControl& control, const std::string& key) {
    const auto* definition = control.definition(key);
    return definition != nullptr ? QString::fromStdString(definition->description) : QString();
}

} // namespace eqeditor

// ---------------------------------------------------------------- range button

EqRangeButton::EqRangeButton(double range, QWidget* parent) : QAbstractButton(parent), range(range) {
    // The cast drops any fraction, so 3.0 reads "3" and 4.5 would read "4". The accessible name
    // and the painting both use this text, so it is set first.
    setText(QString::number(qlonglong(range)));
    setAccessibleName(eqeditor::text("Range") + " " + text());
    setCursor(Qt::PointingHandCursor);
}

// followSelection calls this on each button for every band or range change; the early return
// limits repaints to the buttons whose state really changes.
void EqRangeButton::setHighlighted(bool on) {
    if (on == highlighted_) return;
    highlighted_ = on;
    update();
}

QSize EqRangeButton::sizeHint() const { return {26, 22}; }

void EqRangeButton::paintEvent(QPaintEvent*) {
    // Colours are looked up at each paint, so a repaint picks up the theme's current ones.
    const auto& c = themeColorsFor(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 3, 3);
    painter.fillPath(shape, highlighted_ ? c.accent : c.well);
    painter.setFont(controlFont(10.5, QFont::Medium));
    painter.setPen(highlighted_ ? c.onAccent : c.muted);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// ---------------------------------------------------------------- band panel

EqBandPanel::EqBandPanel(StockControl& control, EqSelection& selection, int band, QWidget* parent)
    : QWidget(parent), band(band), control_(control), selection_(selection) {
    const auto& c = themeColorsFor(*this);
    // One colour ties the dot and the four knobs to their band. It is read once here and kept by
    // them.
    const QColor colour = bandColour(c, band);
    auto* row = new QVBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Wide: settings, a spring and the knobs in one row; stacked: the knobs below the settings.
    line_ = new QBoxLayout(QBoxLayout::LeftToRight);
    line_->setSpacing(14);
    row->addLayout(line_);
    knobs_ = new QHBoxLayout;
    knobs_->setSpacing(10);

    auto* settings = new QVBoxLayout;
    settings->setSpacing(8);
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(new eqeditor::BandDot(colour, this));
    title->addWidget(eqeditor::label(eqeditor::text("Band ") + QString::number(band + 1), 12, QFont::DemiBold,
                                     c.silver, this));
    state_ = new QPushButton(this);
    connect(state_, &QAbstractButton::clicked, this, [this] {
        // The key "use" holds 0 for a band not in use and 2 for a bypassed one; other values count
        // as on. A click turns 2 into 1 and anything else into 2. The member is spelled this->band
        // because plain band would name the constructor's parameter, which the lambda does not
        // capture.
        const std::string key = EqKeys::band(this->band, "use");
        control_.set({{key, whole(control_.value(key)) == 2 ? 1.0 : 2.0}});
    });
    title->addWidget(state_);
    auto* remove = new QToolButton(this);
    remove->setText(eqeditor::text("Remove"));
    remove->setAutoRaise(true);
    remove->setAccessibleName(eqeditor::text("Remove Band"));
    Explained::attach(remove, explained(eqeditor::text("Remove the band (Alt-click its node)")));
    connect(remove, &QAbstractButton::clicked, this, [this] {
        control_.set({{EqKeys::band(this->band, "use"), 0}});
        selection_.setBand(std::nullopt);
    });
    remove_ = remove;
    title->addWidget(remove_);
    title->addStretch();
    settings->addLayout(title);
    shape_ = new StockSegments(control, EqKeys::band(band, "shape"), EqEditor::shapes(), shapeSymbols(), this);
    settings->addWidget(shape_);

    auto* options = new QHBoxLayout;
    options->setSpacing(10);
    // Builds a button whose menu writes the index of the chosen item as the key's value: the third
    // item writes 2. The order of the item lists is therefore part of the value's meaning and must
    // not be changed for looks. The action's lambda copies key and i, since the references passed
    // in here need not outlive the call.
    const auto menuButton = [this](const char* name, const std::string& key, const std::vector<QString>& items,
                                   const QString& suffix) {
        auto* button = new QToolButton(this);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setAutoRaise(true);
        button->setFont(controlFont(11));
        button->setAccessibleName(eqeditor::text(name));
        button->setAccessibleDescription(eqeditor::description(control_, key));
        Explained::attach(button, explained(eqeditor::description(control_, key)));
        auto* menu = new QMenu(button);
        for (std::size_t i = 0; i < items.size(); ++i) {
            QAction* action = menu->addAction(items[i] + suffix);
            connect(action, &QAction::triggered, button, [this, key, i] { control_.set({{key, double(i)}}); });
        }
        button->setMenu(menu);
        return button;
    };
    slope_ = menuButton("Slope", EqKeys::band(band, "slope"), slopes(), eqeditor::text(" dB/oct"));
    place_ = menuButton("Placement", EqKeys::band(band, "place"), places(), QString());
    options->addWidget(slope_);
    options->addWidget(place_);
    options->addStretch();
    settings->addLayout(options);
    settings_ = settings;
    line_->addLayout(settings);
    line_->addStretch();
    line_->addLayout(knobs_);

    freq_ = new StockKnob(control, EqKeys::band(band, "freq"), std::nullopt, 34, colour, this);
    gain_ = new StockKnob(control, EqKeys::band(band, "gain"), std::nullopt, 34, colour, this);
    q_ = new StockKnob(control, EqKeys::band(band, "q"), eqeditor::text("Q"), 34, colour, this);
    // Shares the key "q" with the knob above; reread shows at most one of the two, so the same
    // value is labelled Q or Resonance by shape.
    resonance_ = new StockKnob(control, EqKeys::band(band, "q"), eqeditor::text("Resonance"), 34, colour, this);
    for (QWidget* knob : {static_cast<QWidget*>(freq_), static_cast<QWidget*>(gain_), static_cast<QWidget*>(q_),
                          static_cast<QWidget*>(resonance_)})
        knobs_->addWidget(knob);
    knobs_->addStretch(0);
    // Connected and run last, because reread uses the buttons and knobs created above.
    connect(&control_, &StockControl::refreshed, this, &EqBandPanel::reread);
    reread();
}

// Only the direction and the spacing change; the widgets and their order stay, so switching back
// and forth loses nothing.
void EqBandPanel::setStacked(bool stacked) {
    if (stacked == stacked_) return;
    stacked_ = stacked;
    line_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    line_->setSpacing(stacked ? 10 : 14);
}

// Measures the two halves apart instead of asking line_, whose hint is narrower when stacked. The
// answer thus does not depend on the present direction, and arrange can compare against it in
// either state. Settings of 300 and knobs of 150 give 300 + 28 + 150 = 478.
int EqBandPanel::wideWidth() const {
    return settings_->sizeHint().width() + 2 * 14 + knobs_->sizeHint().width();
}

// Brings the panel's texts and visible controls in line with the control's values. It writes
// nothing back, so it may run on every refresh.
void EqBandPanel::reread() {
    const int s = whole(control_.value(EqKeys::band(band, "shape")));
    const bool bypassed = whole(control_.value(EqKeys::band(band, "use"))) == 2;
    state_->setText(eqeditor::text(bypassed ? "Bypassed" : "On"));
    // The clamp keeps the list index in range: a value of 9 shows the last slope, index 7. The
    // limit here and the 4 for placement must follow the lengths of their lists.
    const int slope = std::clamp(whole(control_.value(EqKeys::band(band, "slope"))), 0, 7);
    slope_->setText(slopes()[std::size_t(slope)] + eqeditor::text(" dB/oct"));
    slope_->setAccessibleDescription(slopes()[std::size_t(slope)] + eqeditor::text(" dB per octave"));
    const int place = std::clamp(whole(control_.value(EqKeys::band(band, "place"))), 0, 4);
    place_->setText(places()[std::size_t(place)]);
    // The menu's arrow is drawn inside the button's corner: room for it beside the text.
    for (QToolButton* menu : {slope_, place_}) {
        menu->setMinimumWidth(0);
        menu->setMinimumWidth(menu->sizeHint().width() + menu->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, menu));
    }
    // A cut shape gets the slope menu and Resonance, while other shapes with a Q get the Q knob.
    // If the control has no "q" key for the band, neither of those two knobs shows.
    const bool known = control_.has(EqKeys::band(band, "q"));
    slope_->setVisible(isCutShape(s));
    gain_->setVisible(isGainShape(s) && control_.has(EqKeys::band(band, "gain")));
    q_->setVisible(known && hasQ(s) && !isCutShape(s));
    resonance_->setVisible(known && isCutShape(s));
}

// ---------------------------------------------------------------- editor

const std::vector<QString>& EqEditor::shapes() { return EqVocabulary::shapes(); }
// The qualifier matters: inside this class a plain slopes() would name the member itself and
// recurse without end.
const std::vector<QString>& EqEditor::slopes() { return EqVocabulary::slopes(); }
const std::vector<QString>& EqEditor::places() { return EqVocabulary::places(); }

EqEditor::EqEditor(Session& session, std::string processorID, QWidget* parent)
    : StockEditorBase(QStringLiteral("Quorl EQ"), session, std::move(processorID), parent),
      selection_(new EqSelection(session.preferences(), this)) {
    const auto& c = themeColorsFor(*this);
    StockControl& bound = control();

    auto* analyzerGroup = new QWidget;
    auto* analyzerRow = new QHBoxLayout(analyzerGroup);
    analyzerRow->setContentsMargins(0, 0, 0, 0);
    analyzerRow->setSpacing(6);
    analyzerRow->addWidget(eqeditor::label(eqeditor::text("Analyzer"), 10.5, QFont::Normal, c.muted, analyzerGroup));
    analyzer_ = new StockSegments(bound, "analyzer",
                                  {eqeditor::text("Off"), eqeditor::text("Pre"), eqeditor::text("Post"),
                                   eqeditor::text("Both")},
                                  {}, analyzerGroup);
    analyzerRow->addWidget(analyzer_);

    auto* rangeGroup = new QWidget;
    auto* rangeRow = new QHBoxLayout(rangeGroup);
    rangeRow->setContentsMargins(0, 0, 0, 0);
    rangeRow->setSpacing(6);
    rangeRow->addWidget(eqeditor::label(eqeditor::text("Range"), 10.5, QFont::Normal, c.muted, rangeGroup));
    for (double range : {3.0, 6.0, 12.0, 30.0}) {
        auto* button = new EqRangeButton(range, rangeGroup);
        connect(button, &QAbstractButton::clicked, this, [this, range] { selection_->setRange(range); });
        rangeButtons_.push_back(button);
        rangeRow->addWidget(button);
    }

    // The parameter processorID was moved into the base class above, so the identifier is read
    // back through the accessor here and for the graph.
    header_ = new StockHeader(QStringLiteral("Quorl EQ"), session, this->processorID(), false, std::nullopt,
                              {analyzerGroup, rangeGroup}, this);
    // Gets the same EqSelection as the range buttons and the band panel, which is how the graph
    // and the strip stay on one band.
    graph_ = new EqGraphView(session, this->processorID(), *selection_, this);
    graph_->setMinimumHeight(130);
    graph_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    strip_ = new QWidget(this);
    strip_->setAutoFillBackground(true);
    QPalette stripPalette = strip_->palette();
    stripPalette.setColor(QPalette::Window, c.surface);
    strip_->setPalette(stripPalette);
    strip_->setFixedHeight(112);
    auto* stripRow = new QHBoxLayout(strip_);
    stripRow->setContentsMargins(16, 0, 16, 0);
    stripRow->setSpacing(14);
    hint_ = new QWidget(strip_);
    auto* hintColumn = new QVBoxLayout(hint_);
    hintColumn->setContentsMargins(0, 0, 0, 0);
    hintColumn->setSpacing(4);
    hintColumn->addWidget(
        eqeditor::label(eqeditor::text("Double-click the graph to add a band"), 12, QFont::Medium, c.silver, hint_));
    auto* second = eqeditor::label(eqeditor::text("Drag a node to move it · scroll on it for Q · Alt-click removes · "
                                                  "right-click for shape and slope"),
                                   10.5, QFont::Normal, c.muted, hint_);
    second->setWordWrap(true);
    hintColumn->addWidget(second);
    // The hint takes the stretch, as does the band panel inserted before it later; only one of
    // them is visible at a time, so it fills the strip's left side.
    stripRow->addWidget(hint_, 1);
    auto* divider = new Hairline(true, false, strip_);
    divider->setFixedHeight(70);
    stripRow->addWidget(divider);
    scale_ = new StockKnob(bound, "scale", eqeditor::text("Gain Scale"), 34, c.accent, strip_);
    output_ = new StockKnob(bound, "output", std::nullopt, 34, c.accent, strip_);
    stripRow->addWidget(scale_);
    stripRow->addWidget(output_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    // Only the graph has a stretch, and the strip's height is fixed by arrange, so extra height
    // goes to the graph.
    column->addWidget(graph_, 1);
    column->addWidget(new Hairline(false, false, this));
    column->addWidget(strip_);

    connect(selection_, &EqSelection::bandChanged, this, &EqEditor::followSelection);
    connect(selection_, &EqSelection::rangeChanged, this, &EqEditor::followSelection);
    // A refresh of values goes to followValues alone, so it does not rebuild the panel. The first
    // followSelection below comes after all widgets exist, since it reaches the strip, the hint
    // and both knobs.
    connect(&bound, &StockControl::refreshed, this, &EqEditor::followValues);
    followSelection();
}

EqEditor::~EqEditor() = default;

QSize EqEditor::sizeHint() const { return {880, 560}; }

// Gives seven keys for each band, in use or not, then the three that belong to the whole device.
// Bands count from 0 here, while the panel's title shows band + 1.
std::vector<std::string> EqEditor::keys() const {
    std::vector<std::string> keys;
    for (int b = 0; b < EqKeys::bandCount; ++b)
        for (const char* suffix : {"use", "shape", "freq", "gain", "q", "slope", "place"})
            keys.push_back(EqKeys::band(b, suffix));
    keys.insert(keys.end(), {"output", "analyzer", "scale"});
    return keys;
}

// isVisibleTo asks whether the panel would show if the strip did. Plain isVisible would be false
// until the window is on screen, and wideWidth would then measure the hint by mistake.
EqBandPanel* EqEditor::bandPanel() const { return panel_ != nullptr && panel_->isVisibleTo(strip_) ? panel_ : nullptr; }

void EqEditor::followSelection() {
    // Comparing doubles with == works because the buttons' ranges are whole numbers and are passed
    // to the selection unchanged. A range that matches no button leaves them all unlit.
    for (EqRangeButton* button : rangeButtons_) button->setHighlighted(button->range == selection_->range());
    const auto band = selection_->band();
    if (panel_ != nullptr && (!band || panel_->band != *band)) {
        delete panel_;
        panel_ = nullptr;
    }
    // A panel already showing the selected band is kept, so a range change does not rebuild it.
    // The cast holds because the constructor gave the strip a QHBoxLayout; index 0 puts the panel
    // ahead of the hint.
    if (band && panel_ == nullptr) {
        panel_ = new EqBandPanel(control(), *selection_, *band, strip_);
        static_cast<QHBoxLayout*>(strip_->layout())->insertWidget(0, panel_, 1);
    }
    // A new panel still needs its visibility and its arrangement, and with no band the hint has to
    // return.
    followValues();
}

// The 32 is the strip's two side margins of 16, and the 1 is the divider. With knobs 60 wide and
// the hint showing, the sum is 32 + 28 + 1 + 120 + 10 + 420 = 611, so an editor 610 wide stacks
// and one 611 wide does not.
int EqEditor::wideWidth() const {
    // What the one-row strip needs: its content side by side at ideal widths.
    int width = 32 + 14 * 2 + 1 + scale_->sizeHint().width() + output_->sizeHint().width() + 10;
    if (EqBandPanel* panel = bandPanel()) {
        width += panel->wideWidth();
    } else {
        width += 420; // the hint's first line and a little of the second
    }
    return width;
}

void EqEditor::arrange() {
    const bool stacked = width() < wideWidth();
    stacked_ = stacked;
    // Must come before the strip's height is measured below, as the panel's direction decides how
    // tall its content is.
    if (panel_ != nullptr) panel_->setStacked(stacked);
    if (stacked) {
        // Lifts the limits that an earlier setFixedHeight left on the strip.
        strip_->setMinimumHeight(0);
        strip_->setMaximumHeight(QWIDGETSIZE_MAX);
        strip_->layout()->setContentsMargins(16, 10, 16, 10);
        // Stacking can only make the strip taller: content of 96 still gives 112, content of 150
        // gives 150.
        strip_->setFixedHeight(std::max(112, strip_->layout()->sizeHint().height()));
    } else {
        strip_->layout()->setContentsMargins(16, 0, 16, 0);
        strip_->setFixedHeight(112);
    }
}

void EqEditor::resizeEvent(QResizeEvent* event) {
    StockEditorBase::resizeEvent(event);
    // The widget already has its new width when Qt sends this event, so arrange decides on the
    // current size.
    arrange();
}

// A selected band whose "use" is 0 hides its panel without deleting it, so the same panel returns
// once the value is nonzero again. A bypassed band, value 2, still counts as in use.
void EqEditor::followValues() {
    const auto band = selection_->band();
    const bool inUse = band && whole(control().value(EqKeys::band(*band, "use"))) != 0;
    if (panel_ != nullptr) panel_->setVisible(inUse);
    hint_->setVisible(!inUse);
    // Runs after the visibility is set, because wideWidth measures whichever of panel and hint is
    // showing.
    arrange();
}

void EqEditor::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Fills the ground beneath the children; the strip covers its part with its own surface
    // colour.
    painter.fillRect(rect(), themeColorsFor(*this).graphite);
}

} // namespace quorl::studio
