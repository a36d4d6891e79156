/*
 * Shows the session's macros as a column of knobs and keeps that column in step with the session.
 * MacroStrip listens for state, mapping and theme signals and reconciles its widgets with the
 * macro list, reusing the MacroKnob of an id it already has. Each MacroKnob holds a copy of its
 * macro: a drag passes through change(), which drives the targets live, and ends in commit(),
 * which writes the value and reads the macro back. Menus are built as plain MacroMenuEntry data
 * first and become a QMenu afterwards, so the same entries can be read without opening anything.
 */
#include "studio/ui/mixer/MacroStrip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/controls/knob/Knob.h"
#include "studio/ui/controls/menus/MenuAccessibility.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/theme/PaneStyling.h"

namespace quorl::studio {

namespace macro_strip_detail {

QString macroText(const char* text) { return QString::fromStdString(localized(text)); }

// The finite test comes first because std::clamp lets NaN through. 1.3 becomes 1, while NaN and
// both infinities become 0.
double clamp01(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

void setColor(QLabel& label, std::uint32_t rgb) {
    QPalette p = label.palette();
    p.setColor(QPalette::WindowText, paletteColor(rgb));
    label.setPalette(p);
}

// The order of the tests decides what an entry is: a divider ignores its other fields, and an
// entry with children becomes a submenu whose own `run` is never connected.
void fill(QMenu& menu, const std::vector<MacroMenuEntry>& entries) {
    for (const MacroMenuEntry& entry : entries) {
        if (entry.divider) {
            menu.addSeparator();
            continue;
        }
        QString title = entry.title;
        // QMenu reads a single & as a shortcut marker and swallows it. Doubled, a macro or device
        // title such as "R&B" still reads "R&B".
        title.replace('&', QStringLiteral("&&"));
        if (!entry.children.empty()) {
            fill(*menu.addMenu(title), entry.children);
            continue;
        }
        QAction* action = menu.addAction(title);
        // `run` is copied into the lambda because the entries may be a temporary, as in
        // MacroKnob::menu(), and are gone before anything is clicked. With the menu as context
        // object, the connection ends when the menu does.
        QObject::connect(action, &QAction::triggered, &menu, [run = entry.run] {
            if (run) run();
        });
    }
}

} // namespace macro_strip_detail

using namespace macro_strip_detail;

// ---------------------------------------------------------------- one macro

// The macro's name as a borderless menu button in `silver`.
class MacroKnob::MenuButton final : public QAbstractButton {
public:
    explicit MenuButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFont(controlFont(10.5, QFont::Medium));
    }
    // A name asks for its text width plus 4 pixels, but never more than 80, so a long one can't
    // widen the column. paintEvent() elides whatever doesn't fit the width actually given.
    QSize sizeHint() const override {
        const QFontMetrics m(font());
        return {std::min(80, m.horizontalAdvance(text()) + 4), m.height() + 2};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(paletteColor(ThemeStore::shared().palette().silver, isDown() ? 0.7 : 1.0));
        painter.drawText(rect(), Qt::AlignCenter, QFontMetrics(font()).elidedText(text(), Qt::ElideRight, width()));
    }
};

// std::to_chars ignores the locale, and with zero decimals an exact half goes to the even
// neighbour: 0.125 gives 12.5 and so "12%", 0.375 gives 37.5 and so "38%". A value from 0 to 1
// fills at most three characters of the buffer.
QString MacroKnob::percentText(double value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value * 100, std::chars_format::fixed, 0).ptr;
    return QString::fromLatin1(buffer, end - buffer) + '%';
}

