#include "studio/ui/devices/notefx/SamplerArpSection.h"

#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/buttons/ChipButtonStyle.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/controls/knob/Knob.h"
#include "studio/ui/controls/menus/MenuAccessibility.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockLiveView.h"
#include "studio/ui/devices/notefx/ArpEditor.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace arpcard {

QString text(const char* source) { return QCoreApplication::translate("SamplerArpSection", source); }

// A menu item's title shown as typed: "&" would otherwise mark a shortcut.
QString menuTitle(QString name) { return name.replace('&', "&&"); }

// A 30-point window on the middle of the steps' picture, its corners rounded by 3.
class StepsWindow final : public QWidget {
public:
    explicit StepsWindow(QWidget* picture) : picture_(picture) {
        picture_->setParent(this);
        setFixedHeight(30);
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int tall = std::max(picture_->minimumSizeHint().height(), height());
        picture_->setGeometry(0, (height() - tall) / 2, width(), tall);
        QPainterPath corners;
        corners.addRoundedRect(QRectF(rect()), 3, 3);
        setMask(QRegion(corners.toFillPolygon().toPolygon()));
    }

private:
    QWidget* picture_;
};

} // namespace arpcard

// ---------------------------------------------------------------- the chip menu

ArpChip::ArpChip(StockControl& control, std::string key, std::vector<QString> names, QString help, QWidget* parent)
    : QAbstractButton(parent), control_(control), key_(std::move(key)), names_(std::move(names)),
      help_(std::move(help)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    Explained::attach(this, explained(help_));
    connect(this, &QAbstractButton::clicked, this, &ArpChip::openMenu);
    std::vector<MenuAccessibilityItem> items;
    for (std::size_t i = 0; i < names_.size(); ++i) items.push_back({names_[i], [this, i] { choose(int(i)); }});
    menuAccessibility(*this, help_, selectedName(), QString(), std::move(items));
    connect(&control_, &StockControl::refreshed, this, [this] {
        setAccessibleDescription(QString());
        update();
        updateGeometry();
    });
}

int ArpChip::selected() const {
    if (names_.empty()) return 0;
    const double plain = control_.value(key_);
    const double rounded = std::isfinite(plain) ? std::round(std::clamp(plain, -1.0e6, 1.0e6)) : 0.0;
    return std::clamp(int(rounded), 0, int(names_.size()) - 1);
}

QString ArpChip::selectedName() const { return names_.empty() ? QString() : names_[std::size_t(selected())]; }

void ArpChip::choose(int index) { control_.set({{key_, double(index)}}); }

void ArpChip::openMenu() {
    QMenu menu(this);
    for (std::size_t i = 0; i < names_.size(); ++i) {
        QAction* action = menu.addAction(arpcard::menuTitle(names_[i]));
        connect(action, &QAction::triggered, this, [this, i] { choose(int(i)); });
    }
    menu.exec(mapToGlobal(QPoint(0, height())));
}

QSize ArpChip::sizeHint() const {
    const QFontMetrics metrics(controlFont(10, QFont::DemiBold));
    return {metrics.horizontalAdvance(selectedName()) + 14, 20};
}

