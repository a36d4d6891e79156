/*
 * Builds the strip across the top of the editor and keeps it in step with the device. The header
 * holds the brand, a preset field, the sound actions, the voice settings and the readouts, and
 * arranges them in one, two or four rows depending on its width. Button clicks become text
 * commands to the device, each followed by a commit and an editor refresh, and the refreshed
 * signal then leads back to sync, which updates the buttons and the preset name. The preset field
 * steps through presets or opens a browser in a popover. The zoom preference scales the measures,
 * so sizes are computed from it each time and not stored.
 */
#include "studio/ui/devices/mavil/MavilHeader.h"

#include "studio/model/plugins/LiveParameter.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/session/Session.h"
#include "studio/model/seams/Preferences.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"
#include "studio/ui/controls/menus/MenuAccessibility.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/mavil/Mavil2Editor.h"
#include "studio/ui/devices/mavil/MavilControls.h"
#include "studio/ui/devices/mavil/MavilDisplay.h"
#include "studio/ui/devices/mavil/live/MavilLive.h"
#include "studio/ui/devices/mavil/MavilLook.h"
#include "studio/ui/devices/mavil/MavilPresetBrowser.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>

#include <cmath>

namespace quorl::studio {

namespace mavil_header_detail {

// The strings are looked up under the editor's translation context, not under this class's name,
// so translations must be filed there.
QString headerText(const char* text) { return QCoreApplication::translate("Mavil2Editor", text); }

void headerExplain(QWidget* view, const QString& text) { Explained::attach(view, InfoStrip::Entry{QString(), text}); }

// Rounds to the nearest whole pixel, halves away from zero: 22 points at zoom 1.25 are 27.5 and
// become 28.
int px(double points) { return int(std::lround(points)); }

// "MAVIL" spaced out, then the edition.
class Brand final : public QWidget {
public:
    Brand(MavilContext& context, QWidget* parent) : QWidget(parent), context_(context) { context_.attach(this); }
    QSize sizeHint() const override {
        const double z = context_.zoom();
        // Measured with the same fonts, spacing and gap that paintEvent uses; a change to one
        // needs the other, or the edition is cut off.
        return {int(std::ceil(name().horizontalAdvance(QStringLiteral("MAVIL")) + 10 * z +
                              QFontMetricsF(edition()).horizontalAdvance(QStringLiteral("2.0")))),
                px(22 * z)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const double z = context_.zoom();
        QFont big = context_.font(*this, 14, QFont::DemiBold, false);
        big.setLetterSpacing(QFont::AbsoluteSpacing, 5 * z);
        painter.setFont(big);
        painter.setPen(MavilLook::bright());
        const double nameWidth = name().horizontalAdvance(QStringLiteral("MAVIL"));
        painter.drawText(QRectF(0, 0, nameWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("MAVIL"));
        painter.setFont(edition());
        painter.setPen(MavilLook::dim());
        painter.drawText(QRectF(nameWidth + 10 * z, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                         QStringLiteral("2.0"));
    }

private:
    QFontMetricsF name() const {
        QFont big = context_.font(*this, 14, QFont::DemiBold, false);
        big.setLetterSpacing(QFont::AbsoluteSpacing, 5 * context_.zoom());
        return QFontMetricsF(big);
    }
    QFont edition() const { return context_.font(*this, 10, QFont::Normal, true); }
    MavilContext& context_;
};

// A plain button drawing one text centred in its box (the preset arrows).
class TextButton final : public QAbstractButton {
public:
    TextButton(MavilContext& context, QString text, QSizeF box, QWidget* parent)
        : QAbstractButton(parent), context_(context), box_(box) {
        context_.attach(this);
        setText(std::move(text));
        // Tab reaches the button, but a click leaves the keyboard focus where it was.
        setFocusPolicy(Qt::TabFocus);
    }
    QSize sizeHint() const override {
        const double z = context_.zoom();
        return {px(box_.width() * z), px(box_.height() * z)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(context_.font(*this, 12, QFont::Normal, false));
        painter.setPen(MavilLook::dim());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    MavilContext& context_;
    QSizeF box_;
};

// The A/B slot: its letter bright on a hairline fill while current, else dim on the field.
class SlotButton final : public QAbstractButton {
public:
    SlotButton(MavilContext& context, QString letter, QWidget* parent) : QAbstractButton(parent), context_(context) {
        context_.attach(this);
        setText(std::move(letter));
        // Reads text(), so it has to follow setText.
        setAccessibleName(headerText("Compare slot ") + text());
        setFocusPolicy(Qt::TabFocus);
    }
    // Written by MavilHeader::sync, which also asks for the repaint; setting it alone changes
    // nothing on screen.
    bool current = false;
    QSize sizeHint() const override {
        const double z = context_.zoom();
        return {px(24 * z), px(22 * z)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), current ? MavilLook::hairline() : MavilLook::field());
        painter.setFont(context_.font(*this, 11, QFont::Normal, false));
        painter.setPen(current ? MavilLook::bright() : MavilLook::dim());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    MavilContext& context_;
};

// The preset's name on the field face: category, "/", the name and a chevron.
class NameFace final : public QAbstractButton {
public:
    NameFace(MavilContext& context, QWidget* parent) : QAbstractButton(parent), context_(context) {
        context_.attach(this);
        setFocusPolicy(Qt::TabFocus);
    }
    // Without a category the slash is left out too, and the name starts at the left edge.
    std::optional<QString> category;
    QString name;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const double z = context_.zoom();
        MavilFieldBackground(painter, QRectF(rect()), false);
        const QFont font = context_.font(*this, 11, QFont::Normal, true);
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        double x = 8 * z;
        const double chevron = SymbolImages::side(7.5 * z);
        // Text stops here, short of the chevron. On a 210 wide face at zoom 1 with a chevron of 8,
        // that is 210 - 8 - 8 - 2 = 192.
        const double right = width() - 8 * z - chevron - 2;
        auto text = [&](const QString& t, const QColor& colour, bool elide) {
            const QString shown = elide ? metrics.elidedText(t, Qt::ElideRight, std::max(0.0, right - x)) : t;
            painter.setPen(colour);
            painter.drawText(QRectF(x, 0, std::max(0.0, right - x), height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
            // Advances by the width of what was drawn, so a shortened category leaves the
            // following parts exactly behind it.
            x += metrics.horizontalAdvance(shown) + 6 * z;
        };
        if (category) {
            text(*category, MavilLook::dim(), true);
            text(QStringLiteral("/"), MavilLook::hairline(), false);
        }
        text(name, MavilLook::bright(), true);
        SymbolImages::draw(painter, QPointF(width() - 8 * z - chevron / 2, height() / 2.0), QStringLiteral("chevron.down"),
                           7.5 * z, MavilLook::dim());
    }

private:
    MavilContext& context_;
};

} // namespace mavil_header_detail

using namespace mavil_header_detail;

// ---------------------------------------------------------------- popover

MavilPopover::MavilPopover(QWidget* parent) : QFrame(parent, Qt::Popup) {
    // The press that closes the popup is not passed on to the widget below. Otherwise a click on
    // the preset name would close the popover and open it again straight away.
    setAttribute(Qt::WA_NoMouseReplay);
    setPalette(MavilLook::palette());
    setAutoFillBackground(true);
}

void MavilPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // Emitted however the popover goes away, by an outside click, Escape or hide(), so the field
    // needs just this one signal to catch up.
    emit hidden();
}

// ---------------------------------------------------------------- preset field

MavilPresetField::MavilPresetField(Mavil2Editor& editor, QWidget* parent)
    : QWidget(parent), editor_(editor), context_(editor.context()),
      previous_(new TextButton(context_, QStringLiteral("\u2039"), {18, 22}, this)),
      name_(new NameFace(context_, this)), next_(new TextButton(context_, QStringLiteral("\u203A"), {18, 22}, this)) {
    context_.attach(this);
    previous_->setAccessibleName(headerText("Previous preset"));
    next_->setAccessibleName(headerText("Next preset"));
    // List and current name are fetched at the moment of the click, so a step works on the presets
    // as they are then.
    connect(previous_, &QAbstractButton::clicked, this, [this] { step(presets(), currentName(), -1); });
    connect(next_, &QAbstractButton::clicked, this, [this] { step(presets(), currentName(), +1); });
    connect(name_, &QAbstractButton::clicked, this, [this] { setBrowsing(!browsing()); });
    sync();
}

QSize MavilPresetField::sizeHint() const {
    const double z = context_.zoom();
    // Arrow, gap, name, gap, arrow: 250 points wide at zoom 1. The minimum below narrows the name
    // from 210 to 130, giving 170.
    return {px((18 + 2 + 210 + 2 + 18) * z), px(24 * z)};
}

QSize MavilPresetField::minimumSizeHint() const {
    const double z = context_.zoom();
    return {px((18 + 2 + 130 + 2 + 18) * z), px(24 * z)};
}

void MavilPresetField::resizeEvent(QResizeEvent*) {
    const double z = context_.zoom();
    const int arrow = px(18 * z), gap = px(2 * z), h = height();
    const int boxHeight = px(22 * z);
    previous_->setGeometry(0, (h - boxHeight) / 2, arrow, boxHeight);
    // At zoom 1 a field 200 wide leaves 200 - 36 - 4 = 160 for the name. At 300 the name stops at
    // 210, and the next arrow follows it instead of sticking to the right edge.
    const int nameWidth = std::clamp(width() - 2 * arrow - 2 * gap, px(130 * z), px(210 * z));
    name_->setGeometry(arrow + gap, (h - px(24 * z)) / 2, nameWidth, px(24 * z));
    next_->setGeometry(arrow + 2 * gap + nameWidth, (h - boxHeight) / 2, arrow, boxHeight);
}

std::vector<PluginPreset> MavilPresetField::presets() const { return editor_.session().plugins().presets(editor_.processorID()); }

std::optional<std::string> MavilPresetField::currentName() const {
    PluginHost& host = editor_.session().plugins();
    // The live model's name takes precedence; the host's own record is used when there is no model
    // or the model has no name.
    if (const PluginModel* model = host.model(editor_.processorID()); model != nullptr && model->presetName())
        return model->presetName();
    return host.currentPresetName(editor_.processorID());
}

void MavilPresetField::step(const std::vector<PluginPreset>& list, const std::optional<std::string>& current, int s) {
    const auto target = mavil::stepTarget(list, current, s);
    // No target means there is nothing to step to, and the device is left untouched.
    if (!target) return;
    Session& session = editor_.session();
    // The state is committed only after a load that succeeded, while the refresh below runs either
    // way. The target is an index into the list passed in, so both must come from the same call.
    if (session.devices().loadPluginPreset(editor_.processorID(), list[*target])) session.devices().commitPluginState(editor_.processorID());
    editor_.refresh();
    sync();
}

void MavilPresetField::sync() {
    const std::optional<std::string> current = currentName();
    auto [category, name] = mavil::shownPresetName(current);
    // The constructor always creates name_ as a NameFace, which makes the static cast valid.
    auto* face = static_cast<NameFace*>(name_);
    face->category = category ? std::optional<QString>(QString::fromStdString(*category)) : std::nullopt;
    face->name = QString::fromStdString(name);
    // The spoken name carries the full current name, and "Init" when there is none.
    face->setAccessibleName(headerText("Presets: ") + QString::fromStdString(current.value_or("Init")));
    face->update();
}

void MavilPresetField::setBrowsing(bool browsing) {
    if (!browsing) {
        // Hiding raises the hidden signal, so closing from code takes the same path as closing by
        // a click.
        if (popover_) popover_->hide();
        return;
    }
    if (popover_ && popover_->isVisible()) return;
    // Each opening starts afresh: search, filter and the name entry at their first values.
    if (popover_) popover_->deleteLater();
    popover_ = new MavilPopover(this);
    // The browser's close callback holds this weak pointer, so it does nothing once the popover
    // has been deleted.
    QPointer<MavilPopover> frame = popover_;
    browser_ = new MavilPresetBrowser(
        context_, editor_.session(), editor_.processorID(), [this](const std::string& text) { return editor_.message(text); },
        [frame] {
            if (frame) frame->hide();
        },
        popover_);
    // Takes the browser's size before the position is worked out, because the clamping below reads
    // the popover's width and height.
    popover_->resize(browser_->size());
    connect(popover_, &MavilPopover::hidden, this, [this] {
        // A preset may have been loaded while browsing, so the name and the editor are read again
        // on closing.
        sync();
        editor_.refresh();
    });
    // Under the name, clamped to the screen it opens on.
    QPoint at = name_->mapToGlobal(QPoint(0, name_->height()));
    if (const QScreen* screen = QGuiApplication::screenAt(at) ? QGuiApplication::screenAt(at) : this->screen()) {
        const QRect room = screen->availableGeometry();
        // QRect::right() is the last pixel inside, hence the + 1: on a screen from 0 to 1439 a
        // popover 400 wide may start at 1040 at most. The inner max keeps the upper bound from
        // falling below the lower one when the popover is wider than the screen, which std::clamp
        // does not allow.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - popover_->width() + 1)));
        at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - popover_->height() + 1)));
    }
    popover_->move(at);
    popover_->show();
}

// ---------------------------------------------------------------- header

MavilHeader::MavilHeader(Mavil2Editor& editor, QWidget* parent)
    : QWidget(parent), editor_(editor), context_(editor.context()) {
    setObjectName(QStringLiteral("header"));
    context_.attach(this);
    brand_ = new Brand(context_, this);
    divider_ = new QWidget(this);
    // The divider has no paint code; it is a bare widget filled with its Window colour, set to the
    // hairline just below.
    divider_->setAutoFillBackground(true);
    QPalette line = MavilLook::palette();
    line.setColor(QPalette::Window, MavilLook::hairline());
    divider_->setPalette(line);
    field_ = new MavilPresetField(editor_, this);

    actions_ = new QWidget(this);
    mutate_ = new MavilButtonStyle(context_, headerText("Mutate"), false, actions_);
    headerExplain(mutate_, headerText("Nudge the sound a little: a near variation"));
    connect(mutate_, &QAbstractButton::clicked, this, [this] { sound("mutate 0.25"); });
    for (int k = 0; k < 2; ++k) {
        const std::string name = k == 0 ? "a" : "b";
        auto* button = new SlotButton(context_, k == 0 ? QStringLiteral("A") : QStringLiteral("B"), actions_);
        headerExplain(button, headerText("Compare two versions of the sound"));
        // The name is captured by value because it ends with this turn of the loop.
        connect(button, &QAbstractButton::clicked, this, [this, name] { sound("ab.select " + name); });
        // Slot 0 is A and slot 1 is B; sync and the outline in paintEvent depend on that order.
        slots_[std::size_t(k)] = button;
    }
    undo_ = new MavilSymbolButton(context_, QStringLiteral("arrow.uturn.backward"), 10.5, {26, 22}, true, actions_);
    undo_->setAccessibleName(headerText("Undo in Mavil"));
    headerExplain(undo_, headerText("Undo the last change to this sound"));
    connect(undo_, &QAbstractButton::clicked, this, [this] { sound("history.undo"); });
    redo_ = new MavilSymbolButton(context_, QStringLiteral("arrow.uturn.forward"), 10.5, {26, 22}, true, actions_);
    redo_->setAccessibleName(headerText("Redo in Mavil"));
    headerExplain(redo_, headerText("Redo"));
    connect(redo_, &QAbstractButton::clicked, this, [this] { sound("history.redo"); });

    voice_ = new QWidget(this);
    // Nothing keeps a pointer to this control: voice_ owns it, and groupChildren finds it again
    // for the layout. The order of creation in this group is therefore the order from left to
    // right.
    new MavilSegments(context_, &editor_.watch(), "voice.mode", {headerText("Poly"), headerText("Mono"), headerText("Legato")}, voice_);
    auto* quality = new MavilChoice(context_, &editor_.watch(), "quality", 66, headerText("Quality"), voice_);
    headerExplain(quality, headerText("Oversampling: Eco 1\u00D7, Good 2\u00D7, Best 4\u00D7. Exports always render at Best."));
    size_ = new MavilSymbolButton(context_, QStringLiteral("textformat.size"), 11, {26, 22}, true, voice_);
    headerExplain(size_, headerText("Interface size (100\u2013200%)"));
    connect(size_, &QAbstractButton::clicked, this, [this] {
        QMenu* menu = sizeMenu();
        // sizeMenu returns a menu without a parent, so it has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(size_->mapToGlobal(QPoint(0, size_->height())));
    });
    readouts_ = new MavilReadoutsView(context_, editor_.ticker(), editor_.channel().visualize, editor_.processorID(), this);

    connect(&editor_, &Mavil2Editor::refreshed, this, &MavilHeader::sync);
    // A new zoom changes the size of the parts even when the header's own size stays the same and
    // no resize event comes.
    connect(&context_, &MavilContext::zoomChanged, this, [this] { arrange(); });
    if (const PluginModel* model = editor_.session().plugins().model(editor_.processorID()))
        connect(model, &PluginModel::presetNameChanged, field_, &MavilPresetField::sync);
    connect(&editor_.session().preferences(), &Preferences::changed, this, [this](const std::string& key) {
        if (key == "mavil.zoom") sync();
    });
    // The connections above report later changes only, so the first state is fetched here.
    sync();
}

void MavilHeader::sound(const std::string& command) {
    // The reply is not read: "none", "same" and errors are followed by the same commit.
    (void)editor_.message(command);
    // The order matters: the commit has to store the state the command has left, and the refresh
    // comes last so the editor reads the result of both.
    editor_.session().devices().commitPluginState(editor_.processorID());
    editor_.refresh();
}

QMenu* MavilHeader::sizeMenu() {
    auto* menu = new QMenu();
    menu->setPalette(MavilLook::palette());
    // The caller owns the menu and it may outlive the header, so its actions check this pointer
    // before they use it.
    QPointer<MavilHeader> self(this);
    for (const double factor : {1.0, 1.25, 1.5, 1.75, 2.0}) {
        ActionMenuItem(*menu, QString::number(int(std::lround(factor * 100))) + QLatin1Char('%'), {}, {}, [self, factor] {
            // Only the preference is written here; the header follows through the preference's
            // changed signal.
            if (self) self->editor_.session().preferences().set("mavil.zoom", factor);
        });
    }
    return menu;
}

void MavilHeader::sync() {
    const auto& state = editor_.state();
    for (int k = 0; k < 2; ++k) {
        auto* button = static_cast<SlotButton*>(slots_[std::size_t(k)]);
        // A compare value other than "a" or "b" leaves both slots dim.
        button->current = state.compare == (k == 0 ? "a" : "b");
        button->update();
    }
    undo_->setEnabled(state.canUndo);
    redo_->setEnabled(state.canRedo);
    field_->sync();
    const double zoom = editor_.session().preferences().number("mavil.zoom").value_or(1.0);
    std::vector<MenuAccessibilityItem> items;
    QPointer<MavilHeader> self(this);
    // These are the same factors as in sizeMenu; keep the two lists alike so that assistive tools
    // offer the choices the menu shows.
    for (const double factor : {1.0, 1.25, 1.5, 1.75, 2.0})
        items.push_back({QString::number(int(std::lround(factor * 100))) + QLatin1Char('%'), [self, factor] {
                             if (self) self->editor_.session().preferences().set("mavil.zoom", factor);
                         }});
    // Cuts down to whole percent. The tiny addition makes up for binary fractions: 1.15 * 100
    // comes out just under 115 and would otherwise be shown as 114. A value that is not finite
    // reads as 100.
    const double percent = std::isfinite(zoom) ? std::trunc(zoom * 100 + 1e-9) : 100;
    menuAccessibility(*size_, headerText("Interface size"), QString::number(qint64(percent)) + QLatin1Char('%'), QString(),
                      std::move(items));
}

namespace mavil_header_detail {

// Children of a group placed in a row at their ideal sizes, centred vertically.
double rowOf(const std::vector<QWidget*>& items, double spacing, double height, bool place) {
    // One loop both measures and places, so the two cannot drift apart. Widths of 60, 40 and 26
    // with spacing 10 bring x to 156, and the last gap is taken off again for a result of 146.
    // With place false the height plays no part.
    double x = 0;
    for (QWidget* item : items) {
        const QSize hint = item->sizeHint();
        if (place) item->setGeometry(px(x), px((height - hint.height()) / 2), hint.width(), hint.height());
        x += hint.width() + spacing;
    }
    return items.empty() ? 0 : x - spacing;
}

std::vector<QWidget*> groupChildren(QWidget* group) {
    std::vector<QWidget*> out;
    // Qt keeps children in the order they were added, which gives the row its order. Child windows
    // such as popups are skipped, since they take no room in the row.
    for (QObject* child : group->children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget != nullptr && !widget->isWindow()) out.push_back(widget);
    return out;
}

} // namespace mavil_header_detail

std::array<double, 3> MavilHeader::idealWidths() const {
    const double z = context_.zoom();
    const double brand = brand_->sizeHint().width();
    const double field = field_->sizeHint().width();
    const double actions = 8 * z * 3 + mutate_->sizeHint().width() + 2 * slots_[0]->sizeHint().width() +
                           undo_->sizeHint().width() + redo_->sizeHint().width() - 8 * z;
    const double voice = rowOf(groupChildren(voice_), 10 * z, 0, false);
    const double readouts = readouts_->sizeHint().width();
    // The bare 1 is the divider, which stays one pixel wide at every zoom.
    const double sound = brand + 10 * z + 1 + 10 * z + field + 10 * z + actions;
    // Example at zoom 1 with brand 100, field 250, actions 200, voice 220 and readouts 160: sound
    // is 581, so one row needs 28 + 581 + 28 + 220 + 10 + 160 = 1027. Two rows need 28 + 591 =
    // 619, the wider of the pair, and four rows need 24 + 316 = 340, set by the brand and actions
    // row.
    const double one = 28 * z + sound + 10 * z + 8 * z + 10 * z + voice + 10 * z + readouts;
    const double two = 28 * z + std::max(sound + 10 * z, voice + 10 * z + 8 * z + 10 * z + readouts);
    const double four = 24 * z + std::max({brand + 16 * z + actions, field + 8 * z, voice + 8 * z, readouts});
    return {one, two, four};
}

mavil::HeaderForm MavilHeader::formFor(double width) const { return mavil::headerForm(idealWidths(), width); }

int MavilHeader::heightFor(double width) const {
    const double z = context_.zoom();
    const double row = 24 * z;
    switch (formFor(width)) {
    case mavil::HeaderForm::oneRow: return px(44 * z);
    // Margins of 8 above and below, rows of 24 and gaps of 6 make 70 at zoom 1; four rows make 16
    // + 96 + 18 = 130. arrange uses the same steps, so a change here must be made there too.
    case mavil::HeaderForm::twoRows: return px(16 * z + 2 * row + 6 * z);
    case mavil::HeaderForm::fourRows: return px(16 * z + 4 * row + 18 * z);
    }
    return px(44 * z);
}

// Asks for the width at which everything fits on one row, and for the height that belongs to that
// width.
QSize MavilHeader::sizeHint() const { return {px(idealWidths()[0]), heightFor(idealWidths()[0])}; }

void MavilHeader::resizeEvent(QResizeEvent*) { arrange(); }

void MavilHeader::arrange() {
    const double z = context_.zoom();
    // The groups are filled and sized first, because the placement further down reads their widths
    // and heights.
    form_ = formFor(width());
    const double row = 24 * z;
    // The groups' own rows.
    const double actionsWidth = rowOf({mutate_}, 8 * z, row, true);
    {
        double x = actionsWidth + 8 * z;
        for (QAbstractButton* button : slots_) {
            const QSize hint = button->sizeHint();
            button->setGeometry(px(x), px((row - hint.height()) / 2), hint.width(), hint.height());
            // No gap between the two slots: they touch, so the outline drawn in paintEvent
            // encloses them as one control.
            x += hint.width();
        }
        x += 8 * z;
        for (QAbstractButton* button : {undo_, redo_}) {
            const QSize hint = button->sizeHint();
            button->setGeometry(px(x), px((row - hint.height()) / 2), hint.width(), hint.height());
            x += hint.width() + 8 * z;
        }
        // The loop leaves a gap after the last button, which is not part of the group's width.
        actions_->resize(px(x - 8 * z), px(row));
    }
    voice_->resize(px(rowOf(groupChildren(voice_), 10 * z, row, true)), px(row));
    brand_->resize(brand_->sizeHint().width(), px(row));
    field_->resize(field_->sizeHint().width(), px(row));
    readouts_->resize(readouts_->sizeHint());

    // Centres a widget within its row by its present height, so it must have been resized before
    // this is called.
    auto put = [&](QWidget* w, double x, double y) { w->move(px(x), px(y + (row - w->height()) / 2)); };
    const double w = width();
    // With four rows the brand and the field are on different rows, and there is nothing left to
    // divide.
    divider_->setVisible(form_ != mavil::HeaderForm::fourRows);
    divider_->resize(1, px(20 * z));
    if (form_ == mavil::HeaderForm::fourRows) {
        double y = 8 * z;
        put(brand_, 12 * z, y);
        // Kept to the right edge but never nearer than 8 to the brand. With brand 100 and actions
        // 200 at zoom 1, a width of 400 puts them at 188; at 320 the right edge would give 108, so
        // the brand's limit of 120 wins.
        put(actions_, std::max(12 * z + brand_->width() + 8 * z, w - 12 * z - actions_->width()), y);
        y += row + 6 * z;
        put(field_, 12 * z, y);
        y += row + 6 * z;
        put(voice_, 12 * z, y);
        y += row + 6 * z;
        put(readouts_, 12 * z, y);
        return;
    }
    // One row is centred in the 44 point strip, which puts it at 10; two rows start below the 8
    // point margin.
    const double top = form_ == mavil::HeaderForm::oneRow ? (44 * z - row) / 2 : 8 * z;
    double x = 14 * z;
    put(brand_, x, top);
    x += brand_->width() + 10 * z;
    put(divider_, x, top);
    x += 1 + 10 * z;
    put(field_, x, top);
    x += field_->width() + 10 * z;
    put(actions_, x, top);
    const double y = form_ == mavil::HeaderForm::oneRow ? top : top + row + 6 * z;
    // The readouts hang from the right edge. At width 1100 and zoom 1, readouts of 160 start at
    // 926, and on one row a voice group of 220 goes to their left at 696. On two rows the voice
    // group starts at the left margin instead.
    const double readoutsX = w - 14 * z - readouts_->width();
    put(readouts_, readoutsX, y);
    if (form_ == mavil::HeaderForm::oneRow) put(voice_, readoutsX - 10 * z - voice_->width(), y);
    else put(voice_, 14 * z, y);
}

void MavilHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), MavilLook::ground());
    // The A/B pair's shared outline.
    const QRect a = slots_[0]->geometry().translated(actions_->pos()), b = slots_[1]->geometry().translated(actions_->pos());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(MavilLook::hairline(), 1));
    painter.setBrush(Qt::NoBrush);
    // Moved out by half a pixel so the one pixel line falls just outside the buttons. They are
    // child widgets painted after the header, and their fill would cover a line drawn any further
    // in.
    painter.drawRoundedRect(QRectF(a.united(b)).adjusted(-0.5, -0.5, 0.5, 0.5), 2, 2);
}

} // namespace quorl::studio
