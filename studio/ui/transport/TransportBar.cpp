/*
 * Builds and paints the window's title identity, the transport bar around it, and the strip that
 * carries the identity when the bar is at the bottom. The session is the one source of state:
 * clicks change the session, and its signals lead back to the follow methods, which read it
 * afresh. TransportIdentity paints its text itself but keeps child widgets for the mark, the title
 * area and the dot, so both are placed from the same measurements. The bar's sections are arranged
 * by TitleBarLayout, whose left margin moves with full screen.
 */
#include "studio/ui/transport/TransportBar.h"
#include "studio/ui/controls/text/BoundedText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>

#include <cmath>

#include "studio/model/session/Session.h"
#include "studio/ui/support/Brand.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/transport/BrandMark.h"
#include "studio/ui/transport/GridMenu.h"
#include "studio/ui/transport/TitleBarLayout.h"
#include "studio/ui/transport/TransportControls.h"

namespace quorl::studio {
namespace {

constexpr int identityGap = 9, titleDotGap = 5;

QFont titleFont() { return controlFont(12.5, QFont::DemiBold); }
QFont subtitleFont() { return controlFont(10, QFont::Normal); }

// The callers set WA_OpaquePaintEvent, so Qt clears nothing beforehand and the fill must cover the
// whole widget. The line is centred half a unit in so that a pen of width 1 covers one row: for a
// height of 52, y is 51.5 and the line fills the last row.
void paintGround(QWidget& bar, bool lineAtTop) {
    const auto& c = themeColorsFor(bar);
    QPainter painter(&bar);
    painter.fillRect(bar.rect(), c.surface);
    const double y = lineAtTop ? 0.5 : bar.height() - 0.5;
    painter.setPen(QPen(c.hairlineStrong, 1));
    painter.drawLine(QPointF(0, y), QPointF(bar.width(), y));
}

// A small filled circle.
class Dot final : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(5, 5); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(themeColorsFor(*this).muted);
        painter.drawEllipse(QRectF(rect()));
    }
};

} // namespace

// ------------------------------------------------------------------------------ identity

TransportIdentity::TransportIdentity(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
    mark_ = new BrandMark(this);
    // The title's own area, so its explanation covers the name alone.
    titleArea_ = new QWidget(this);
    titleArea_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    dot_ = new Dot(this);
    dot_->setObjectName(QStringLiteral("unsavedDot"));
    Explained::attach(dot_, explained(QStringLiteral("Unsaved changes")));
    titleExplained_ = Explained::attach(titleArea_, explained(titleExplanation()));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The title, dot and subtitle depend on different parts of the session, so any of these
    // signals refreshes all of them. The list needs signals of one and the same signature, because
    // its element type is deduced.
    for (auto signal : {&Session::documentURLChanged, &Session::historyChanged, &Session::historyHeadChanged,
                        &Session::stateChanged, &Session::isSavingChanged, &Session::checkpointsChanged,
                        &Session::recoveredNameChanged, &Session::savedChanged})
        connect(&session, signal, this, &TransportIdentity::follow);
    // Needs dot_ and titleExplained_ to exist already, as follow() uses both.
    follow();
}

QString TransportIdentity::title() const { return boundedText(session_.displayName()); }

QString TransportIdentity::titleExplanation() const {
    const auto& url = session_.documentURL();
    return boundedText(url ? *url : session_.displayName());
}

// The head need not be the newest entry in the history, so the label is looked up by id, searching
// from the back. With nothing to undo, the product name stands in.
QString TransportIdentity::subtitle() const {
    if (!session_.canUndo()) return QString::fromStdString(Brand::name());
    QString last = QStringLiteral("Last: ");
    const auto& history = session_.history();
    for (auto entry = history.rbegin(); entry != history.rend(); ++entry)
        if (entry->id == session_.historyHead()) return last + boundedText(entry->label);
    return last;
}

bool TransportIdentity::showsDot() const { return session_.isDirty(); }

QSize TransportIdentity::sizeHint() const {
    const QFontMetrics title(titleFont()), sub(subtitleFont());
    // Room for the dot is counted even while it is hidden, so the ideal width doesn't jump when
    // the document gains its first unsaved change. A title 100 wide asks for 110, and with the
    // mark and its gap the hint is at least 137.
    const int text = std::max(title.horizontalAdvance(this->title()) + titleDotGap + 5, sub.horizontalAdvance(subtitle()));
    return {18 + identityGap + text, std::max(18, title.height() + 1 + sub.height())};
}

// Only the mark is guaranteed room. This low minimum lets a layout squeeze the identity until its
// text is elided away, instead of keeping the window wide.
QSize TransportIdentity::minimumSizeHint() const { return {18, 18}; }