void ArpChip::paintEvent(QPaintEvent*) {
    const auto& colors = themeColorsFor(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath ground;
    ground.addRoundedRect(QRectF(rect()), 3, 3);
    painter.fillPath(ground, colors.well);
    painter.setFont(controlFont(10, QFont::DemiBold));
    painter.setPen(colors.silver);
    painter.drawText(rect().adjusted(7, 0, -7, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     selectedName());
}

// ---------------------------------------------------------------- the power button

ArpPowerButton::ArpPowerButton(bool on, QColor tint, QWidget* parent) : QAbstractButton(parent), on_(on), tint_(tint) {
    setCursor(Qt::PointingHandCursor);
    const QString help = on ? arpcard::text("Turn the arp off (notes play straight)") : arpcard::text("Turn the arp on");
    setAccessibleName(help);
    Explained::attach(this, explained(help));
}

QSize ArpPowerButton::sizeHint() const { return {18, 18}; }

void ArpPowerButton::paintEvent(QPaintEvent*) {
    const auto& colors = themeColorsFor(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(0, 0, 18, 18);
    painter.setPen(Qt::NoPen);
    painter.setBrush(on_ ? tint_ : colors.raisedHigh);
    painter.drawEllipse(disc);
    // The power sign: an open ring and a stroke through its gap.
    QPen pen(on_ ? colors.onAccent : colors.dim, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF ring = disc.adjusted(5, 5.5, -5, -4.5);
    painter.drawArc(ring, 120 * 16, -240 * 16);
    painter.drawLine(QPointF(9, 4), QPointF(9, 9));
}

// ---------------------------------------------------------------- the card

SamplerArpSection::SamplerArpSection(Session& session, std::string trackID, QColor tint, QWidget* parent)
    : QWidget(parent), session_(session), trackID_(std::move(trackID)), tint_(tint) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 8, 10, 10);
    outer->setSpacing(6);
    titleRow_ = new QWidget;
    auto* title = new QHBoxLayout(titleRow_);
    title->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(arpcard::text("Arp"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(controlFont(11, QFont::DemiBold));
    title->addWidget(label);
    title->addStretch(1);
    outer->addWidget(titleRow_);
    connect(&session_, &Session::stateChanged, this, &SamplerArpSection::scheduleRebuild);
    connect(&session_, &Session::visiblePluginWindowsChanged, this, &SamplerArpSection::scheduleRebuild);
    rebuild();
}

SamplerArpSection::~SamplerArpSection() = default;

std::optional<Processor> SamplerArpSection::arp() const {
    for (const Processor& processor : session_.state().processors.notes())
        if (processor.trackID == trackID_ && processor.plugin && *processor.plugin == identifier) return processor;
    return std::nullopt;
}

void SamplerArpSection::add() {
    const auto& components = PluginCatalogStore::shared().components();
    const auto found = std::find_if(components.begin(), components.end(),
                                    [](const PluginComponent& c) { return c.identifier == identifier; });
    // Without the catalogue's entry the button would do nothing at all: say why instead.
    if (found == components.end()) {
        session_.show(arpcard::text("The arpeggiator isn't available").toStdString(), Notice::Tone::warning);
        return;
    }
    session_.devices().addPlugin(*found, trackID_, false);
}

ArpChip* SamplerArpSection::chip(const std::string& key) const {
    for (ArpChip* chip : chips_)
        if (chip->property("arpKey").toString().toStdString() == key) return chip;
    return nullptr;
}

QSize SamplerArpSection::sizeHint() const { return layout()->sizeHint().expandedTo(QSize(260, 0)); }

void SamplerArpSection::scheduleRebuild() {
    // Rebuilt on the next turn: a click that changed the state may still be running in a
    // button this would delete.
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void SamplerArpSection::rebuild() {
    pending_ = false;
    const auto found = arp();
    for (QWidget* old : {accessory_, content_}) {
        if (old == nullptr) continue;
        old->hide();
        old->deleteLater();
    }
    if (control_ != nullptr) control_->deleteLater();
    accessory_ = content_ = nullptr;
    addButton_ = nullptr;
    windowButton_ = nullptr;
    powerButton_ = nullptr;
    latch_ = nullptr;
    control_ = nullptr;
    chips_.clear();

    accessory_ = buildAccessory(found);
    static_cast<QHBoxLayout*>(titleRow_->layout())->addWidget(accessory_);

    content_ = new QWidget;
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    if (!found) {
        auto* about = new QLabel(arpcard::text("Plays the notes you hold in turn, on the song's grid."));
        about->setTextFormat(Qt::PlainText);
        about->setWordWrap(true);
        about->setFont(controlFont(10));
        QPalette p = about->palette();
        p.setColor(QPalette::WindowText, themeColorsFor(*this).dim);
        about->setPalette(p);
        stack->addWidget(about);
        auto* button = new QPushButton(arpcard::text("Add Arp"));
        ChipButtonStyle::apply(button, false);
        Explained::attach(button, explained(arpcard::text("Put Quorl Arp ahead of the sampler")));
        connect(button, &QPushButton::clicked, this, &SamplerArpSection::add);
        stack->addWidget(button, 0, Qt::AlignLeft);
        addButton_ = button;
    } else {
        control_ = new StockControl(session_, found->id, this);
        StockControl& c = *control_;
        // The steps' frame shows the middle 30 points of the picture.
        stack->addWidget(new arpcard::StepsWindow(ArpSteps::make(session_, found->id)));

        auto* chipsRow = new QHBoxLayout;
        chipsRow->setSpacing(6);
        chipsRow->addWidget(chipMenu(c, "mode", ArpEditor::modes(), arpcard::text("Pattern")));
        chipsRow->addWidget(chipMenu(c, "rate", ArpEditor::rates(), arpcard::text("Step length")));
        chipsRow->addStretch(1);
        auto* latch = new QPushButton(arpcard::text("Latch"));
        latch->setCheckable(true);
        latch->setChecked(std::lround(c.value("latch")) == 1);
        latch->setFont(controlFont(10));
        Explained::attach(latch, explained(arpcard::text("Keep playing after the keys let go, until a new chord")));
        connect(latch, &QPushButton::toggled, this, [&c](bool on) { c.set({{"latch", on ? 1.0 : 0.0}}); });
        connect(&c, &StockControl::refreshed, latch, [latch, &c] {
            const QSignalBlocker quiet(latch);
            latch->setChecked(std::lround(c.value("latch")) == 1);
        });
        latch_ = latch;
        chipsRow->addWidget(latch);
        stack->addLayout(chipsRow);

        auto* knobs = new QHBoxLayout;
        knobs->setSpacing(0);
        knobs->addWidget(knob(c, "octaves", arpcard::text("Octaves")), 1);
        knobs->addWidget(knob(c, "gate", arpcard::text("Gate")), 1);
        knobs->addWidget(knob(c, "swing", arpcard::text("Swing")), 1);
        stack->addLayout(knobs);

        // Turned off, the settings stay in view but take no input; the title row keeps working.
        if (found->bypassed) {
            content_->setEnabled(false);
            auto* dim = new QGraphicsOpacityEffect(content_);
            dim->setOpacity(0.45);
            content_->setGraphicsEffect(dim);
        }
    }
    layout()->addWidget(content_);
    updateGeometry();
}

QWidget* SamplerArpSection::buildAccessory(const std::optional<Processor>& found) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    if (!found) return row;
    const std::string id = found->id;
    const bool open = session_.visiblePluginWindows().contains(id);
    windowButton_ = new ToolButton("macwindow",
                                   open ? arpcard::text("Hide Quorl Arp's window")
                                        : arpcard::text("Open Quorl Arp (every setting, presets)"),
                                   open, 18, [this, id] { session_.devices().togglePluginWindow(id); });
    layout->addWidget(windowButton_);
    powerButton_ = new ArpPowerButton(!found->bypassed, tint_);
    const Processor shown = *found;
    connect(powerButton_, &QAbstractButton::clicked, this, [this, shown] { togglePower(shown); });
    layout->addWidget(powerButton_);
    return row;
}

void SamplerArpSection::togglePower(const Processor& shown) {
    session_.toggleBypass(shown);
}

QWidget* SamplerArpSection::chipMenu(StockControl& control, const std::string& key, const std::vector<QString>& names,
                                     const QString& help) {
    auto* chip = new ArpChip(control, key, names, help);
    chip->setProperty("arpKey", QString::fromStdString(key));
    chips_.push_back(chip);
    return chip;
}

QWidget* SamplerArpSection::knob(StockControl& control, const std::string& key, const QString& title) {
    const StockControl::StockRow* definition = control.definition(key);
    // A parameter the device lacks leaves its share of the row empty.
    if (definition == nullptr) return new QWidget;
    StockControl* bound = &control;
    auto* dial = new Knob(
        title, control.value(key), Knob::Range{std::min(definition->minimum, definition->maximum), std::max(definition->minimum, definition->maximum)},
        definition->initial, Knob::Taper::linear, false, tint_, 28,
        [bound, key](double plain) { return bound->display(key, plain); },
        [bound, key](double plain) { bound->set({{key, plain}}); }, [] {});
    connect(&control, &StockControl::refreshed, dial, [dial, bound, key] { dial->setValue(bound->value(key)); });
    auto* holder = new QWidget;
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(dial, 0, Qt::AlignHCenter);
    return holder;
}

void SamplerArpSection::paintEvent(QPaintEvent*) {
    // The module card: a rounded ground washed with the tint and a hairline of it.
    const auto& colors = themeColorsFor(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor wash = tint_;
    wash.setAlphaF(colors.isDark ? 0.08f : 0.06f);
    QColor edge = tint_;
    edge.setAlphaF(0.35f);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(card, colors.surface);
    painter.fillPath(card, wash);
    painter.setPen(QPen(edge, 1));
    painter.drawPath(card);
}

} // namespace quorl::studio
