/*
 * Shows every parameter of a plug-in as tiles in a scrolling panel, one card for each group.
 * PluginParameterPanel::build reads the model and makes the cards, layoutCards stacks them and
 * sizes the content, and materialize passes the visible area to each card, which makes a tile only
 * once its row comes into view. A tile sends edits through the panel's change to the session and
 * redraws from the parameter's signals. Cards and tiles point into the model without owning it, so
 * they are deleted as soon as it is destroyed.
 */
#include "studio/ui/plugins/PluginParameterPanel.h"

#include "studio/model/plugins/LiveParameter.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/knob/Knob.h"
#include "studio/ui/controls/menus/MenuAccessibility.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/plugins/DeviceTexts.h"
#include "studio/ui/theme/PaneStyling.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace quorl::studio {

namespace parameter_panel_detail {

QString text(const char* english) { return QString::fromStdString(localized(english)); }

// The pill as assistive technology reads it: a check box named after the parameter, valued
// "On" or "Off", its description as the hint.
class PillAccessible final : public QAccessibleWidget {
public:
    explicit PillAccessible(TogglePill* pill) : QAccessibleWidget(pill, QAccessible::CheckBox) {
        // Names the signal through which the pill controls other objects, so that Qt can report
        // those relations to assistive technology.
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }
    // The cast needs no check because pillFactory makes this interface for a TogglePill only.
    TogglePill* pill() const { return static_cast<TogglePill*>(widget()); }
    QString text(QAccessible::Text kind) const override {
        switch (kind) {
        case QAccessible::Name: return pill()->accessibleName();
        case QAccessible::Value: return text(pill()->on() ? "On" : "Off");
        case QAccessible::Description: return pill()->hint();
        default: return QAccessibleWidget::text(kind);
        }
    }
    // The base class knows nothing of the pill's own on/off flag, so both the ability to be
    // checked and the present state are added here.
    QAccessible::State state() const override {
        QAccessible::State shown = QAccessibleWidget::state();
        shown.checkable = true;
        shown.checked = pill()->on();
        return shown;
    }
    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString& action) override {
        // A press is taken as a toggle even though only toggle is listed. Going through click()
        // sends the same signal as the mouse does, and does nothing while the pill is disabled.
        if (action == toggleAction() || action == pressAction()) pill()->click();
    }

private:
    static QString text(const char* english) { return parameter_panel_detail::text(english); }
};

// Qt offers each object to the installed factories in turn; returning null for anything but a pill
// leaves it to the others. The class name is ignored in favour of the cast.
QAccessibleInterface* pillFactory(const QString&, QObject* object) {
    if (auto* pill = qobject_cast<TogglePill*>(object)) return new PillAccessible(pill);
    return nullptr;
}

void installPillAccessibility() {
    // The static is initialised once per process, so the factory is installed by the first pill
    // and not again by the pills after it.
    static const bool installed = [] {
        QAccessible::installFactory(&pillFactory);
        return true;
    }();
    (void)installed;
}

QLabel* label(const QString& shown, QFont font, std::uint32_t rgb, QWidget* parent) {
    auto* made = new QLabel(parent);
    made->setTextFormat(Qt::PlainText);
    made->setText(shown);
    made->setFont(font);
    QPalette colours = made->palette();
    colours.setColor(QPalette::WindowText, paletteColor(rgb));
    made->setPalette(colours);
    return made;
}

QLabel* nameLabel(const LiveParameter& parameter, QWidget* parent) {
    const auto& palette = ThemeStore::shared().palette();
    auto* made = label(QString::fromStdString(parameter.displayName), controlFont(9.5, QFont::Medium), palette.muted,
                       parent);
    made->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    made->setWordWrap(true);
    // The height is the same whether the name takes one line or two, so in toggle and menu tiles
    // the control below starts at the same level.
    made->setFixedHeight(24);
    return made;
}

