/*
 * Runs the editor's display area: a row of view tabs with a hint, and below it one body that holds
 * the envelope editor, the spectrum, the scope, or the operator graph beside the explore column.
 * showView builds the chosen body and wires its callbacks, sync pushes the editor's current values
 * into whichever views exist, and placeColumn lays everything out by hand at the current zoom.
 * Edits leave by two routes: parameter values go through the stock control, while node layout and
 * explore commands go as text messages that a commit follows once the gesture is done.
 */
#include "studio/ui/devices/mavil/MavilDisplay.h"
#include "studio/ui/devices/mavil/pages/MavilOperatorsPage.h"

#include "studio/model/plugins/PluginHost.h"
#include "studio/model/session/Session.h"
#include "studio/model/seams/Preferences.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"
#include "studio/ui/controls/menus/MenuAccessibility.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/mavil/EnvelopeEditorView.h"
#include "studio/ui/devices/mavil/ExplorePadView.h"
#include "studio/ui/devices/mavil/Mavil2Editor.h"
#include "studio/ui/devices/mavil/live/MavilLive.h"
#include "studio/ui/devices/mavil/MavilControls.h"
#include "studio/ui/devices/mavil/MavilLook.h"
#include "studio/ui/devices/mavil/VardelGraphView.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>

#include <cmath>

namespace quorl::studio {

namespace mavil_display_detail {

// Looks strings up in the "Mavil2Editor" translation context, so translations for this area have
// to be filed under that name.
QString displayText(const char* text) { return QCoreApplication::translate("Mavil2Editor", text); }

void displayExplain(QWidget* view, const QString& text) { Explained::attach(view, InfoStrip::Entry{QString(), text}); }

} // namespace mavil_display_detail

using namespace mavil_display_detail;

// ---------------------------------------------------------------- small buttons

MavilSymbolButton::MavilSymbolButton(MavilContext& context, QString symbol, double points, QSizeF box, bool face,
                                     QWidget* parent)
    : QAbstractButton(parent), symbol(std::move(symbol)), context_(context), points_(points), box_(box), face_(face) {
    context_.attach(this);
    // Tab focus only: the button is reachable from the keyboard, but a click does not take focus
    // from the widget that has it.
    setFocusPolicy(Qt::TabFocus);
}

QSize MavilSymbolButton::sizeHint() const {
    const double z = context_.zoom();
    // The box is in unzoomed units and each side is rounded separately: 30 by 22 at zoom 1.5 gives
    // 45 by 33 pixels.
    return {int(std::lround(box_.width() * z)), int(std::lround(box_.height() * z))};
}

void MavilSymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (face_) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(MavilLook::hairline(), 1));
        painter.setBrush(isDown() ? MavilLook::hairline() : MavilLook::field());
        // The half-pixel inset centres the one-pixel outline on pixel centres, so it stays inside
        // the widget and is not blurred by antialiasing.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    }
    QColor ink = face_ ? MavilLook::text() : MavilLook::dim();
    // Disabled overrides both inks, so a button with a face and one without fade to the same
    // colour.
    if (!isEnabled()) {
        ink = MavilLook::dim();
        ink.setAlphaF(0.6f);
    }
    SymbolImages::draw(painter, QRectF(rect()).center(), symbol, points_ * context_.zoom(), ink);
}

// ---------------------------------------------------------------- the area

MavilDisplay::MavilDisplay(Mavil2Editor& editor, QWidget* parent)
    : QWidget(parent), editor_(editor), context_(editor.context()) {
    setObjectName(QStringLiteral("display"));
    context_.attach(this);
    // The tabs and hint_ must exist before showView runs, because sync and placeColumn use hint_
    // without testing it. The body may still be null at that point, and placeColumn allows for
    // that.
    build();
    connect(&editor_, &Mavil2Editor::refreshed, this, &MavilDisplay::sync);
    connect(&editor_.control(), &StockControl::refreshed, this, &MavilDisplay::sync);
    connect(&context_, &MavilContext::zoomChanged, this, [this] { placeColumn(); });
    showView();
}

