/*
 * Shows a popup of swatches, a custom colour well and two buttons, and writes each choice straight
 * to the session for all its track ids. Clicks do not touch the rings: refresh works them out from
 * the session's colour, and it runs on the session's and the theme's change signals and on each
 * showing. The custom colour takes a separate path through a non-modal dialog that can outlive the
 * popup, so its handler holds its own copy of the ids and guarded pointers.
 */
#include "studio/ui/controls/color/TrackColorPicker.h"

#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/buttons/ChipButtonStyle.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace quorl::studio {
namespace {

QString localText(std::string_view english) { return QString::fromStdString(localized(english)); }

// One swatch: a 20-point disc of its colour, ringed in `silver` while it is the current one.
class SwatchButton final : public QAbstractButton {
public:
    SwatchButton(QColor color, QWidget* parent) : QAbstractButton(parent), color_(color) {
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
        // A swatch has no text, so its colour in the form #RRGGBB serves as its spoken name.
        setAccessibleName(color.name(QColor::HexRgb).toUpper());
    }
    bool ringed = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The disc is centred in the 22-point button with one point free on each side.
        const QRectF disc(QPointF(width() / 2.0 - 10, height() / 2.0 - 10), QSizeF(20, 20));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(disc);
        if (ringed) {
            painter.setPen(QPen(paletteColor(ThemeStore::shared().palette().silver), 2));
            painter.setBrush(Qt::NoBrush);
            // Pulled in by one point, half the pen's width, so the ring covers the outermost two
            // points of the disc and does not spill over its edge.
            painter.drawEllipse(disc.adjusted(1, 1, -1, -1));
        }
    }

private:
    QColor color_;
};