// One parameter's tile: the body of its kind in a centred column, inactive when the parameter
// cannot be written.
class Tile final : public QWidget {
public:
    // Builds the controls for the parameter's kind and keeps pointers to those that refresh has to
    // update. Edits go through the panel's change, never directly to the parameter.
    Tile(PluginParameterPanel& panel, const LiveParameter& parameter, QWidget* parent)
        : QWidget(parent), parameter_(parameter) {
        const auto& palette = ThemeStore::shared().palette();
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        column->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        setMinimumWidth(78);
        const QString name = QString::fromStdString(parameter.displayName);
        const QString about = deviceText(parameter.description);
        PluginParameterPanel* owner = &panel;
        const LiveParameter* p = &parameter;
        auto change = [owner, p](double value) { owner->change(*p, value); };
        switch (PluginParameterPanel::tileKind(parameter)) {
        case PluginParameterPanel::TileKind::toggle: {
            column->addWidget(nameLabel(parameter, this), 0, Qt::AlignHCenter);
            auto* pill = new TogglePill(name, about, this);
            // The pill does not flip itself. The click sends the end of the range opposite to the
            // present value, so 1 in a range of 0 to 1 sends 0, and the pill changes when the
            // parameter reports its new value.
            QObject::connect(pill, &QAbstractButton::clicked, pill, [p, change] {
                change(p->value() >= 0.5 ? p->minimum : p->maximum);
            });
            column->addWidget(pill, 0, Qt::AlignHCenter);
            pill_ = pill;
            break;
        }
        case PluginParameterPanel::TileKind::menu: {
            column->addWidget(nameLabel(parameter, this), 0, Qt::AlignHCenter);
            auto* button = new QPushButton(this);
            button->setFlat(true);
            button->setFont(controlFont(10.5, QFont::Medium));
            QPalette colours = button->palette();
            colours.setColor(QPalette::ButtonText, paletteColor(palette.silver));
            button->setPalette(colours);
            std::vector<MenuAccessibilityItem> items;
            // Relies on tileKind, which answers menu only when the strings exist and are not
            // empty.
            const auto& strings = *parameter.valueStrings;
            // Each item sends the minimum plus its position: with a minimum of 0 the third string
            // sends 2. The same items serve the popup and the accessibility description.
            for (std::size_t i = 0; i < strings.size(); ++i)
                items.push_back({deviceText(strings[i]), [change, p, i] { change(p->minimum + double(i)); }});
            QObject::connect(button, &QPushButton::clicked, button, [button, items] {
                // A fresh menu is made for each click and deletes itself on closing. popup returns
                // at once, so the menu cannot be a local object.
                auto* menu = new QMenu(button);
                menu->setAttribute(Qt::WA_DeleteOnClose);
                for (const auto& item : items) {
                    QString title = item.title;
                    title.replace(QStringLiteral("&"), QStringLiteral("&&"));
                    QObject::connect(menu->addAction(title), &QAction::triggered, menu, item.action);
                }
                menu->popup(button->mapToGlobal(QPoint(0, button->height())));
            });
            menu_ = button;
            // The click handler above already holds its own copy, so the list can be moved into
            // the member that refresh uses.
            items_ = std::move(items);
            column->addWidget(button, 0, Qt::AlignHCenter);
            break;
        }
        case PluginParameterPanel::TileKind::knob: {
            // The knob gets no title of its own, as the name is placed below it as a label. Its
            // formatter ignores the number passed in and returns the plug-in's text for the
            // parameter's current state.
            auto* knob = new Knob(QString(), parameter.value(), KnobRange{parameter.minimum, parameter.maximum},
                                  parameter.defaultValue, PluginParameterPanel::taper(parameter),
                                  PluginParameterPanel::bipolar(parameter), paletteColor(palette.accent), 38,
                                  [p](double) { return deviceText(p->displayWithUnit()).toStdString(); }, change,
                                  [] {}, name, about, this);
            column->addWidget(knob, 0, Qt::AlignHCenter);
            auto* named = nameLabel(parameter, this);
            named->setFixedWidth(84);
            column->addWidget(named, 0, Qt::AlignHCenter);
            value_ = label(QString(), controlFont(9.5, QFont::Normal, true), palette.silver, this);
            value_->setAlignment(Qt::AlignHCenter);
            column->addWidget(value_, 0, Qt::AlignHCenter);
            knob_ = knob;
            break;
        }
        case PluginParameterPanel::TileKind::empty:
            break;
        }
        // Disabling the tile disables its child controls with it, so a read-only parameter is
        // shown but takes no input.
        setEnabled(parameter.writable);
        Explained::attach(this, explained(PluginParameterPanel::hoverText(parameter)));
        QObject::connect(&parameter, &LiveParameter::valueChanged, this, [this] { refresh(); });
        QObject::connect(&parameter, &LiveParameter::displayChanged, this, [this] { refresh(); });
        refresh();
    }