void MavilDisplay::build() {
    for (const char* name : viewNames) {
        auto* tab = new MavilTab(context_, QString::fromLatin1(name), MavilTab::Look{11, 0, 22, 3}, this);
        const std::string chosen(name);
        connect(tab, &QAbstractButton::clicked, this, [this, chosen] {
            // Stored before showView is called, since showView takes no argument and asks the
            // editor for the view's name again.
            editor_.session().preferences().set("mavil.view", chosen);
            showView();
        });
        tabs_.push_back(tab);
    }
    hint_ = new QLabel(this);
    // Plain text keeps QLabel from guessing at markup, so a hint containing angle brackets is
    // shown literally.
    hint_->setTextFormat(Qt::PlainText);
    hint_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette palette = MavilLook::palette();
    palette.setColor(QPalette::WindowText, MavilLook::dim());
    hint_->setPalette(palette);
}

double MavilDisplay::value(const std::string& key) const { return editor_.control().value(key); }

// Takes a list so that changes which belong together, such as an amount and its operator's switch
// in connectNodes, reach the control in one call.
void MavilDisplay::write(const std::vector<std::pair<std::string, double>>& pairs) const { editor_.control().set(pairs); }

// Builds the graph's picture afresh from the control on each call. Percent parameters become
// fractions here, so a level of 50 is drawn as 0.5, and setAmount multiplies by 100 on the way
// back.
mavil::VardelPatch MavilDisplay::patch() const {
    mavil::VardelPatch p;
    const StockControl& control = editor_.control();
    for (int i = 0; i < 6; ++i) {
        const auto si = std::size_t(i);
        p.on[si] = mavil::switchOn(value(Mavil2Editor::op(i, "on")));
        p.level[si] = value(Mavil2Editor::op(i, "level")) / 100;
        p.out[si] = value(Mavil2Editor::op(i, "out")) / 100;
        // A fixed operator is labelled with its frequency text, any other with a multiplication
        // sign and its ratio text.
        p.label[si] = mavil::switchOn(value(Mavil2Editor::op(i, "fixed")))
                          ? QString::fromStdString(control.display(Mavil2Editor::op(i, "hz")))
                          : QStringLiteral("\u00D7 ") + QString::fromStdString(control.display(Mavil2Editor::op(i, "ratio")));
        // The row i is the operator being modulated and the column j is the one modulating it, the
        // same order connectNodes and setAmount use for their keys.
        for (int j = 0; j < 6; ++j) p.pm[si][std::size_t(j)] = value(Mavil2Editor::pm(i, j)) / 100;
    }
    p.layout = editor_.state().layout;
    p.selected = std::clamp(editor_.selected, 0, 5);
    return p;
}

// Reads the selected operator's envelope. Stages count from 0 in the arrays but from 1 in the
// keys, so index 2 reads "env.3.time". The operator's index travels in the shape, which is how the
// edit callbacks know where to write.
mavil::EnvelopeShapeValues MavilDisplay::envelope() const {
    mavil::EnvelopeShapeValues e;
    const int s = std::clamp(editor_.selected, 0, 5);
    for (int k = 0; k < 6; ++k) {
        const std::string stage = "env." + std::to_string(k + 1) + ".";
        e.times[std::size_t(k)] = value(Mavil2Editor::op(s, stage + "time"));
        e.levels[std::size_t(k)] = value(Mavil2Editor::op(s, stage + "level")) / 100;
        e.curves[std::size_t(k)] = value(Mavil2Editor::op(s, stage + "curve")) / 100;
    }
    // Whole numbers from the device, held in range before they index anything.
    auto whole = [this, s](const char* name) {
        // The clamp comes before the cast because converting an out-of-range double to int is
        // undefined: 9.0 becomes 7 and -4.0 becomes -1. A NaN or infinite value gives 0.
        const double v = mavil::roundAway(value(Mavil2Editor::op(s, name)));
        return std::isfinite(v) ? int(std::clamp(v, -1.0, 7.0)) : 0;
    };
    e.count = whole("env.stages");
    e.sustain = whole("env.sustain");
    e.loop = whole("env.loop");
    e.release = value(Mavil2Editor::op(s, "env.release"));
    e.op = s;
    return mavil::heldShape(e);
}