MacroKnob::MacroKnob(Session& session, Macro macro, QWidget* parent)
    : QWidget(parent), session_(session), macro_(std::move(macro)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(3);
    menuButton_ = new MenuButton(this);
    connect(menuButton_, &QAbstractButton::clicked, this, [this] { openMenu(QCursor::pos()); });
    count_ = new QLabel(this);
    count_->setFont(controlFont(9));
    count_->setAlignment(Qt::AlignCenter);
    count_->setTextFormat(Qt::PlainText);
    // The knob has to exist before the refresh() at the end of the constructor, which reads knob_
    // without a null check. makeKnob() inserts at index 0, so the knob stays above the name and
    // the count added next.
    makeKnob();
    column_->addWidget(menuButton_, 0, Qt::AlignHCenter);
    column_->addWidget(count_, 0, Qt::AlignHCenter);
    connect(&session_, &Session::macroMappingChanged, this, [this] { refresh(); });
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, [this] { refresh(); });
    refresh();
}

QWidget* MacroKnob::menuButton() const { return menuButton_; }

// With no mapping under way the optional is empty and compares unequal to any id, so this is
// false.
bool MacroKnob::mapping() const { return session_.macroMapping() == macro_.id; }

QString MacroKnob::countText() const {
    if (macro_.targets.empty()) return macroText("Not mapped");
    return macroText("%1 controls").arg(qulonglong(macro_.targets.size()));
}

// Builds a knob for the macro as it is now and puts it where the old one was. shownMapping_
// records which tint was used, so refresh() can tell when the knob is out of date. A value being
// dragged takes precedence over the stored one.
void MacroKnob::makeKnob() {
    const auto& palette = ThemeStore::shared().palette();
    shownMapping_ = mapping();
    const QString about = macro_.targets.empty() ? macroText("Moves nothing yet: map it from its menu")
                                                 : macroText("Moves %1 controls").arg(qulonglong(macro_.targets.size()));
    auto* knob = new Knob(QString(), dragged_.value_or(macro_.value), {0, 1}, 0, KnobTaper::linear, false,
                          paletteColor(shownMapping_ ? palette.muteAmber : palette.accent), 34,
                          [](double v) { return percentText(v).toStdString(); },
                          [this](double v) { change(v); }, [this] { commit(); },
                          QString::fromStdString(macro_.name), about, this);
    if (knob_ != nullptr) {
        // replaceWidget() hands back the old layout item, which is ours to delete, but leaves the
        // old widget alive. That one goes through deleteLater() because commit(), a callback of
        // this same knob, can lead here through refresh(); deleting it at once would pull it out
        // from under its own call.
        delete column_->replaceWidget(knob_, knob);
        knob_->deleteLater();
    } else {
        column_->insertWidget(0, knob, 0, Qt::AlignHCenter);
    }
    knob_ = knob;
}

void MacroKnob::setMacro(Macro macro) {
    // MacroStrip calls this for every macro at each state change, so an unchanged macro must cost
    // nothing. A drag in progress isn't disturbed by a changed one either, since dragged_ is left
    // alone.
    if (macro == macro_) return;
    macro_ = std::move(macro);
    refresh();
}

void MacroKnob::refresh() {
    // The knob's tint, name and explanation are fixed when it is made: a new one takes over,
    // except under the pointer while a drag runs, which keeps its knob to the end.
    const bool looks = knob_->spokenName() != QString::fromStdString(macro_.name) || shownMapping_ != mapping() ||
                       knob_->about() != (macro_.targets.empty()
                                              ? macroText("Moves nothing yet: map it from its menu")
                                              : macroText("Moves %1 controls").arg(qulonglong(macro_.targets.size())));
    // When a drag holds back a rebuild, the old knob and shownMapping_ stay as they were, so the
    // difference is still there for a later refresh to find. Meanwhile setValue() gets the dragged
    // value, which stops a session change from pulling the knob away from the pointer.
    if (looks && !knob_->dragging()) makeKnob();
    else knob_->setValue(dragged_.value_or(macro_.value));
    menuButton_->setText(QString::fromStdString(macro_.name));
    menuButton_->updateGeometry();
    count_->setText(countText());
    setColor(*count_, ThemeStore::shared().palette().dim);
    // The actions capture a guarded session pointer and a copy of the id instead of `this`, so
    // they don't depend on this widget or on macro_ keeping its present content.
    QPointer<Session> session(&session_);
    const std::string id = macro_.id;
    // Set again at every refresh because the name and percentage are passed as finished text. The
    // percentage is that of the stored value, not of a running drag.
    menuAccessibility(*menuButton_, QString::fromStdString(macro_.name), percentText(macro_.value), QString(),
                      {{macroText("Map Controls…"), [session, id] {
                            if (session && session->macro(id)) session->startMapping(id);
                        }},
                       {macroText("Automate"), [session, id] {
                            if (session) session->automateMacro(id);
                        }},
                       {macroText("Rename…"), [session, id] {
                            if (session && session->macro(id)) session->promptRenameMacro(id);
                        }},
                       {macroText("Remove Macro"), [session, id] {
                            if (session) session->removeMacro(id);
                        }}});
}