void TransportIdentity::follow() {
    titleExplained_->setEntry(explained(titleExplanation()));
    dot_->setVisible(showsDot());
    // A new title can change the parts' positions without changing the widget's size, in which
    // case no resize event comes, so they are placed here as well. updateGeometry() then tells the
    // parent layout that the size hint may have changed.
    placeParts();
    updateGeometry();
    update();
}

// The single source of positions for both placeParts() and paintEvent(), so the title area and the
// dot stay lined up with the painted text.
TransportIdentity::Lines TransportIdentity::lines() const {
    const QFontMetrics titleMetrics(titleFont()), subMetrics(subtitleFont());
    Lines l;
    l.titleHeight = titleMetrics.height();
    l.subtitleHeight = subMetrics.height();
    l.top = (height() - (l.titleHeight + 1 + l.subtitleHeight)) / 2;
    l.x = 18 + identityGap;
    l.room = std::max(0, width() - l.x);
    const int dotRoom = showsDot() ? titleDotGap + 5 : 0;
    // The dot's room is taken off before eliding, so the dot still fits behind a shortened title.
    // At width 227 the room is 200 and a title with a dot gets 190; if it fills that, the dot sits
    // at 222 and ends at 227, the widget's edge. The middle is elided so that both the start and
    // the end of the name stay readable.
    l.title = titleMetrics.elidedText(boundedText(title()), Qt::ElideMiddle, std::max(0, l.room - dotRoom));
    l.titleWidth = titleMetrics.horizontalAdvance(l.title);
    l.subtitle = subMetrics.elidedText(subtitle(), Qt::ElideRight, l.room);
    return l;
}

void TransportIdentity::placeParts() {
    const Lines l = lines();
    mark_->move(0, (height() - 18) / 2);
    titleArea_->setGeometry(l.x, l.top, l.titleWidth, l.titleHeight);
    dot_->move(l.x + l.titleWidth + titleDotGap, l.top + (l.titleHeight - 5) / 2);
}

void TransportIdentity::resizeEvent(QResizeEvent*) { placeParts(); }

