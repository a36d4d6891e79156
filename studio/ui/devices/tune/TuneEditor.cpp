/*
 * Builds the pitch-correction editor as a view over one StockControl, which holds the parameter
 * values. Menus and note buttons read their state from it and, on a click, write back through
 * set() without changing their own look. TuneEditor::follow() runs at the end of construction and
 * whenever the control signals refreshed, and brings the menus, the note strip, the graph's
 * allowed notes and the style knobs in line with the values. inScale() and allowed() turn key,
 * scale and the twelve note switches into pitch-class sets, indexed 0 to 11 like the strip.
 */
#include "studio/ui/devices/tune/TuneEditor.h"

#include "core/stock/Tune.h"
#include "core/stock/TuneScales.h"
#include "studio/ui/controls/menus/MenuAccessibility.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockHeader.h"
#include "studio/ui/devices/kit/StockKit.h"
#include "studio/ui/devices/kit/StockLayouts.h"
#include "studio/ui/devices/tune/TunePitchGraph.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace tuneeditor {

// A plain value rounded half away from zero; 0 for a value that is not a number.
long long whole(double value) { return std::isfinite(value) ? std::llround(std::clamp(value, -1.0e6, 1.0e6)) : 0; }

// The length comes from the view, so the text needs no terminating null.
QString utf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The group is returned without a parent; the caller has to place it in a section or layout that
// takes it over.
QWidget* cellsOf(const std::vector<QWidget*>& controls) {
    auto* group = new QWidget;
    auto* layout = new StockCellsLayout(group);
    for (QWidget* control : controls) layout->addWidget(control);
    return group;
}

// A caption in one of the theme's colours, taken at drawing time so a theme switch recolours it.
class Caption final : public QLabel {
public:
    Caption(const QString& text, QColor ThemeColors::*role) : QLabel(text), role_(role) {
        setTextFormat(Qt::PlainText);
        setFont(controlFont(10.5));
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        const QColor color = themeColorsFor(*this).*role_;
        // The palette is set only when the colour differs, because setting one sends a change
        // event and can ask for another repaint from inside this one.
        if (palette().color(QPalette::WindowText) != color) {
            // Only the text's role: everything else stays inherited from the window.
            QPalette p;
            p.setColor(QPalette::WindowText, color);
            setPalette(p);
        }
        QLabel::paintEvent(event);
    }

private:
    // A pointer to a member rather than a colour, so the same role can be looked up in whichever
    // theme applies when painting.
    QColor ThemeColors::*role_;
};

} // namespace tuneeditor

// ---------------------------------------------------------------- the header's menus

TuneMenuButton::TuneMenuButton(StockControl& control, std::string key, QString prefix, QString spoken,
                               std::vector<QString> names, QWidget* parent)
    : QAbstractButton(parent), control_(control), key_(std::move(key)), prefix_(std::move(prefix)),
      spoken_(std::move(spoken)), names_(std::move(names)) {
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The menu lives on the stack: exec() blocks until it closes, so it outlasts the choice
        // and is gone afterwards.
        QMenu menu(this);
        // Ampersands are doubled because Qt reads a single one in an action's text as a shortcut
        // mark. The index is captured by value, since i is gone by the time an action fires.
        for (std::size_t i = 0; i < names_.size(); ++i)
            connect(menu.addAction(QString(names_[i]).replace('&', "&&")), &QAction::triggered, this,
                    [this, i] { choose(int(i)); });
        menu.exec(mapToGlobal(QPoint(0, height())));
    });
    // Fills in the accessible name, the explanation and the size before the first refreshed signal
    // arrives.
    reread();
}

// Rounds the parameter and holds it to the list, so the result can index names_ directly: with 12
// names, 14.2 gives 11 and a value that is not a number gives 0. names_ must hold at least one
// entry, or the upper bound falls below the lower.
int TuneMenuButton::selected() const {
    return int(std::clamp<long long>(tuneeditor::whole(control_.value(key_)), 0, (long long)names_.size() - 1));
}

QString TuneMenuButton::label() const { return prefix_ + names_[std::size_t(selected())]; }

// Writes the index only; the label is worked out from the control's value each time it is asked
// for.
void TuneMenuButton::choose(int index) { control_.set({{key_, double(index)}}); }