// dragged_ is set before anything else so that a refresh during the drag shows this value. The
// targets come from the session rather than from macro_, which may be an older copy. If the macro
// has been removed, only the knob moves. The clamp applies to what the targets receive; dragged_
// keeps the raw value.
void MacroKnob::change(double value) {
    dragged_ = value;
    knob_->setValue(value);
    if (const auto stored = session_.macro(macro_.id)) session_.applyMacroTargets(stored->targets, clamp01(value));
}

void MacroKnob::commit() {
    // Emptied before the session is called: setMacroValue() may refresh this knob on the way, and
    // a dragged value still set would then hide the stored one. With nothing dragged, `last` is
    // empty and nothing is written.
    const std::optional<double> last = std::exchange(dragged_, std::nullopt);
    if (last && session_.macro(macro_.id)) session_.setMacroValue(macro_.id, clamp01(*last));
    // The session may have refreshed this knob already; the stored value shows either way.
    if (const auto stored = session_.macro(macro_.id)) macro_ = *stored;
    // Called directly instead of through setMacro(), which would return early if the macro is
    // unchanged and leave the knob at the dragged position.
    refresh();
}

// Builds the entries afresh from the current macro and mapping state, so a model is a snapshot.
// The first entry either ends mapping or starts it. Mapping, renaming and the target actions look
// the id up before acting; Automate and Remove Macro hand it straight to the session.
std::vector<MacroMenuEntry> MacroKnob::menuModel() const {
    QPointer<Session> session(&session_);
    const std::string id = macro_.id;
    std::vector<MacroMenuEntry> out;
    if (mapping()) {
        out.push_back({macroText("Done Mapping"), [session] {
                           if (session) session->stopMapping();
                       }, {}, false});
    } else {
        out.push_back({macroText("Map Controls…"), [session, id] {
                           if (session && session->macro(id)) session->startMapping(id);
                       }, {}, false});
    }
    // Skipped without targets, because fill() treats an entry with no children as an ordinary item
    // and "Moves" would become a clickable line that does nothing.
    if (!macro_.targets.empty()) {
        MacroMenuEntry moves{macroText("Moves"), {}, {}, false};
        // Each target gets its own submenu, titled by the automation model. The actions keep a
        // copy of the target, since the loop's reference points into macro_, which the next
        // setMacro() replaces.
        for (const Macro::Target& target : macro_.targets) {
            const QString title = QString::fromStdString(
                session_.automation().automationTitle(AutomationParameter::device(target.processorID, target.key)));
            moves.children.push_back({title, {},
                                      {{macroText("Turn the Other Way"), [session, id, target] {
                                            if (session && session->macro(id)) session->invertMacroTarget(id, target);
                                        }, {}, false},
                                       {macroText("Stop Moving It"), [session, id, target] {
                                            if (session && session->macro(id)) session->removeMacroTarget(id, target);
                                        }, {}, false}},
                                      false});
        }
        out.push_back(std::move(moves));
    }
    out.push_back({macroText("Automate"), [session, id] {
                       if (session) session->automateMacro(id);
                   }, {}, false});
    out.push_back({{}, {}, {}, true});
    out.push_back({macroText("Rename…"), [session, id] {
                       if (session && session->macro(id)) session->promptRenameMacro(id);
                   }, {}, false});
    out.push_back({macroText("Remove Macro"), [session, id] {
                       if (session) session->removeMacro(id);
                   }, {}, false});
    return out;
}