void TransportIdentity::paintEvent(QPaintEvent*) {
    const auto& c = themeColorsFor(*this);
    const Lines l = lines();
    QPainter painter(this);
    painter.setFont(titleFont());
    painter.setPen(c.silver);
    // drawText clips to its rectangle, so the extra pixel gives the last glyph some slack beyond
    // the measured advance.
    painter.drawText(QRect(l.x, l.top, l.titleWidth + 1, l.titleHeight), Qt::AlignLeft | Qt::AlignVCenter, l.title);
    painter.setFont(subtitleFont());
    painter.setPen(c.dim);
    painter.drawText(QRect(l.x, l.top + l.titleHeight + 1, l.room, l.subtitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     l.subtitle);
}

// ------------------------------------------------------------------------------ the bar

TransportBar::TransportBar(Session& session, bool bottom, QWidget* parent)
    : QWidget(parent), atBottom(bottom), session_(session) {
    setObjectName(QStringLiteral("transport"));
    setFixedHeight(52);
    setAttribute(Qt::WA_OpaquePaintEvent);
    layout_ = new TitleBarLayout(16, this);
    controls_ = new TransportControls(session);
    QWidget* trailing = makeTrailing();
    // TitleBarLayout places nothing unless it holds three items, so the bottom bar fills the
    // centre section with a widget of no size and lets the controls lead. Its padding is fixed at
    // 12, which is why only the top bar listens for full-screen changes.
    if (atBottom) {
        auto* empty = new QWidget;
        empty->setFixedSize(0, 0);
        layout_->addWidget(controls_);
        layout_->addWidget(empty);
        leadingPadding_ = 12;
    } else {
        identity_ = new TransportIdentity(session);
        layout_->addWidget(identity_);
        layout_->addWidget(controls_);
        leadingPadding_ = session.isFullScreen() ? 14 : 92;
        connect(&session, &Session::isFullScreenChanged, this, &TransportBar::followFullScreen);
    }
    layout_->addWidget(trailing);
    layout_->setContentsMargins(int(std::lround(leadingPadding_)), 0, 12, 0);
    for (auto signal : {&Session::showsLibraryChanged, &Session::showsInspectorChanged, &Session::lowerPanelChanged})
        connect(&session, signal, this, &TransportBar::followSwitches);
}

QWidget* TransportBar::makeTrailing() {
    auto* group = new QWidget;
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    grid_ = new GridMenu(session_);
    row->addWidget(grid_, 0, Qt::AlignVCenter);
    row->addSpacing(6);
    // The lambdas below outlive this function. Capturing s by reference is sound because s is
    // itself a reference to the session, whereas zoom and toggle are locals and have to be
    // captured by copy.
    Session& s = session_;
    // The second argument is the middle of the lanes. The two factors used below are reciprocals,
    // 2/3 and 1.5, so their product is 1.
    const auto zoom = [&s](double factor) {
        auto& viewport = s.arrangementViewport();
        viewport.zoom(factor, viewport.laneWidth() / 2);
    };
    // The session holds one optional lower panel, so mixer and editor replace each other: pressing
    // Mixer while the editor shows switches to the mixer, and pressing it again closes the panel.
    const auto toggle = [&s](LowerPanel panel) {
        s.setLowerPanel(s.lowerPanel() == panel ? std::nullopt : std::optional(panel));
    };
    // Appends to switches_ in the order of the calls, and followSwitches() addresses the buttons
    // by that index. A button added, removed or moved here needs the indices and the count there
    // changed too.
    const auto add = [&](const char* symbol, const QString& help, std::function<void()> action) {
        auto* button = new ToolButton(QString::fromLatin1(symbol), help, false, 28, std::move(action));
        row->addWidget(button, 0, Qt::AlignVCenter);
        switches_.push_back(button);
    };
    add("minus.magnifyingglass", QStringLiteral("Zoom out (Ctrl+\u2212)"), [zoom] { zoom(2.0 / 3.0); });
    add("plus.magnifyingglass", QStringLiteral("Zoom in (Ctrl+=)"), [zoom] { zoom(1.5); });
    row->addSpacing(4);
    auto* divider = new Hairline(true, false);
    divider->setFixedSize(1, 18);
    row->addWidget(divider, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    add("sidebar.leading", QStringLiteral("Library (Y)"), [&s] { s.setShowsLibrary(!s.showsLibrary()); });
    add("slider.vertical.3", QStringLiteral("Mixer (X)"), [toggle] { toggle(LowerPanel::mixer); });
    add("pianokeys", QStringLiteral("Editor (E)"), [toggle] { toggle(LowerPanel::editor); });
    add("sidebar.trailing", QStringLiteral("Inspector (I)"), [&s] { s.setShowsInspector(!s.showsInspector()); });
    add("command", QStringLiteral("Command palette (Ctrl+K)"), [&s] { s.setShowsCommandPalette(true); });
    // The buttons are all made unlit, so their first state is set here, once the full set exists.
    followSwitches();
    return group;
}

void TransportBar::followSwitches() {
    // Works only on the complete set of seven. Indices 0, 1 and 6, the zoom buttons and the
    // command palette, are plain actions and are never lit.
    if (switches_.size() != 7) return;
    switches_[2]->setActive(session_.showsLibrary());
    switches_[3]->setActive(session_.lowerPanel() == LowerPanel::mixer);
    switches_[4]->setActive(session_.lowerPanel() == LowerPanel::editor);
    switches_[5]->setActive(session_.showsInspector());
}

// Also the write side of the animated property, so each animation step passes through here and
// lays the bar out again. The fraction is kept in leadingPadding_ and only the margin is rounded.
// The layout centres within its margins, so with 92 on the left and 12 on the right the middle
// lies 40 to the right of the bar's own.
void TransportBar::setLeadingPadding(double points) {
    leadingPadding_ = points;
    layout_->setContentsMargins(int(std::lround(points)), 0, 12, 0);
}

void TransportBar::followFullScreen() {
    const double target = session_.isFullScreen() ? 14 : 92;
    // An invisible bar has no motion to show, so it takes the target at once, just as when
    // animation is turned off.
    if (!animates || !isVisible()) {
        setLeadingPadding(target);
        return;
    }
    auto* animation = new QPropertyAnimation(this, "leadingPadding", this);
    animation->setDuration(200);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // Starts from the padding as it stands, not from the opposite end value, so a change that
    // arrives halfway through an earlier animation continues without a jump.
    animation->setStartValue(leadingPadding_);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The line goes on the edge that faces the window's content: the top edge of a bottom bar, the
// bottom edge of a top bar.
void TransportBar::paintEvent(QPaintEvent*) { paintGround(*this, atBottom); }

// ------------------------------------------------------------------------------ title strip

TitleStrip::TitleStrip(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("title"));
    setFixedHeight(40);
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* row = new QHBoxLayout(this);
    row->setSpacing(0);
    // Serves both for the first layout and as the slot for full-screen changes. It uses the same
    // insets as the top bar, 14 or 92, but switches between them without animation.
    const auto margins = [this, row] { row->setContentsMargins(session_.isFullScreen() ? 14 : 92, 0, 12, 0); };
    margins();
    identity_ = new TransportIdentity(session);
    row->addWidget(identity_, 1);
    connect(&session, &Session::isFullScreenChanged, this, margins);
}

void TitleStrip::paintEvent(QPaintEvent*) { paintGround(*this, false); }

} // namespace quorl::studio