QString MavilDisplay::hint() const {
    const int s = std::clamp(editor_.selected, 0, 5);
    return mavil::displayHint(QString::fromStdString(editor_.view()), s, value(Mavil2Editor::op(s, "env.stages")));
}

// Makes the body match the editor's view. A name that is not in viewNames falls back to Vardel, so
// there is always a body afterwards.
void MavilDisplay::showView() {
    const QString view = QString::fromStdString(editor_.view());
    for (MavilTab* tab : tabs_) tab->setChecked(tab->name == view);
    QString chosen = QStringLiteral("Vardel");
    for (const char* name : viewNames)
        if (view == QLatin1String(name)) chosen = view;
    // When the wanted view is already up, only its values are refreshed. The widgets are kept, and
    // with them whatever state they hold.
    if (chosen == shownView_ && body_ != nullptr) {
        sync();
        return;
    }
    shownView_ = chosen;
    // Deleting the body also destroys its child widgets, which include the graph, the column, the
    // pad and the buttons. All pointers to them must be cleared here, because sync, placeColumn
    // and paintEvent decide what to do by testing them for null.
    delete body_;
    body_ = nullptr;
    view_ = nullptr;
    graph_ = nullptr;
    pad_ = nullptr;
    envelope_ = nullptr;
    column_ = nullptr;
    morph_ = nullptr;
    roll_ = nullptr;
    keep_ = nullptr;

    MavilTicker& ticker = editor_.ticker();
    const MavilFrameReader reader = editor_.channel().visualize;
    const std::string& id = editor_.processorID();
    if (chosen == QLatin1String("Envelope")) {
        envelope_ = new EnvelopeEditorView(context_, ticker, reader, id, this);
        // Writes to the operator in the shape on screen, not to the editor's selection, so an edit
        // lands on the envelope that was drawn. The release has its own key; any other stage k
        // uses number k + 1.
        envelope_->onTime = [this](int k, double t) {
            const int s = std::clamp(envelope_->shape().op, 0, 5);
            write({{k == mavil::releaseStage ? Mavil2Editor::op(s, "env.release")
                                             : Mavil2Editor::op(s, "env." + std::to_string(k + 1) + ".time"),
                    t}});
        };
        envelope_->onLevel = [this](int k, double l) {
            const int s = std::clamp(envelope_->shape().op, 0, 5);
            // Undoes the division in envelope(): a level of 0.25 is written as 25. Curves are
            // scaled the same way below.
            write({{Mavil2Editor::op(s, "env." + std::to_string(k + 1) + ".level"), l * 100}});
        };
        envelope_->onCurve = [this](int k, double c) {
            const int s = std::clamp(envelope_->shape().op, 0, 5);
            write({{Mavil2Editor::op(s, "env." + std::to_string(k + 1) + ".curve"), c * 100}});
        };
        view_ = envelope_;
        body_ = envelope_;
    } else if (chosen == QLatin1String("Spectrum")) {
        body_ = view_ = new MavilSpectrumView(context_, ticker, reader, id, this);
    } else if (chosen == QLatin1String("Scope")) {
        body_ = view_ = new MavilScopeView(context_, ticker, reader, id, this);
    } else {
        body_ = new QWidget(this);
        // The graph and the explore column are children of the body, not of the display, so
        // replacing the body removes them together and their geometry is relative to it.
        graph_ = new VardelGraphView(context_, ticker, reader, id, body_);
        graph_->onSelect = [this](int k) { selectOperator(k); };
        graph_->onToggle = [this](int k) { toggle(k); };
        graph_->onMove = [this](int k, QPointF at) { moveNode(k, at); };
        graph_->onConnect = [this](int source, int target) { connectNodes(source, target); };
        graph_->onAmount = [this](int row, int column, double amount) { setAmount(row, column, amount); };
        graph_->onCut = [this](int row, int column) { setAmount(row, column, 0); };
        view_ = graph_;
        column_ = new QWidget(body_);
        column_->setObjectName(QStringLiteral("exploreColumn"));
        auto* title = new QLabel(displayText("Explore"), column_);
        title->setObjectName(QStringLiteral("exploreTitle"));
        QPalette bright = MavilLook::palette();
        bright.setColor(QPalette::WindowText, MavilLook::bright());
        title->setPalette(bright);
        morph_ = new QLabel(displayText("morph \u00B7 4 sounds"), column_);
        QPalette dim = MavilLook::palette();
        dim.setColor(QPalette::WindowText, MavilLook::dim());
        morph_->setPalette(dim);
        roll_ = new MavilSymbolButton(context_, QStringLiteral("dice"), 11, QSizeF(30, 22), true, column_);
        roll_->setAccessibleName(displayText("Roll new corner sounds"));
        displayExplain(roll_, displayText("Roll: four new corner sounds near this one"));
        connect(roll_, &QAbstractButton::clicked, this, &MavilDisplay::roll);
        auto* keep = new MavilButtonStyle(context_, displayText("Keep"), false, column_);
        keep_ = keep;
        displayExplain(keep, displayText("Keep the sound as it is now as one of the corners"));
        connect(keep, &QAbstractButton::clicked, this, [this] {
            QMenu* menu = keepMenu();
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(keep_->mapToGlobal(QPoint(0, keep_->height())));
        });
        pad_ = new ExplorePadView(context_, ticker, reader, id, column_);
        pad_->onMove = [this](QPointF at, bool ended) { explore(at, ended); };
    }
    // A child created after its parent is on screen stays hidden until shown. This also has to
    // precede placeColumn, which tests morph_->isVisible(), and that is false while a parent is
    // hidden.
    body_->show();
    placeColumn();
    sync();
    update();
}