// The menu has no parent, so the caller owns it.
std::unique_ptr<QMenu> MacroKnob::menu() const {
    auto menu = std::make_unique<QMenu>();
    fill(*menu, menuModel());
    return menu;
}

void MacroKnob::openMenu(QPoint global) {
    auto built = menu();
    // The replacement gets the menu by reference only; `built` destroys it on return, so it must
    // not be kept.
    if (showMenu) return showMenu(*built, global);
    // popup() returns at once while the menu is still open, so the unique_ptr has to let go of it.
    // WA_DeleteOnClose then takes over the deletion.
    QMenu* shown = built.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(global);
}

// ---------------------------------------------------------------- the strip

MacroStrip::MacroStrip(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
    // The paint covers every pixel: when the mixer narrows and the strip moves, Qt copies its
    // pixels along instead of painting it and everything in it again.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    header->addStretch(1);
    header->addWidget(new Eyebrow(macroText("Macros"), this));
    QPointer<Session> guard(&session_);
    auto* add = new ToolButton(QStringLiteral("plus"), macroText("Add Macro"), false, 20, [guard] {
        if (guard) guard->addMacro(std::nullopt, {}, 0);
    }, this);
    add->setAccessibleName(macroText("Add Macro"));
    Explained::attach(add, explained(macroText("Add a macro: one control that moves any device controls you map to it, automatable")));
    add_ = add;
    header->addWidget(add);
    header->addStretch(1);
    column->addLayout(header);

    banner_ = new QWidget(this);
    auto* bannerColumn = new QVBoxLayout(banner_);
    bannerColumn->setContentsMargins(6, 6, 6, 6);
    bannerColumn->setSpacing(4);
    bannerLabel_ = new QLabel(banner_);
    bannerLabel_->setTextFormat(Qt::PlainText);
    bannerLabel_->setWordWrap(true);
    bannerLabel_->setAlignment(Qt::AlignCenter);
    bannerLabel_->setFont(controlFont(10));
    bannerColumn->addWidget(bannerLabel_);
    auto* done = new QPushButton(macroText("Done"), banner_);
    done->setFont(controlFont(10));
    connect(done, &QPushButton::clicked, this, [guard] {
        if (guard) guard->stopMapping();
    });
    bannerColumn->addWidget(done, 0, Qt::AlignHCenter);
    // This row exists for its side margins: they keep the rounded shape that paintEvent() draws
    // behind the banner 6 pixels away from the strip's edges.
    auto* bannerRow = new QHBoxLayout;
    bannerRow->setContentsMargins(6, 0, 6, 0);
    bannerRow->addWidget(banner_);
    column->addLayout(bannerRow);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Both bars stay hidden to save the narrow strip's width; a long list still scrolls with the
    // wheel.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // Neither the viewport nor the list fills its background, so the surface painted by the strip
    // shows through.
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    knobs_ = new QVBoxLayout(list);
    knobs_->setContentsMargins(6, 0, 6, 0);
    knobs_->setSpacing(10);
    empty_ = new QLabel(macroText("One knob for many controls"), list);
    empty_->setTextFormat(Qt::PlainText);
    empty_->setWordWrap(true);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setFont(controlFont(10));
    // The text and the stretch after it stay in the layout for good. refresh() inserts knobs from
    // index 0, in front of both, and the stretch keeps them at the top.
    knobs_->addWidget(empty_);
    knobs_->addStretch(1);
    scroll->setWidget(list);
    list->setAutoFillBackground(false); // setWidget turns it on
    column->addWidget(scroll, 1);

    connect(&session_, &Session::stateChanged, this, [this] { refresh(); });
    connect(&session_, &Session::macroMappingChanged, this, [this] { refresh(); });
    // refresh() only updates the children, so the strip's own surface and banner shape need the
    // extra update().
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, [this] {
        refresh();
        update();
    });
    refresh();
}