    // Updates whichever controls this kind of tile has; the pointers of the other kinds stay null.
    // It runs once at construction and again on each value or text change.
    void refresh() {
        const QString shown = deviceText(parameter_.displayWithUnit());
        if (pill_ != nullptr) pill_->setOn(parameter_.value() >= 0.5);
        if (knob_ != nullptr) knob_->setValue(parameter_.value());
        if (value_ != nullptr) value_->setText(shown);
        if (menu_ != nullptr) {
            menu_->setText(QString(shown).replace(QStringLiteral("&"), QStringLiteral("&&"))); // no mnemonic
            // The accessible value is part of the description, so it is set again with each new
            // text, and here without the doubled ampersands that only the button's label needs.
            menuAccessibility(*menu_, QString::fromStdString(parameter_.displayName), shown,
                              deviceText(parameter_.description), items_);
        }
    }

private:
    // Owned by the model; the tile has to be deleted before it could read a parameter that is
    // gone.
    const LiveParameter& parameter_;
    TogglePill* pill_ = nullptr;
    Knob* knob_ = nullptr;
    QLabel* value_ = nullptr;
    QPushButton* menu_ = nullptr;
    std::vector<MenuAccessibilityItem> items_;
};

} // namespace parameter_panel_detail

// ---------------------------------------------------------------- pill

TogglePill::TogglePill(QString name, QString hint, QWidget* parent) : QAbstractButton(parent), hint_(std::move(hint)) {
    parameter_panel_detail::installPillAccessibility();
    setAccessibleName(name);
    setFixedSize(44, 20);
    setCursor(Qt::PointingHandCursor);
}

void TogglePill::setOn(bool on) {
    // An unchanged state returns early, so a parameter that reports often causes neither repaints
    // nor accessibility events.
    if (on_ == on) return;
    on_ = on;
    QAccessibleStateChangeEvent changed(this, [] {
        QAccessible::State state;
        // In this event the flags say which states have changed, not their new values, so checked
        // is set for turning off as well. The listener then reads the new value from
        // PillAccessible::state, which is why on_ is set first.
        state.checked = true;
        return state;
    }());
    QAccessible::updateAccessibility(&changed);
    update();
}

void TogglePill::paintEvent(QPaintEvent*) {
    const auto& palette = ThemeStore::shared().palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pulling each edge in by half a pixel leaves a height of 19 in the 20 pixel pill, and the
    // corner radius of half that, 9.5, makes the ends full half circles.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(area, area.height() / 2, area.height() / 2);
    painter.fillPath(capsule, paletteColor(on_ ? palette.accent : palette.well));
    painter.setFont(controlFont(9, QFont::Black));
    painter.setPen(paletteColor(on_ ? palette.onAccent : palette.muted));
    painter.drawText(rect(), Qt::AlignCenter, parameter_panel_detail::text(on_ ? "ON" : "OFF"));
}

// ---------------------------------------------------------------- card

// One group's card: its heading and a grid whose rows of tiles are made when first seen.
class PluginParameterPanel::Card final : public QWidget {
public:
    Card(PluginParameterPanel& panel, Group group, QWidget* parent)
        : QWidget(parent), panel_(panel), parameters_(std::move(group.second)), tiles_(parameters_.size(), nullptr) {
        if (!group.first.empty()) heading_ = new Eyebrow(QString::fromStdString(localized(group.first)), this);
    }