// Rebuilds everything derived from the current choice. A key without a definition gives an empty
// description. updateGeometry() is needed because sizeHint() depends on the width of the chosen
// name, and update() alone would leave the old width in the layout.
void TuneMenuButton::reread() {
    const auto* definition = control_.definition(key_);
    const QString about = definition != nullptr ? QString::fromStdString(definition->description) : QString();
    std::vector<MenuAccessibilityItem> items;
    for (std::size_t i = 0; i < names_.size(); ++i) items.push_back({names_[i], [this, i] { choose(int(i)); }});
    menuAccessibility(*this, spoken_, names_[std::size_t(selected())], about, std::move(items));
    Explained::attach(this, explained(about));
    updateGeometry();
    update();
}

// Measures with the same font as paintEvent(); if the two differ, the label no longer fits its
// button.
QSize TuneMenuButton::sizeHint() const {
    return {QFontMetrics(controlFont(12, QFont::DemiBold)).horizontalAdvance(label()) + 8, 22};
}

void TuneMenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(controlFont(12, QFont::DemiBold));
    painter.setPen(themeColorsFor(*this).silver);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, label());
}

// ---------------------------------------------------------------- the note strip

TuneNoteButton::TuneNoteButton(int pitchClass, QWidget* parent) : QAbstractButton(parent), pitchClass_(pitchClass) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The pitch class indexes keyNames() unchecked here and when painting, so it must lie within
    // that table; the editor passes 0 to 11.
    setAccessibleName(TuneEditor::keyNames()[std::size_t(pitchClass)]);
}

void TuneNoteButton::setState(bool inScale, bool on) {
    // Skips the work when nothing changed. The "explained" property records that one call has gone
    // through: without it a first call with false and false would match the initial members and
    // leave the button with no explanation.
    if (inScale == inScale_ && on == on_ && property("explained").isValid()) return;
    inScale_ = inScale;
    on_ = on;
    setProperty("explained", true);
    setAccessibleDescription(explanation());
    Explained::attach(this, explained(explanation()));
    update();
}

QString TuneNoteButton::explanation() const {
    const QString name = TuneEditor::keyNames()[std::size_t(pitchClass_)];
    // Being active takes both flags, so past this test a note in the scale has been switched off,
    // and one outside it gets the last text whatever its switch says.
    if (active()) return tr("Take %1 out of the targets").arg(name);
    if (inScale_) return tr("Put %1 back").arg(name);
    return tr("Not in this scale");
}

QSize TuneNoteButton::sizeHint() const { return {32, 26}; }

void TuneNoteButton::paintEvent(QPaintEvent*) {
    const auto& colors = themeColorsFor(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The sharps when pitch classes count up from C.
    const bool black = pitchClass_ == 1 || pitchClass_ == 3 || pitchClass_ == 6 || pitchClass_ == 8 || pitchClass_ == 10;
    QPainterPath ground;
    // The half-pixel inset centres the one-pixel dashed outline on whole pixels, keeping it crisp
    // and inside the widget.
    ground.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.fillPath(ground, active() ? colors.accent : black ? colors.well : colors.raised);
    // A dashed outline marks a note that the scale offers but the user has taken out, setting it
    // apart from one the scale lacks.
    if (inScale_ && !on_) {
        QPen dashed(colors.accent, 1);
        dashed.setDashPattern({3, 2});
        painter.setPen(dashed);
        painter.drawPath(ground);
    }
    painter.setFont(controlFont(11, QFont::DemiBold));
    painter.setPen(active() ? colors.onAccent : inScale_ ? colors.muted : colors.dim);
    painter.drawText(rect(), Qt::AlignCenter, TuneEditor::keyNames()[std::size_t(pitchClass_)]);
}

// ---------------------------------------------------------------- the editor

const std::vector<QString>& TuneEditor::keyNames() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<QString> names = [] {
        std::vector<QString> out;
        for (std::string_view key : stock::TuneScales::keys) out.push_back(tuneeditor::utf8(key));
        return out;
    }();
    return names;
}