// Returns a menu without a parent, so the caller owns it; the Keep button has it delete itself on
// close. Because the menu can outlive the display, its actions hold a QPointer and do nothing once
// the display is gone.
QMenu* MavilDisplay::keepMenu() {
    auto* menu = new QMenu();
    menu->setPalette(MavilLook::palette());
    QPointer<MavilDisplay> self(this);
    const auto& names = editor_.state().cornerNames;
    for (int k = 0; k < 4; ++k) {
        // With fewer than four corner names the remaining entries still appear, just without a
        // name.
        const QString name = k < int(names.size()) ? QString::fromStdString(names[std::size_t(k)]) : QString();
        ActionMenuItem(*menu, displayText("Keep as ") + name, {}, {}, [self, k] {
            if (self) self->keep(k);
        });
    }
    return menu;
}

// Safe to call in any view, since each part is skipped when its widget is null. It runs on both
// refreshed signals, after a view change and after a selection change.
void MavilDisplay::sync() {
    hint_->setText(hint());
    if (graph_ != nullptr) graph_->setPatch(patch());
    if (envelope_ != nullptr) envelope_->setShape(envelope());
    if (pad_ != nullptr) {
        pad_->setPosition(editor_.state().explore);
        pad_->setNames(editor_.state().cornerNames);
    }
    if (keep_ != nullptr) {
        // Rebuilt on each sync because the entries contain the corner names, which can change.
        // They offer the same four actions as keepMenu, so the two loops should be changed
        // together.
        std::vector<MenuAccessibilityItem> items;
        QPointer<MavilDisplay> self(this);
        const auto& names = editor_.state().cornerNames;
        for (int k = 0; k < 4; ++k) {
            const QString name = k < int(names.size()) ? QString::fromStdString(names[std::size_t(k)]) : QString();
            items.push_back({displayText("Keep as ") + name, [self, k] {
                                 if (self) self->keep(k);
                             }});
        }
        menuAccessibility(*keep_, displayText("Keep as a corner"), std::nullopt,
                          displayText("Keeps the sound as it is now as one of Explore's four corners"), std::move(items));
    }
}