    // Includes the gap of 8 below the heading; a group without a name has no heading and takes no
    // space for one.
    int headingHeight() const { return heading_ != nullptr ? heading_->sizeHint().height() + 8 : 0; }
    int columnsNow() const { return columns(width() - 20); }
    // Rounds up so that a part-filled last row counts: 9 parameters in 4 columns give (9 + 3) / 4
    // = 3 rows.
    int rowsFor(int columnCount) const { return int((parameters_.size() + std::size_t(columnCount) - 1) / std::size_t(columnCount)); }
    // Works from the width passed in, not the card's present one, so layoutCards can ask for the
    // height before it sets the geometry. The sums must match those in place: 10 of padding above
    // and below, the heading, the rows and the gaps between them.
    int heightFor(int cardWidth) const {
        const int rows = rowsFor(columns(cardWidth - 20));
        return 20 + headingHeight() + rows * tileHeight + std::max(0, rows - 1) * rowSpacing;
    }

    // Places the made tiles and makes those whose row meets `seen` (in this card's coordinates).
    void place(const QRect& seen) {
        if (heading_ != nullptr) heading_->setGeometry(10, 10, width() - 20, heading_->sizeHint().height());
        const int n = columnsNow();
        // Shares the inner width among the columns after taking out the gaps of 8, up to 96 each.
        // An inner width of 420 has 4 columns and (420 - 24) / 4 = 99, so the cells stay at 96 and
        // the rest is left free on the right.
        const double cell = std::min(96.0, (width() - 20 - 8.0 * (n - 1)) / n);
        const int top = 10 + headingHeight();
        for (std::size_t i = 0; i < parameters_.size(); ++i) {
            // Fills row by row: with 4 columns, index 6 lands in row 1, column 2. Each left edge
            // is rounded from its exact position, so rounding errors do not add up across a row.
            const int row = int(i) / n, column = int(i) % n;
            const QRect frame(10 + int(std::lround(column * (cell + 8))), top + row * (tileHeight + rowSpacing),
                              int(std::lround(cell)), tileHeight);
            // A tile is made when its frame first meets the visible area and then kept for the
            // life of the card. Tiles already made are moved even when out of sight, so a new
            // width reaches them too.
            if (tiles_[i] == nullptr) {
                if (!frame.intersects(seen)) continue;
                tiles_[i] = new parameter_panel_detail::Tile(panel_, *parameters_[i], this);
                // A child added to a parent that is already visible stays hidden until it is shown
                // explicitly.
                tiles_[i]->show();
                ++made_;
            }
            tiles_[i]->setGeometry(frame);
        }
    }
    int made() const { return made_; }
    // Null can mean that the address is not in this card or that its tile has not been made yet.
    QWidget* tileOf(std::uint64_t address) const {
        for (std::size_t i = 0; i < parameters_.size(); ++i)
            if (parameters_[i]->address == address) return tiles_[i];
        return nullptr;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& palette = ThemeStore::shared().palette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(area, 5, 5);
        painter.fillPath(shape, paletteColor(palette.surface));
        painter.setPen(QPen(paletteColor(palette.hairlineBase, palette.isDark ? 0.07 : 0.09), 1));
        painter.drawPath(shape);
    }

private:
    PluginParameterPanel& panel_;
    // Must stay declared before tiles_, whose size is taken from this vector during construction;
    // members are initialised in the order of their declaration.
    std::vector<const LiveParameter*> parameters_;
    std::vector<QWidget*> tiles_;
    Eyebrow* heading_ = nullptr;
    int made_ = 0;
};

// ---------------------------------------------------------------- panel

std::vector<PluginParameterPanel::Group> PluginParameterPanel::groups(const PluginModel& model) {
    // Groups keep the order in which they first appear, and so do the parameters inside them. The
    // map only remembers each group's position: the sequence A, B, A gives A with two parameters,
    // then B with one.
    std::vector<Group> found;
    std::map<std::string, std::size_t> index;
    for (const auto& parameter : model.parameters) {
        if (!parameter) continue;
        auto [at, added] = index.try_emplace(parameter->group, found.size());
        if (added) found.push_back({parameter->group, {}});
        found[at->second].second.push_back(parameter.get());
    }
    return found;
}