const std::vector<QString>& TuneEditor::scales() {
    // Translated once, at the first call, so the translator has to be installed by then. Each name
    // is copied to a std::string because translate() wants null-terminated text.
    static const std::vector<QString> names = [] {
        std::vector<QString> out;
        for (std::string_view scale : stock::TuneScales::scales)
            out.push_back(QCoreApplication::translate("TuneEditor", std::string(scale).c_str()));
        return out;
    }();
    return names;
}

// An index outside the table falls back to its nearest end. The steps are semitone offsets from
// the key, which inScale() adds to it.
std::vector<int> TuneEditor::steps(int scale) {
    const auto& table = stock::TuneScales::steps;
    const auto& entry = table[std::size_t(std::clamp(scale, 0, int(table.size()) - 1))];
    std::vector<int> out;
    for (std::uint8_t step : entry.view()) out.push_back(step);
    return out;
}

// Pitch class 3 gives "note3". The click handler, allowed(), follow() and keys() build the name
// here, so they agree on it.
std::string TuneEditor::noteKey(int pitchClass) { return "note" + std::to_string(pitchClass); }

std::array<bool, 12> TuneEditor::inScale(const StockControl& control) {
    const long long k = tuneeditor::whole(control.value("key"));
    const int s = int(std::clamp<long long>(tuneeditor::whole(control.value("scale")), 0, 12));
    std::array<bool, 12> set{};
    // Key 9 with offset 4 makes 13 and wraps to pitch class 1. The second remainder is for
    // negative sums, as % keeps the sign in C++: -1 becomes 11.
    for (int offset : steps(s)) set[std::size_t((((k + offset) % 12) + 12) % 12)] = true;
    return set;
}

// Clears the scale notes whose own switch is 0. The switches are only read, so a note taken out
// stays out when a change of scale drops it and later brings it back.
std::array<bool, 12> TuneEditor::allowed(const StockControl& control) {
    std::array<bool, 12> flags = inScale(control);
    for (int i = 0; i < 12; ++i) flags[std::size_t(i)] = flags[std::size_t(i)] && tuneeditor::whole(control.value(noteKey(i))) != 0;
    return flags;
}

// Names the parameters of the controls built in the constructor plus the twelve note switches. The
// list is kept by hand, so a control added there needs its key added here.
std::vector<std::string> TuneEditor::keys() const {
    std::vector<std::string> out{"key", "scale", "target", "style", "amount", "speed", "humanize", "flex",
                                 stock::Tune::kLeewayKey, "transpose", "fine", "formant", "vibratodepth",
                                 "vibratorate", "vibratodelay", "lowest", "highest", "latency", "mix"};
    for (int i = 0; i < 12; ++i) out.push_back(noteKey(i));
    return out;
}