// "Custom": a small well of the custom colour beside its title.
class ColorWell final : public QAbstractButton {
public:
    ColorWell(const QColor& color, QWidget* parent) : QAbstractButton(parent), color_(&color) {
        setText(localText("Custom"));
        setFont(controlFont(11.5));
        setCursor(Qt::PointingHandCursor);
    }
    // The 28 points of the well and the 6 of the gap add up to the 34 at which paintEvent starts
    // the text; change them together.
    QSize sizeHint() const override { return {28 + 6 + fontMetrics().horizontalAdvance(text()), 22}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette& p = ThemeStore::shared().palette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF well(0.5, 3.5, 27, 15);
        painter.setPen(QPen(toQColor(Theme::hairlineStrong()), 0.5));
        painter.setBrush(paletteColor(p.raisedHigh));
        painter.drawRoundedRect(well, 4, 4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(*color_);
        painter.drawRoundedRect(well.adjusted(3, 3, -3, -3), 2, 2);
        painter.setPen(paletteColor(p.silver));
        painter.drawText(QRect(34, 0, width() - 34, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    // Points at the picker's `custom` field, so the well shows its present value at the next
    // paint. Whoever changes that colour must also call update() on the well.
    const QColor* color_;
};

// Leaves out any alpha of the source, so the well and the dialog start from a solid colour.
QColor opaque(const RGBColor& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue)); }

} // namespace

TrackColorPicker::TrackColorPicker(Session& s, std::vector<std::string> ids, QWidget* parent, QWidget* dialogParent)
    : QFrame(parent, Qt::Popup), session(s), trackIDs(std::move(ids)), dialogParent_(dialogParent) {
    // A starting value only; showEvent replaces it with the track's colour.
    custom = paletteColor(ThemeStore::shared().palette().accent);
    setFixedWidth(fixedWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    title_ = new QLabel(title(), this);
    title_->setFont(controlFont(12, QFont::DemiBold));
    column->addWidget(title_, 0, Qt::AlignLeft);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    for (std::size_t i = 0; i < swatches.size(); ++i) {
        auto* swatch = new SwatchButton(paletteColor(swatches[i]), this);
        const RGBColor color = colorOf(swatches[i]);
        // The ids are read at the time of the click, while the swatch's colour is fixed in the
        // handler.
        connect(swatch, &QAbstractButton::clicked, this, [this, color] { session.setTrackColor(trackIDs, color); });
        // Eight to a row: index 10 lands in row 1, column 2, both counted from 0.
        grid->addWidget(swatch, int(i / 8), int(i % 8));
        swatchButtons_.push_back(swatch);
    }
    column->addLayout(grid);
    column->setAlignment(grid, Qt::AlignHCenter);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(6);
    custom_ = new ColorWell(custom, this);
    connect(custom_, &QAbstractButton::clicked, this, &TrackColorPicker::openDialog);
    actions->addWidget(custom_, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    auto* random = new QPushButton(localText("Random"), this);
    ChipButtonStyle::apply(random, false);
    Explained::attach(random, explained(randomExplanation()));
    connect(random, &QAbstractButton::clicked, this, [this] { session.randomizeTrackColors(trackIDs); });
    random_ = random;
    auto* automatic = new QPushButton(localText("Automatic"), this);
    ChipButtonStyle::apply(automatic, false);
    Explained::attach(automatic, explained(localText("Use the default colour for this track")));
    // Passing no colour is what asks for the automatic one.
    connect(automatic, &QAbstractButton::clicked, this, [this] { session.setTrackColor(trackIDs, std::nullopt); });
    automatic_ = automatic;
    actions->addWidget(random_, 0, Qt::AlignVCenter);
    actions->addWidget(automatic_, 0, Qt::AlignVCenter);
    column->addLayout(actions);

    connect(&session, &Session::trackColorsChanged, this, &TrackColorPicker::refresh);
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, &TrackColorPicker::refresh);
    // Comes last because it walks the swatch buttons made above and gives the popup its first
    // colours.
    refresh();
}

// Adds up the differences of the three components and ignores alpha. The tolerance absorbs
// rounding to 8 bits: differences of 5/255 in total (0.0196) still match, 6/255 (0.0235) do not.
bool TrackColorPicker::isCurrent(std::uint32_t swatch, const RGBColor& color) noexcept {
    const RGBColor s = colorOf(swatch);
    const double distance =
        std::abs(s.red - color.red) + std::abs(s.green - color.green) + std::abs(s.blue - color.blue);
    return distance < 0.02; // false for a colour without finite components
}

// An empty list is worded like a single track. The count is put in after the lookup, so a
// translation may place the marker where it likes; three ids give "Colour for 3 tracks" in
// English.
QString TrackColorPicker::title() const {
    if (trackIDs.size() < 2) return localText("Track colour");
    return localText("Colour for %lld tracks").replace(QStringLiteral("%lld"), QString::number(trackIDs.size()));
}

QString TrackColorPicker::randomExplanation() const {
    return trackIDs.size() < 2 ? localText("A random colour") : localText("A different colour for each track");
}

// The first track speaks for the whole selection, even if the others have different colours. With
// no ids the session is asked about an empty id.
RGBColor TrackColorPicker::shownColor() const {
    return session.trackColor(trackIDs.empty() ? std::string() : trackIDs.front());
}

// The first match in swatch order wins, so at most one swatch is ringed; -1 means the colour is
// not among them.
int TrackColorPicker::currentSwatch() const {
    const RGBColor shown = shownColor();
    for (std::size_t i = 0; i < swatches.size(); ++i)
        if (isCurrent(swatches[i], shown)) return int(i);
    return -1;
}

QAbstractButton* TrackColorPicker::swatchButton(int index) const {
    return index >= 0 && index < int(swatchButtons_.size()) ? swatchButtons_[std::size_t(index)] : nullptr;
}

QColorDialog* TrackColorPicker::colorDialog() const { return dialog_; }

void TrackColorPicker::refresh() {
    const int current = currentSwatch();
    for (std::size_t i = 0; i < swatchButtons_.size(); ++i) {
        // The cast holds because the constructor puts nothing but SwatchButton objects in this
        // list.
        auto* swatch = static_cast<SwatchButton*>(swatchButtons_[i]);
        swatch->ringed = int(i) == current;
        swatch->update();
    }
    // The background and title colours live in the widget's palette, unlike those read at paint
    // time, so they must be set again after a theme change.
    QPalette colors = palette();
    colors.setColor(QPalette::Window, paletteColor(ThemeStore::shared().palette().surface));
    colors.setColor(QPalette::WindowText, paletteColor(ThemeStore::shared().palette().silver));
    setPalette(colors);
    setAutoFillBackground(true);
    update();
}

void TrackColorPicker::showEvent(QShowEvent* event) {
    // Taken again at each showing, so the well and a dialog opened from it start at the track's
    // present colour and not at an earlier custom one.
    custom = opaque(shownColor());
    refresh();
    QFrame::showEvent(event);
}

void TrackColorPicker::openDialog() {
    // Prefers the given dialog parent, then the window of the popup's own parent, else none. The
    // popup itself is not used, as its children are deleted with it.
    QWidget* owner = dialogParent_ ? dialogParent_.data() : (parentWidget() ? parentWidget()->window() : nullptr);
    auto* dialog = new QColorDialog(custom, owner);
    dialog->setOptions(QColorDialog::DontUseNativeDialog); // no alpha channel
    dialog->setModal(false);
    // The dialog deletes itself when closed, so nothing here has to free it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The ids of this opening: the popup may close (and go) while the dialog stays.
    const std::vector<std::string> ids = trackIDs;
    QPointer<Session> target(&session);
    QPointer<TrackColorPicker> self(this);
    // The dialog is the connection's context, so the handler works for as long as the dialog
    // exists, even after the popup has gone. It runs on each change of the current colour, so the
    // tracks follow while the user is still choosing.
    connect(dialog, &QColorDialog::currentColorChanged, dialog, [ids, target, self](const QColor& chosen) {
        const QColor rgb = chosen.toRgb();
        // The well is updated only while the popup exists; the session is written to either way,
        // provided it is still there.
        if (self) {
            self->custom = rgb;
            self->custom_->update();
        }
        if (target) target->setTrackColor(ids, RGBColor{rgb.redF(), rgb.greenF(), rgb.blueF(), 1.0});
    });
    dialog_ = dialog;
    dialog->show();
}

} // namespace quorl::studio