int PluginParameterPanel::columns(double width) {
    if (!std::isfinite(width)) return 1;
    // Each column needs 78 plus a gap of 8, and the last one has no gap, hence the added 8. A
    // width of 420 gives 428 / 86, so 4 columns; 430 gives 5. Even a negative width gives 1, so
    // callers can divide by the result.
    return std::max(1, int(std::floor((width + 8) / 86)));
}

KnobTaper PluginParameterPanel::taper(const LiveParameter& parameter) {
    const QString unit = QString::fromStdString(parameter.unit).toLower();
    // A bare "s" has to match as a whole, since many other units contain that letter; the longer
    // forms may appear anywhere, so "kHz" counts as well.
    const bool timeOrFrequency = unit.contains(QStringLiteral("hz")) || unit.contains(QStringLiteral("ms")) ||
                                 unit == QStringLiteral("s") || unit.contains(QStringLiteral("sec"));
    // The minimum is tested first, which rules out a division by zero and the ranges a logarithm
    // cannot cover. 20 to 20000 Hz has a ratio of 1000 and becomes logarithmic; 0 to 100 ms stays
    // linear.
    const bool wide = parameter.minimum > 0 && parameter.maximum / parameter.minimum > 20;
    return wide && timeOrFrequency ? KnobTaper::log : KnobTaper::linear;
}

bool PluginParameterPanel::bipolar(const LiveParameter& parameter) {
    // Zero must lie strictly inside: -12 to 12 is bipolar, 0 to 1 and -60 to 0 are not.
    return parameter.minimum < 0 && parameter.maximum > 0;
}

QString PluginParameterPanel::hoverText(const LiveParameter& parameter) {
    const QString name = QString::fromStdString(parameter.displayName);
    const QString about = deviceText(parameter.description);
    // The description takes the place of the group, which is given only when there is no
    // description; ParameterRow::tooltip shows both.
    if (!about.isEmpty()) return name + QStringLiteral(": ") + about;
    if (!parameter.group.empty()) return QString::fromStdString(parameter.group) + QStringLiteral(" \u203A ") + name;
    return name;
}

PluginParameterPanel::TileKind PluginParameterPanel::tileKind(const LiveParameter& parameter) {
    // The first match wins, so a boolean with value strings is still a toggle. Tile depends on
    // menu meaning a list of strings that is present and not empty.
    if (parameter.isBoolean) return TileKind::toggle;
    if (parameter.valueStrings && !parameter.valueStrings->empty()) return TileKind::menu;
    if (parameter.minimum < parameter.maximum) return TileKind::knob;
    return TileKind::empty;
}

PluginParameterPanel::PluginParameterPanel(Session& session, std::string id, QWidget* parent)
    : QScrollArea(parent), processorID(std::move(id)), session_(session) {
    setFrameShape(QFrame::NoFrame);
    // layoutCards sizes the content itself, from the viewport's width and the height of the cards,
    // so the scroll area must not resize it.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const auto& palette = ThemeStore::shared().palette();
    QPalette colours = this->palette();
    colours.setColor(QPalette::Window, paletteColor(palette.graphite));
    viewport()->setPalette(colours);
    viewport()->setAutoFillBackground(true);
    // Made without a parent because setWidget takes ownership of it.
    content_ = new QWidget;
    content_->setPalette(colours);
    content_->setAutoFillBackground(true);
    setWidget(content_);
    // Scrolling changes no geometry of the cards, so it only has to make the tiles that have come
    // into view.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { materialize(); });
    QPointer<PluginParameterPanel> guard(this);
    connect(&session_, &Session::pluginGenerationChanged, this, [guard] {
        // The signal is not specific to this plug-in, so the model pointers are compared and the
        // tiles are kept when this device still has the same model.
        if (guard && guard->session_.plugins().model(guard->processorID) != guard->model_) guard->build();
    });
    build();
}

PluginParameterPanel::~PluginParameterPanel() = default;