TuneEditor::TuneEditor(Session& session, std::string processorID, QWidget* parent)
    : StockEditorBase("Quorl Tune", session, std::move(processorID), parent) {
    StockControl& c = control();
    auto knob = [&](const char* key, std::optional<QString> title = std::nullopt) {
        return new StockKnob(c, key, std::move(title), 34);
    };
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* menus = new QWidget;
    auto* menuRow = new QHBoxLayout(menus);
    menuRow->setContentsMargins(0, 0, 0, 0);
    menuRow->setSpacing(8);
    key_ = new TuneMenuButton(c, "key", tr("Key: "), tr("Key"), keyNames());
    scale_ = new TuneMenuButton(c, "scale", QString(), tr("Scale"), scales());
    menuRow->addWidget(key_);
    menuRow->addWidget(scale_);
    menuRow->addWidget(new StockSegments(c, "target", {tr("Scale"), tr("MIDI Notes")}));
    header_ = new StockHeader(title(), session, this->processorID(), false, std::nullopt, {menus});
    outer->addWidget(header_);

    auto* live = new QWidget;
    auto* liveRow = new QHBoxLayout(live);
    liveRow->setContentsMargins(12, 12, 12, 12);
    liveRow->setSpacing(10);
    // Takes the allowed notes at construction; follow() passes new ones later.
    graph_ = new TunePitchGraphView(session, this->processorID(), allowed(c));
    readout_ = new TuneReadout(session, this->processorID());
    readout_->setFixedWidth(170);
    liveRow->addWidget(graph_, 1);
    liveRow->addWidget(readout_);
    outer->addWidget(live, 1);

    auto* strip = new QWidget;
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(12, 0, 12, 0);
    stripRow->setSpacing(4);
    auto* notesLabel = new tuneeditor::Caption(tr("Notes"), &ThemeColors::silver);
    notesLabel->setFixedWidth(44);
    stripRow->addWidget(notesLabel);
    for (int i = 0; i < 12; ++i) {
        auto* button = new TuneNoteButton(i);
        // The switch is read from the control at the click, not from the button, so the flip
        // starts from the current parameter value.
        connect(button, &QAbstractButton::clicked, this, [this, i] {
            const bool on = tuneeditor::whole(control().value(noteKey(i))) != 0;
            control().set({{noteKey(i), on ? 0.0 : 1.0}});
        });
        // Pushed in pitch-class order, because follow() uses the position in notes_ as the pitch
        // class.
        notes_.push_back(button);
        stripRow->addWidget(button, 1);
    }
    outer->addWidget(strip);

    // Kept as members as well as placed in the Correction section, so follow() can dim these three
    // together.
    styleGroup_ = {knob("humanize"), knob("flex", tr("Keep Vibrato")), knob(stock::Tune::kLeewayKey)};
    // Made ahead of its section so that the explanation can be attached to it.
    auto* latency = new StockChoice(c, "latency", tr("Latency"), {tr("Studio"), tr("Live")});
    Explained::attach(latency, explained(tr("Studio: 43 ms, voices down to 62 Hz. Live: 21 ms, to sing through it "
                                            "(voices down to 110 Hz).")));
    auto* sections = new QWidget;
    auto* sectionRow = new StockRowLayout(10, sections);
    sectionRow->setContentsMargins(12, 12, 12, 12);
    sectionRow->addWidget(new StockSection(
        tr("Correction"), tuneeditor::cellsOf({new StockChoice(c, "style", tr("Style"), {tr("Natural"), tr("Snap")}),
                                               knob("amount", tr("Amount")), knob("speed", tr("Speed")), styleGroup_[0],
                                               styleGroup_[1], styleGroup_[2]})));
    sectionRow->addWidget(new StockSection(tr("Pitch"), tuneeditor::cellsOf({knob("transpose"), knob("fine"), knob("formant")})));
    sectionRow->addWidget(new StockSection(
        tr("Vibrato"), tuneeditor::cellsOf({knob("vibratodepth", tr("Depth")), knob("vibratorate", tr("Rate")),
                                            knob("vibratodelay", tr("Delay"))})));
    sectionRow->addWidget(new StockSection(
        tr("Detection \u00B7 Output"),
        tuneeditor::cellsOf({knob("lowest", tr("Lowest")), knob("highest", tr("Highest")), latency, knob("mix")})));
    outer->addWidget(sections);

    // Has to come last: follow() uses the menus, the graph and all twelve note buttons without
    // checking that they exist. The direct call shows the current values without waiting for a
    // signal.
    connect(&c, &StockControl::refreshed, this, &TuneEditor::follow);
    follow();
}

void TuneEditor::follow() {
    const StockControl& c = control();
    key_->reread();
    scale_->reread();
    // The buttons get scale membership and switch separately, since they draw "taken out" and "not
    // in the scale" differently; the graph needs only the combined set.
    const auto scale = inScale(c);
    for (int i = 0; i < 12; ++i)
        notes_[std::size_t(i)]->setState(scale[std::size_t(i)], tuneeditor::whole(c.value(noteKey(i))) != 0);
    graph_->setAllowed(allowed(c));
    // Snapping leaves nothing for the style group to shape: it stays in view, dimmed, taking no input.
    const bool natural = tuneeditor::whole(c.value("style")) == 0;
    for (QWidget* control : styleGroup_) {
        control->setEnabled(natural);
        // The effect is created on the first pass and reused after that. The widget owns it, so
        // nothing here deletes it.
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(control->graphicsEffect());
        if (effect == nullptr) {
            effect = new QGraphicsOpacityEffect(control);
            control->setGraphicsEffect(effect);
        }
        effect->setOpacity(natural ? 1.0 : 0.4);
    }
}

void TuneEditor::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), themeColorsFor(*this).graphite);
}

} // namespace quorl::studio