void MavilDisplay::resizeEvent(QResizeEvent*) { placeColumn(); }

// Runs on resize, on zoom changes and after a view is built. Sizes are multiplied by the zoom z.
// Fonts are set before any sizeHint is read, because a label's hint depends on its font.
void MavilDisplay::placeColumn() {
    const double z = context_.zoom();
    const QRectF inner = QRectF(rect()).adjusted(14 * z, 8 * z, -10 * z, -10 * z);
    const double tabHeight = 22 * z;
    double x = inner.left();
    for (MavilTab* tab : tabs_) {
        const QSize hintSize = tab->sizeHint();
        tab->setGeometry(QRect(int(std::lround(x)), int(std::lround(inner.top())), hintSize.width(), int(std::lround(tabHeight))));
        x += hintSize.width() + 16 * z;
    }
    hint_->setFont(context_.font(*hint_, 10.5, QFont::Normal, true));
    // Takes off the gap added after the last tab, then leaves 8 pixels before the hint.
    const double hintLeft = x - 16 * z + 8;
    hint_->setGeometry(QRectF(hintLeft, inner.top(), std::max(0.0, inner.right() - hintLeft), tabHeight).toRect());
    if (body_ == nullptr) return;
    const QRectF bodyRect(inner.left(), inner.top() + tabHeight + 6 * z, inner.width(),
                          std::max(0.0, inner.height() - tabHeight - 6 * z));
    body_->setGeometry(bodyRect.toRect());
    // The graph stands for the whole Vardel body: showView creates it together with the column,
    // its labels, both buttons and the pad, so none of those are tested below.
    if (graph_ == nullptr) return;
    // The explore column: `pad` × z wide, its pad square in what the header leaves.
    const double pad = editor_.layout().pad;
    // Keeps one pixel between graph and column for the line paintEvent draws. At zoom 1 with a pad
    // of 300 and a body 700 wide, the column takes 300, the graph 399, and the column starts at
    // 400.
    const double columnWidth = std::min(pad * z, std::max(0.0, double(body_->width()) - 1));
    const double graphWidth = std::max(0.0, body_->width() - columnWidth - 1);
    graph_->setGeometry(QRectF(0, 0, graphWidth, body_->height()).toRect());
    column_->setGeometry(QRectF(graphWidth + 1, 0, columnWidth, body_->height()).toRect());
    // Found by the object name given in showView; the two strings must stay equal, as the result
    // is used without a null test.
    auto* title = column_->findChild<QLabel*>(QStringLiteral("exploreTitle"));
    title->setFont(context_.font(*title, 11.5, QFont::Normal, false));
    morph_->setFont(context_.font(*morph_, 10.5, QFont::Normal, true));
    morph_->setVisible(pad >= 300);
    const double m = 10 * z;
    const double rowHeight = 22 * z;
    double hx = m;
    title->setGeometry(QRectF(hx, m, title->sizeHint().width(), rowHeight).toRect());
    hx += title->sizeHint().width() + 6 * z;
    if (morph_->isVisible()) morph_->setGeometry(QRectF(hx, m, morph_->sizeHint().width(), rowHeight).toRect());
    const QSize keepSize = keep_->sizeHint(), rollSize = roll_->sizeHint();
    // The buttons are placed from the right edge inwards. In a column of 300 at zoom 1, a Keep
    // button 50 wide starts at 240 and the 30-wide dice at 204.
    const double keepX = columnWidth - m - keepSize.width();
    keep_->setGeometry(QRectF(keepX, m, keepSize.width(), keepSize.height()).toRect());
    roll_->setGeometry(QRectF(keepX - 6 * z - rollSize.width(), m, rollSize.width(), rollSize.height()).toRect());
    const double top = m + rowHeight + 8 * z;
    // The largest square that fits under the header. At zoom 1 a column 300 wide and 400 high has
    // top at 40, so the side is min(280, 350) = 280.
    const double side = std::max(0.0, std::min(columnWidth - 2 * m, body_->height() - top - m));
    pad_->setGeometry(QRectF(m, top, side, side).toRect());
}

void MavilDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), MavilLook::ground());
    if (body_ == nullptr) return;
    // Grown by half a pixel because child widgets paint over their parent: the outline has to run
    // around the body, not beneath it.
    const QRectF frame = QRectF(body_->geometry()).adjusted(-0.5, -0.5, 0.5, 0.5);
    painter.setPen(QPen(MavilLook::faintLine(), 1));
    painter.drawRect(frame);
    if (column_ != nullptr)
        painter.fillRect(QRectF(body_->x() + column_->x() - 1, body_->y(), 1, body_->height()), MavilLook::faintLine());
}

// ---------------------------------------------------------------- what the callbacks do

void MavilDisplay::selectOperator(int k) {
    const int s = std::clamp(k, 0, 5);
    // Choosing the current operator again ends here, so selectedChanged is emitted only for a real
    // change.
    if (editor_.selected == s) return;
    // Through the editor's selection, so the operator pages and the inspector follow too.
    editor_.selection().set(s);
    sync();
    emit selectedChanged(s);
}

void MavilDisplay::toggle(int k) {
    const std::string key = Mavil2Editor::op(k, "on");
    write({{key, mavil::switchOn(value(key)) ? 0.0 : 1.0}});
}

// Connecting never alters an amount that is already set; only a zero is raised, to 100 for the
// output or 50 between operators. Joining source 2 to target 4 writes 50 to pm(4, 2) and switches
// operator 2 on.
void MavilDisplay::connectNodes(int source, int target) {
    if (target == int(mavil::outputIndex)) {
        const std::string key = Mavil2Editor::op(source, "out");
        if (value(key) == 0) write({{key, 100}});
        return;
    }
    const std::string key = Mavil2Editor::pm(target, source);
    if (value(key) == 0) write({{key, 50}, {Mavil2Editor::op(source, "on"), 1}});
}

// The row changes meaning with the column: for the output column it is the operator that is heard,
// otherwise it is the modulated operator. An amount of 0, which onCut sends, removes the
// connection.
void MavilDisplay::setAmount(int row, int column, double amount) {
    const std::string key = column == int(mavil::outputIndex) ? Mavil2Editor::op(row, "out") : Mavil2Editor::pm(row, column);
    write({{key, amount * 100}});
}

// For changes sent as text instead of parameter values. The message goes first, so that the commit
// takes in its effect, and the optional refresh comes last.
void MavilDisplay::soundCommand(const std::string& text, bool refresh) {
    // The reply is not read: an error is followed by the same commit.
    (void)editor_.message(text);
    editor_.session().devices().commitPluginState(editor_.processorID());
    if (refresh) editor_.refresh();
}

void MavilDisplay::moveNode(int k, QPointF at) {
    soundCommand("layout " + std::to_string(std::clamp(k, 0, 5)) + " " + mavil::coordinate(at.x()) + " " +
                     mavil::coordinate(at.y()),
                 true);
}

void MavilDisplay::explore(QPointF at, bool ended) {
    const std::string text = "explore " + mavil::coordinate(at.x()) + " " + mavil::coordinate(at.y());
    // While the drag runs, only the message is sent, so the sound follows the pointer without a
    // commit for each move. The final position goes through soundCommand, giving one commit for
    // the whole drag.
    if (!ended) {
        (void)editor_.message(text);
        return;
    }
    soundCommand(text, true);
}

void MavilDisplay::roll() { soundCommand("explore.roll", true); }

// The commit's new history step refreshes the editor.
void MavilDisplay::keep(int corner) { soundCommand("explore.keep " + std::to_string(corner), false); }

} // namespace quorl::studio