// Throws away all cards and starts again from the model the session has now. Without a model the
// panel is left blank; the note about having no controls is only for a model whose parameter list
// is empty.
void PluginParameterPanel::build() {
    for (Card* card : cards_) delete card;
    cards_.clear();
    delete empty_;
    empty_ = nullptr;
    model_ = session_.plugins().model(processorID);
    if (model_ == nullptr) {
        layoutCards();
        return;
    }
    // A model dropped under the panel (a reload) takes its tiles with it at once; the panel
    // then reads whatever model the device has by the next turn.
    QPointer<PluginParameterPanel> guard(this);
    disconnect(modelWatch_);
    modelWatch_ = connect(model_, &QObject::destroyed, this, [this, guard] {
        // Null marks the panel as waiting for a new model. The cards are deleted at once, not
        // later, because their tiles refer to the parameters of the model that is going.
        model_ = nullptr;
        for (Card* card : cards_) delete card;
        cards_.clear();
        QMetaObject::invokeMethod(
            this,
            [guard] {
                // If the session's signal has already led to a build with a new model by this
                // turn, model_ is set again and the second build is skipped.
                if (guard && guard->model_ == nullptr) guard->build();
            },
            Qt::QueuedConnection);
    });
    for (auto& group : groups(*model_)) {
        auto* card = new Card(*this, std::move(group), content_);
        card->show();
        cards_.push_back(card);
    }
    if (model_->parameters.empty()) {
        const auto& palette = ThemeStore::shared().palette();
        empty_ = parameter_panel_detail::label(parameter_panel_detail::text("This plug-in has no controls to show."),
                                               controlFont(12), palette.dim, content_);
        empty_->show();
    }
    layoutCards();
}

// Stacks the cards from top to bottom with margins of 12 and gaps of 10. It can be repeated at any
// time, as it starts from the viewport's present width and keeps the tiles already made.
void PluginParameterPanel::layoutCards() {
    const int width = std::max(0, viewport()->width());
    int y = 12;
    const int cardWidth = std::max(0, width - 24);
    for (Card* card : cards_) {
        const int height = card->heightFor(cardWidth);
        card->setGeometry(12, y, cardWidth, height);
        y += height + 10;
    }
    if (empty_ != nullptr) {
        empty_->setGeometry(12, y, cardWidth, empty_->sizeHint().height());
        y += empty_->sizeHint().height() + 10;
    }
    // Swaps the gap after the last card for the bottom margin: one card of height 200 leaves y at
    // 222, and the content becomes 224, which is 12 + 200 + 12.
    content_->resize(width, std::max(y - 10 + 12, 0));
    materialize();
}

void PluginParameterPanel::materialize() {
    // The visible area is in the content's coordinates, so it is shifted for each card: scrolled
    // to 250, a card at 300 sees an area starting at -50, 50 above its own top.
    const QRect seen(0, verticalScrollBar()->value(), viewport()->width(), viewport()->height());
    for (Card* card : cards_) card->place(seen.translated(-card->pos()));
}

int PluginParameterPanel::tilesMade() const {
    int made = 0;
    for (const Card* card : cards_) made += card->made();
    return made;
}

// Finds only tiles that have been made, so a parameter that has not yet been scrolled into view
// gives null.
QWidget* PluginParameterPanel::tile(std::uint64_t address) const {
    for (const Card* card : cards_)
        if (QWidget* found = card->tileOf(address)) return found;
    return nullptr;
}

// The way out for all tile edits. Nothing is updated here: the tile shows the new value once the
// parameter signals it.
void PluginParameterPanel::change(const LiveParameter& parameter, double value) {
    if (!parameter.writable) return;
    (void)session_.plugins().setParameters(processorID, {{std::to_string(parameter.address), value}}, false);
}

void PluginParameterPanel::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // The width decides the number of columns and so the height of each card, which calls for a
    // full layout. A scroll bar that appears and narrows the viewport leads here as well.
    layoutCards();
}

void PluginParameterPanel::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // The size may have changed since the layout done in the constructor, so the cards are placed
    // again and the tiles now in view are made.
    layoutCards();
}

} // namespace quorl::studio
