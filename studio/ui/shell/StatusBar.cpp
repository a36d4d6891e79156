/*
 * Arranges the bottom strip: a status group at the left, an optional badge at the right and the
 * hint strip in what remains. Session and transport signals lead to refresh(), which fills in
 * texts, colours and help and ends in place(); resizes, load changes and API changes go straight
 * to place(). There the widest status detail that suits the room is chosen from the widths
 * statusWidth() predicts, and the geometry is set by hand. Both methods must count the same items
 * with the same widths, or the group will overrun the room it was chosen for.
 */
#include "studio/ui/shell/StatusBar.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <cmath>

#include "studio/model/session/Session.h"
#include "studio/model/api/APIServer.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/shell/ConnectionsButton.h"
#include "studio/ui/shell/DSPReadout.h"
#include "studio/ui/theme/WindowPaint.h"

namespace quorl::studio {

namespace {

constexpr int spacing = 10, padding = 12;

// A 6-point dot in a colour that can change.
class Dot final : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(6, 6); }
    // A plain field, so whoever sets it must also call update(); refresh() does.
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(0, 0, 6, 6));
    }
};

QWidget* separator(QWidget* parent) {
    auto* line = new Hairline(true, false, parent);
    line->setFixedHeight(12);
    return line;
}

// Takes the text as an argument so that the wording of another detail level can be measured
// without putting it in the label. Rounded up, 41.2 to 42, so the last letter isn't cut.
double textWidth(const QLabel* label, const QString& text) {
    return std::ceil(QFontMetricsF(label->font()).horizontalAdvance(text));
}

} // namespace

StatusBar::StatusBar(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("statusBar"));
    setFixedHeight(24);
    // Qt doesn't clear the background of such a widget, so paintEvent() has to cover the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(controlFont(10.5));
    const ThemeColors& c = ThemeColors::current();

    audio_ = new QWidget(this);
    auto* audioRow = new QHBoxLayout(audio_);
    audioRow->setContentsMargins(0, 0, 0, 0);
    audioRow->setSpacing(6);
    audioDot_ = new Dot(audio_);
    audioText_ = WindowPaint::plainLabel(QString(), 10.5, QFont::Normal, c.dim, audio_);
    audioRow->addWidget(audioDot_);
    audioRow->addWidget(audioText_);

    dspSeparator_ = separator(this);
    dsp_ = new DSPReadout(session, session.transportClock(), this);

    inputSeparator_ = separator(this);
    input_ = new QWidget(this);
    auto* inputRow = new QHBoxLayout(input_);
    inputRow->setContentsMargins(0, 0, 0, 0);
    inputRow->setSpacing(4);
    mic_ = new QLabel(input_);
    inputName_ = WindowPaint::plainLabel(QString(), 10.5, QFont::Normal, c.dim, input_);
    inputRow->addWidget(mic_);
    inputRow->addWidget(inputName_);

    selectionSeparator_ = separator(this);
    selection_ = WindowPaint::plainLabel(QString(), 10.5, QFont::Normal, c.dim, this);
    selection_->setObjectName(QStringLiteral("selectionSummary"));
    Explained::attach(selection_, explained(QStringLiteral("What's selected (or the active track)")));

    strip_ = new InfoStripView({}, this);
    attachBadge();

    // These signals all carry something that refresh() reads, and it reads everything again
    // whichever one fired.
    for (auto signal : {&Session::inputNameChanged, &Session::focusChanged, &Session::draggingNotesChanged,
                        &Session::selectionChanged, &Session::stateChanged})
        connect(&session, signal, this, &StatusBar::refresh);
    for (auto signal : {&Transport::audioAvailableChanged, &Transport::isRecordingChanged})
        connect(&session.transport(), signal, this, &StatusBar::refresh);
    connect(&session.transportClock(), &TransportClock::dspChanged, this, [this] {
        // The readout's width follows its texts; the level may have to change with it.
        place();
    });
    // Comes last because refresh() and place() use the child widgets without checking them, apart
    // from the badge.
    refresh();
}

// Without an API server both badge pointers stay null, and place() leaves out the badge, its
// separator and their gaps. Server changes can alter the badge's width but none of the texts, so
// they go to place() alone.
void StatusBar::attachBadge() {
    if (session_.api == nullptr) return;
    badgeSeparator_ = separator(this);
    badge_ = new ConnectionsButton(*session_.api, this);
    connect(session_.api, &APIServer::clientsChanged, this, &StatusBar::place);
    connect(session_.api, &APIServer::isRunningChanged, this, &StatusBar::place);
}