std::vector<MacroKnob*> MacroStrip::knobs() const { return order_; }
QWidget* MacroStrip::emptyText() const { return empty_; }

// isHidden() reads the banner's own flag, so the answer holds even while the strip itself isn't on
// screen, where isVisible() would be false.
QString MacroStrip::bannerText() const { return banner_->isHidden() ? QString() : bannerLabel_->text(); }

void MacroStrip::refresh() {
    const auto& palette = ThemeStore::shared().palette();
    setColor(*bannerLabel_, palette.silver);
    setColor(*empty_, palette.dim);
    const auto& mapped = session_.macroMapping();
    // A mapping id whose macro no longer exists also gives nothing here, which hides the banner.
    const auto macro = mapped ? session_.macro(*mapped) : std::nullopt;
    banner_->setVisible(macro.has_value());
    if (macro) bannerLabel_->setText(macroText("Move controls for %1").arg(QString::fromStdString(macro->name)));

    const std::vector<Macro>& macros = session_.state().macros.notes();
    // Knobs still in use move from byID_ to `kept`, so what is left in byID_ belongs to removed
    // macros. Going from A, B, C to C, A, D reuses C and A, creates D and leaves B over.
    std::map<std::string, MacroKnob*> kept;
    std::vector<MacroKnob*> order;
    for (const Macro& m : macros) {
        MacroKnob* knob = nullptr;
        if (const auto found = byID_.find(m.id); found != byID_.end()) {
            knob = found->second;
            byID_.erase(found);
            knob->setMacro(m);
        } else {
            knob = new MacroKnob(session_, m, knobs_->parentWidget());
        }
        kept.emplace(m.id, knob);
        order.push_back(knob);
    }
    // Hidden at once because deleteLater() waits for the event loop, and the knob would stay on
    // screen until then. A removed knob was also in order_, so the comparison below sees a
    // difference and drops its pointer there too.
    for (auto& [id, gone] : byID_) {
        knobs_->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    byID_ = std::move(kept);
    // Compares pointers, so a change of value or name alone doesn't touch the layout. Otherwise
    // every knob is taken out before any goes back in, which makes index i correct: C, A, D land
    // at 0, 1, 2, ahead of the empty text and the stretch.
    if (order != order_) {
        for (MacroKnob* knob : order) knobs_->removeWidget(knob);
        for (std::size_t i = 0; i < order.size(); ++i)
            knobs_->insertWidget(int(i), order[i], 0, Qt::AlignHCenter);
        // A child added to a parent that is already visible stays hidden until it is shown.
        for (MacroKnob* knob : order) knob->show();
        order_ = std::move(order);
    }
    empty_->setVisible(macros.empty());
}

void MacroStrip::paintEvent(QPaintEvent* event) {
    const auto& palette = ThemeStore::shared().palette();
    QPainter painter(this);
    // WA_OpaquePaintEvent promises Qt that the whole exposed area gets painted, so this fill must
    // stay first and cover all of event->rect().
    painter.fillRect(event->rect(), paletteColor(palette.surface));
    // The banner is a plain QWidget without a background, so its tint is drawn here, in the
    // strip's coordinates, beneath its label and button.
    if (!banner_->isHidden()) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        const QRect r(banner_->mapTo(this, QPoint(0, 0)), banner_->size());
        shape.addRoundedRect(QRectF(r), 4, 4);
        painter.fillPath(shape, paletteColor(palette.accent, 0.18));
    }
}

} // namespace quorl::studio