std::vector<Hint> StatusBar::hints() const { return statusHints(session_.focus(), session_.draggingNotes()); }

QString StatusBar::selectionSummary() const {
    // The namespace is spelled out because this method has the same name and would hide the free
    // function.
    return QString::fromStdString(studio::selectionSummary(session_.focus(), session_.selection(),
                                                           session_.primaryTrack(), session_.state().tracks.notes().size()));
}

// The cast holds because the constructor puts a Dot there. The header sees a plain QWidget, as Dot
// is local to this source file.
QColor StatusBar::audioDotColor() const { return static_cast<Dot*>(audioDot_)->color; }

QColor StatusBar::micColor() const {
    const ThemeColors& c = ThemeColors::current();
    return session_.transport().isRecording() ? c.clip : c.dim;
}

void StatusBar::refresh() {
    const ThemeColors& c = ThemeColors::current();
    const bool available = session_.transport().audioAvailable();
    static_cast<Dot*>(audioDot_)->color = available ? c.meterGreen : c.muteAmber;
    audioDot_->update();
    // The first refresh attaches the help; later ones find it among the children and swap its
    // entry, so repeated refreshes don't pile up more of them. The input below is handled alike.
    if (auto* e = audio_->findChild<Explained*>()) e->setEntry(explained(QString::fromStdString(audioExplanation(available))));
    else Explained::attach(audio_, explained(QString::fromStdString(audioExplanation(available))));

    const auto& input = session_.inputName();
    // The colour is part of the rendered image, so the symbol is made again to follow the
    // recording state.
    mic_->setPixmap(SymbolImages::image(QStringLiteral("mic.fill"), 10.5, micColor(), devicePixelRatioF()));
    mic_->setObjectName(session_.transport().isRecording() ? QStringLiteral("mic.recording") : QStringLiteral("mic"));
    inputName_->setText(input ? QString::fromStdString(*input) : QString());
    const QString inputHelp = input ? QString::fromStdString(inputExplanation(*input, session_.transport().isRecording())) : QString();
    if (auto* e = input_->findChild<Explained*>()) e->setEntry(explained(inputHelp));
    else Explained::attach(input_, explained(inputHelp));

    selection_->setText(selectionSummary());
    std::vector<InfoStripView::Hint> shown;
    for (const Hint& h : hints())
        shown.push_back({QString::fromStdString(keyLabel(h.keys)), QString::fromStdString(h.action)});
    strip_->setHints(std::move(shown));
    // New texts mean new widths, so the detail level and the positions are settled again after
    // every refresh.
    place();
}

// Adds up the group as it would be at level d, from the session and the texts for that level, not
// from what the labels show now. This lets place() compare levels before it changes anything.
double StatusBar::statusWidth(Detail d) const {
    const bool available = session_.transport().audioAvailable();
    const bool hasInput = session_.inputName().has_value();
    std::vector<double> items;
    const QString audio = QString::fromStdString(audioText(available, d));
    // The dot alone is 6 wide; a text adds a gap of 6 and its own width, so 40 of text makes 52.
    items.push_back(6 + (audio.isEmpty() ? 0 : 6 + textWidth(audioText_, audio)));
    if (available) {
        items.push_back(1);
        items.push_back(dsp_->sizeHint().width());
    }
    if (hasInput && d != Detail::minimal) {
        items.push_back(1);
        // Between full and minimal, the input shrinks to its microphone symbol; the name and its
        // gap of 4 count at full detail only.
        double w = SymbolImages::side(10.5);
        if (d == Detail::full) w += 4 + textWidth(inputName_, QString::fromStdString(*session_.inputName()));
        items.push_back(w);
    }
    if (d != Detail::minimal) {
        items.push_back(1);
        items.push_back(textWidth(selection_, selectionSummary()));
    }
    double total = 0;
    for (double w : items) total += w;
    // One gap fewer than items. A bare dot, a separator and a readout 70 wide give 6 + 1 + 70 =
    // 77, plus two gaps of 10 makes 97. The audio item is always there, so the count can't drop
    // below one and the subtraction can't wrap round.
    return total + spacing * (items.size() - 1);
}

void StatusBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void StatusBar::place() {
    // Changing texts, visibility and geometry below may set off another call; it returns here, so
    // one pass finishes before the next can begin.
    if (placing_) return;
    placing_ = true;
    const bool available = session_.transport().audioAvailable();
    const bool hasInput = session_.inputName().has_value();
    // What the group may take: the bar less its padding, the badge and the gaps around the strip.
    double badgeWidth = 0;
    if (badge_ != nullptr) badgeWidth = spacing + 1 + spacing + badge_->sizeHint().width();
    // In a bar 1000 wide with a badge of 80, the badge part is 10 + 1 + 10 + 80 = 101, which
    // leaves 1000 - 24 - 101 - 10 = 865.
    const double room = width() - 2 * padding - badgeWidth - spacing;
    std::vector<double> widths;
    for (Detail d : allStatusDetails) widths.push_back(statusWidth(d));
    // The widths are in the order of allStatusDetails, one for each level.
    detail_ = chooseDetail(widths, room);

    // The text for the chosen level has to be set before the positions are worked out, since the
    // width is measured from the label further down.
    audioText_->setText(QString::fromStdString(audioText(available, detail_)));
    audioText_->setVisible(detail_ != Detail::minimal);
    dspSeparator_->setVisible(available);
    dsp_->setVisible(available);
    // The same condition as in statusWidth(), so the input is shown exactly when its width was
    // counted.
    const bool showsInput = hasInput && detail_ != Detail::minimal;
    inputSeparator_->setVisible(showsInput);
    input_->setVisible(showsInput);
    inputName_->setVisible(detail_ == Detail::full);
    selectionSeparator_->setVisible(detail_ != Detail::minimal);
    selection_->setVisible(detail_ != Detail::minimal);

    // Left to right by hand: the widths are known, and a layout would ask for them again.
    const int h = height();
    double x = padding;
    // Places one item at x, centred in height, and moves x on past it and one gap. x keeps its
    // fraction and is rounded only for the geometry, so rounding errors don't add up along the
    // row. In a height of 24, an item of 16 sits at 4 and a separator of 12 at 6.
    auto put = [&](QWidget* w, double width, double height) {
        w->setGeometry(static_cast<int>(std::lround(x)), static_cast<int>(std::lround((h - height) / 2)),
                       static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
        x += width + spacing;
    };
    const QString audio = audioText_->text();
    put(audio_, 6 + (detail_ == Detail::minimal ? 0 : 6 + textWidth(audioText_, audio)), 16);
    if (available) {
        put(dspSeparator_, 1, 12);
        put(dsp_, dsp_->sizeHint().width(), 16);
    }
    if (showsInput) {
        put(inputSeparator_, 1, 12);
        double w = SymbolImages::side(10.5);
        if (detail_ == Detail::full) w += 4 + textWidth(inputName_, inputName_->text());
        put(input_, w, 16);
    }
    if (detail_ != Detail::minimal) {
        put(selectionSeparator_, 1, 12);
        put(selection_, textWidth(selection_, selection_->text()), 16);
    }
    // From here the row is filled from the right edge inwards. At a width of 1000 this is 988; a
    // badge of 80 goes to 908, its separator to 897, and the hint strip has to end at 887.
    double right = width() - padding;
    if (badge_ != nullptr) {
        const double bw = badge_->sizeHint().width();
        badge_->setGeometry(static_cast<int>(std::lround(right - bw)), (h - 16) / 2, static_cast<int>(bw), 16);
        right -= bw + spacing;
        badgeSeparator_->setGeometry(static_cast<int>(std::lround(right - 1)), (h - 12) / 2, 1, 12);
        right -= 1 + spacing;
    }
    // x already includes the gap after the last status item. If even the chosen group leaves no
    // room, the difference is negative and the strip gets zero width.
    strip_->setGeometry(static_cast<int>(std::lround(x)), 0, std::max(0, static_cast<int>(right - x)), h);
    placing_ = false;
}

void StatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const ThemeColors& c = ThemeColors::current();
    painter.fillRect(rect(), c.surface);
    // Drawn after the fill, which would otherwise cover this line along the top edge.
    painter.fillRect(QRectF(0, 0, width(), 1), c.hairlineStrong);
}

} // namespace quorl::studio
