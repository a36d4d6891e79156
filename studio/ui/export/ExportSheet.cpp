/*
 * Lets the user set up an export, choose where it goes and watch it run. Each control writes its
 * choice into one settings object, and the refresh methods derive visible rows, captions and
 * titles from that object and the session, so neither keeps a second copy of the choices. Export
 * asks for a path, splits it into mixdown and stems destinations and hands everything to the
 * session, whose signals then drive the progress bar and swap the bottom row. The widgets must all
 * exist before a refresh runs, so construction builds first, refreshes next and connects the
 * session last. Showing or hiding rows changes the sheet's height, which it passes on to its
 * window.
 */
#include "studio/ui/export/ExportSheet.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <variant>

#include "studio/model/session/Session.h"
#include "studio/model/seams/Prompter.h"
#include "studio/model/text/Localized.h"
#include "studio/model/text/NumberText.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/buttons/SegmentBar.h"
#include "studio/ui/controls/support/Accessibility.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/support/SecondaryWindows.h"

namespace quorl::studio {

namespace exportsheet {

using Contents = ExportSettings::Contents;
using FileType = ExportSettings::FileType;
using Normalize = ExportSettings::Normalize;

constexpr int sideInset = 20;
// The sheet's width less the margins section() sets on both sides; wrapped captions are fixed to
// it.
constexpr int captionWidth = ExportSheet::sheetWidth - 2 * sideInset;
// Turns the session's frame counts into seconds for the range titles. It is independent of the
// sample rate chosen for the exported file.
constexpr double framesPerSecond = 48000;
constexpr std::int64_t bitRates[] = {128, 192, 256, 320};
constexpr std::int64_t bitDepths[] = {16, 24, 32};
struct Target {
    double lufs;
    const char* label;
};
// The loudness is also the row's data and is matched exactly, so a stored target that is not
// listed here selects no row.
constexpr Target targets[] = {
    {-14, "-14 LUFS (streaming)"}, {-16, "-16 LUFS (podcasts)"}, {-23, "-23 LUFS (broadcast)"}};

QString q(const std::string& text) { return QString::fromStdString(text); }
QString tr(std::string_view text) { return q(localized(text)); }

QFont captionFont() {
    QFont font;
    font.setPixelSize(10);
    return font;
}

QLabel* rowLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QComboBox* picker(const QString& name, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setAccessibleName(name);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

// The row whose data equals `value`, -1 when none does (a stored value the picker lacks).
template <class T> int rowOf(const QComboBox& box, T value) {
    // A result of -1 passed to setCurrentIndex leaves the box with nothing selected, and the
    // stored value stays in force until the user picks a row. The comparison is exact, for doubles
    // too.
    for (int i = 0; i < box.count(); ++i)
        if (box.itemData(i).value<T>() == value) return i;
    return -1;
}

// Gives assistive tools the value in its long form, "5 seconds", where the label shows "5 s". The
// cast holds because the factory below is registered for the TailStepper class name alone.
class TailStepperAccessible final : public QAccessibleWidget {
public:
    explicit TailStepperAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::SpinBox) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return static_cast<TailStepper*>(widget())->valueText();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* makeTailStepperAccessible(QObject* object) {
    return new TailStepperAccessible(static_cast<QWidget*>(object));
}

} // namespace exportsheet

namespace es = exportsheet;

// ---------------------------------------------------------------- texts

std::string ExportSheet::time(double seconds) {
    // A started second counts as a whole one: 61.2 becomes 62 and gives "1:02", and 0.1 gives
    // "0:01". There is no hours part, so 3600 gives "60:00". Negative or non-finite input gives
    // "0:00".
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const auto whole = static_cast<std::int64_t>(std::ceil(seconds));
    std::string secondsText = decimalText(whole % 60);
    if (secondsText.size() < 2) secondsText.insert(0, 1, '0');
    return decimalText(whole / 60) + ":" + secondsText;
}

// No frames means there is nothing to export in that range, and the title says so. Otherwise the
// length follows: 4,320,000 frames are 90 seconds, so a loop reads "Loop (1:30)".
std::string ExportSheet::rangeTitle(ExportSettings::Range range, const std::optional<FrameRange>& frames) {
    const bool loop = range == ExportSettings::Range::loop;
    if (!frames) return localized(loop ? "Loop (none set)" : "Whole song (empty)");
    const double seconds = double(frames->end - frames->start) / es::framesPerSecond;
    return localized(loop ? "Loop" : "Whole song") + " (" + time(seconds) + ")";
}

std::string ExportSheet::rangeTitle(ExportSettings::Range range) const {
    return rangeTitle(range, session.exportRange(range));
}

// Prefers title and artists, as in "Dawn — A, B" for two artist values. The fallback title stands
// in for a missing or empty one, but not when there are neither fields nor pictures: that case has
// already returned.
std::string ExportSheet::songInfoSummary(const SongMetadata& metadata, const std::string& fallbackTitle) {
    if (metadata.fields.empty() && metadata.pictures.empty()) return localized("Nothing filled in yet");
    std::string title = metadata.first("title").value_or(std::string());
    if (title.empty()) title = fallbackTitle;
    std::vector<std::string> parts;
    if (!title.empty()) parts.push_back(title);
    if (const auto artist = metadata.fields.find("artist"); artist != metadata.fields.end()) {
        std::string joined;
        for (std::size_t i = 0; i < artist->second.size(); ++i) joined += (i == 0 ? "" : ", ") + artist->second[i];
        parts.push_back(joined);
    }
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : " \u2014 ") + parts[i];
    if (!text.empty()) return text;
    // Reached when neither a title, a fallback nor an artist gave any text; three other fields
    // then read "3 fields".
    return decimalText(std::int64_t(metadata.fields.size())) + localized(" fields");
}

std::string ExportSheet::songInfoSummary() const {
    return songInfoSummary(session.state().metadata, session.metadataTitleFallback());
}

// Rounds to the nearest whole percent, so 0.996 already reads "100%". Values outside 0 to 1 are
// held to the ends, and a non-finite one reads "0%".
std::string ExportSheet::percentText(double fraction) {
    if (!std::isfinite(fraction)) fraction = 0;
    const double percent = std::clamp(fraction, 0.0, 1.0) * 100;
    return decimalText(std::int64_t(std::lround(percent))) + "%";
}

namespace exportsheet {
// Drops the fraction toward zero, so 2.9 gives 2. The clamp comes before the cast, since
// converting a double beyond the integer's range is undefined.
std::int64_t wholeSeconds(double seconds) {
    if (!std::isfinite(seconds)) return 0;
    return std::int64_t(std::clamp(std::trunc(seconds), -1e9, 1e9));
}
} // namespace exportsheet

std::string ExportSheet::tailText(double seconds) { return decimalText(es::wholeSeconds(seconds)) + " s"; }

std::string ExportSheet::tailValueText(double seconds) {
    return decimalText(es::wholeSeconds(seconds)) + localized(" seconds");
}

// ---------------------------------------------------------------- caption and stepper

ExportCaption::ExportCaption(const QString& text, int width, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(es::captionFont());
    // The fixed width is what sizeHint measures the wrapped text against, so it must be set for
    // the caption to ask for the right height.
    setFixedWidth(width);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, paletteColor(ThemeStore::shared().palette().dim));
    setPalette(p);
}

// A wrapping QLabel would otherwise propose a width of its own and the height that goes with it;
// this asks for the lines needed at the fixed width.
QSize ExportCaption::sizeHint() const { return {width(), heightForWidth(width())}; }

TailStepper::TailStepper(QWidget* parent) : QWidget(parent) {
    // The static's initializer runs once per process, with the first stepper, so later ones do not
    // register the factory again.
    static const bool registered = [] {
        registerAccessible(TailStepper::staticMetaObject.className(), es::makeTailStepperAccessible);
        return true;
    }();
    (void)registered;
    setFocusPolicy(Qt::StrongFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    label_ = new QLabel(this);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPixelSize(12);
    label_->setFont(digits);
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for four characters of the fixed-width font, so going from "9 s" to "10 s" does not
    // move the buttons.
    label_->setMinimumWidth(QFontMetrics(digits).horizontalAdvance(QLatin1Char('0')) * 4);
    less_ = new QToolButton(this);
    less_->setText(QStringLiteral("\u2212"));
    less_->setAccessibleName(es::tr("Decrement"));
    // The buttons take no focus, so the stepper itself keeps it and its arrow keys go on working
    // after a click.
    less_->setFocusPolicy(Qt::NoFocus);
    more_ = new QToolButton(this);
    more_->setText(QStringLiteral("+"));
    more_->setAccessibleName(es::tr("Increment"));
    more_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(label_);
    row->addWidget(less_);
    row->addWidget(more_);
    connect(less_, &QToolButton::clicked, this, [this] { stepBy(-1); });
    connect(more_, &QToolButton::clicked, this, [this] { stepBy(1); });
    show();
}

// Takes the value as given, without clamping and without emitting edited(), so loading a setting
// does not write it back. A value outside the limits is shown as it is until the next step brings
// it within them.
void TailStepper::setValue(double seconds) {
    value_ = std::isfinite(seconds) ? seconds : 0;
    show();
}

// A step that changes nothing, as at a limit, ends without a signal. A fraction survives stepping:
// between the limits, 2.5 goes to 3.5 and shows as "3 s".
void TailStepper::stepBy(int steps) {
    const double next = std::clamp(value_ + steps, lowest, highest);
    if (next == value_) return;
    value_ = next;
    show();
    emit edited(value_);
}

QString TailStepper::valueText() const { return QString::fromStdString(ExportSheet::tailValueText(value_)); }

// Hides QWidget::show: inside this class the name means bringing the label and buttons in line
// with the value, not making the widget visible. It must run after each change of the value, since
// a button at its limit is disabled nowhere else.
void TailStepper::show() {
    label_->setText(QString::fromStdString(ExportSheet::tailText(value_)));
    less_->setEnabled(value_ > lowest);
    more_->setEnabled(value_ < highest);
    // The event is built only while an assistive tool is listening, and carries the same text the
    // accessible interface reports.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, valueText());
        QAccessible::updateAccessibility(&event);
    }
}

void TailStepper::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Right) return stepBy(1);
    if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Left) return stepBy(-1);
    // The base class ignores the key, so it travels on to the parent widgets; the arrows handled
    // above stop here.
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- the sheet

ExportSheet::Availability ExportSheet::fileTypeAvailable = &Session::exportFileTypeAvailable;

// The settings are loaded before build() because the controls take their first values from them.
// The three refreshes then fill what build() leaves open: row visibility, range titles and the
// bottom bar. A sheet opened while an export is running therefore starts out showing its progress.
ExportSheet::ExportSheet(Session& s, QWidget* parent)
    : QWidget(parent), session(s), settings_(ExportSettings::saved(s.preferences())) {
    setObjectName(QStringLiteral("exportSheet"));
    build();
    refreshRows();
    refreshFromState();
    refreshProgress();
    connect(&session, &Session::stateChanged, this, &ExportSheet::refreshFromState);
    connect(&session, &Session::exportStateChanged, this, &ExportSheet::refreshProgress);
}

// Appends one block to the form and hands its empty row layout back through `rows`; the returned
// box is the parent for that block's widgets. form_ must already have its layout. An empty title
// leaves out the heading.
QWidget* ExportSheet::section(const QString& title, QFormLayout*& rows) {
    auto* box = new QWidget(form_);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(es::sideInset, 10, es::sideInset, 4);
    column->setSpacing(6);
    if (!title.isEmpty()) column->addWidget(new Eyebrow(title, box));
    rows = new QFormLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setHorizontalSpacing(12);
    rows->setVerticalSpacing(6);
    rows->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    rows->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    rows->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addLayout(rows);
    form_->layout()->addWidget(box);
    return box;
}

void ExportSheet::build() {
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    // Ties the sheet's size to its layout's size hint, so hiding a row shrinks the sheet by itself
    // and sends the resizeEvent that adjusts the window.
    top->setSizeConstraint(QLayout::SetFixedSize);

    form_ = new QWidget(this);
    form_->setObjectName(QStringLiteral("exportForm"));
    form_->setFixedWidth(sheetWidth);
    auto* sections = new QVBoxLayout(form_);
    sections->setContentsMargins(0, 4, 0, 4);
    sections->setSpacing(0);
    top->addWidget(form_);

    // What and which range.
    QFormLayout* rows = nullptr;
    QWidget* box = section({}, rows);
    // The bar holds no choice of its own: it reads and writes settings_ through the two functions.
    // The setter refreshes the rows because the stems rows depend on the choice.
    contents_ = new SegmentBar(es::tr("Export"),
                               bindSegmentBar<int>([this] { return int(settings_.contents); },
                                                   [this](const int& value) {
                                                       settings_.contents = ExportSettings::Contents(value);
                                                       refreshRows();
                                                   }),
                               {segmentItem(int(ExportSettings::Contents::mix), es::tr("Mixdown")),
                                segmentItem(int(ExportSettings::Contents::stems), es::tr("Stems")),
                                segmentItem(int(ExportSettings::Contents::both), es::tr("Mixdown + stems"))},
                               22, false, std::nullopt, box);
    rows->addRow(es::rowLabel(es::tr("Export"), box), contents_);
    range_ = es::picker(es::tr("Range"), box);
    // The rows start without text; refreshFromState writes the titles, as they contain lengths
    // that change with the song.
    for (const auto range : ExportSettings::allRanges) range_->addItem(QString(), int(range));
    // The stored choice is selected before the handler is connected, here and for the other
    // pickers. The handlers call refresh methods that touch widgets built further down, whose
    // pointers are not set yet at this point.
    range_->setCurrentIndex(es::rowOf(*range_, int(settings_.range)));
    connect(range_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 when nothing is selected, and there is then no row data to read.
        if (index < 0) return;
        settings_.range = ExportSettings::Range(range_->itemData(index).toInt());
        refreshFromState();
    });
    rows->addRow(es::rowLabel(es::tr("Range"), box), range_);
    stems_ = es::picker(es::tr("Stems"), box);
    stems_->addItem(es::tr("After the faders"), false);
    stems_->addItem(es::tr("Before the faders"), true);
    stems_->setCurrentIndex(settings_.stemsPreFader ? 1 : 0);
    connect(stems_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        settings_.stemsPreFader = stems_->itemData(index).toBool();
        refreshRows();
    });
    stemsLabel_ = es::rowLabel(es::tr("Stems"), box);
    rows->addRow(stemsLabel_, stems_);
    includeBuses_ = new QCheckBox(es::tr("Include buses"), box);
    includeBuses_->setChecked(settings_.includeBuses);
    connect(includeBuses_, &QCheckBox::toggled, this, [this](bool on) { settings_.includeBuses = on; });
    rows->addRow(includeBuses_);
    stemsCaption_ = new ExportCaption(QString(), es::captionWidth, box);
    rows->addRow(stemsCaption_);

    // Format.
    box = section(es::tr("Format"), rows);
    // File types and sample rates have fill methods of their own because both lists can change
    // while the sheet is open; the other pickers keep their rows.
    fileType_ = es::picker(es::tr("File type"), box);
    fillFileTypes();
    connect(fileType_, &QComboBox::currentIndexChanged, this, &ExportSheet::fileTypeChosen);
    rows->addRow(es::rowLabel(es::tr("File type"), box), fileType_);
    bitRate_ = es::picker(es::tr("Bit rate"), box);
    for (const auto rate : es::bitRates) bitRate_->addItem(es::q(decimalText(rate) + " kbps"), qint64(rate));
    bitRate_->setCurrentIndex(es::rowOf(*bitRate_, qint64(settings_.bitRate)));
    connect(bitRate_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) settings_.bitRate = bitRate_->itemData(index).value<qint64>();
    });
    bitRateLabel_ = es::rowLabel(es::tr("Bit rate"), box);
    rows->addRow(bitRateLabel_, bitRate_);
    bitDepth_ = es::picker(es::tr("Bit depth"), box);
    for (const auto depth : es::bitDepths)
        bitDepth_->addItem(depth == 32 ? es::tr("32-bit float") : es::q(decimalText(depth) + localized("-bit")), qint64(depth));
    bitDepth_->setCurrentIndex(es::rowOf(*bitDepth_, qint64(settings_.bitDepth)));
    connect(bitDepth_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        settings_.bitDepth = bitDepth_->itemData(index).value<qint64>();
        // The dither caption names the bit depth and goes away at 32, so this choice needs a
        // refresh, unlike bit rate and sample rate, on which no other row depends.
        refreshRows();
    });
    bitDepthLabel_ = es::rowLabel(es::tr("Bit depth"), box);
    rows->addRow(bitDepthLabel_, bitDepth_);
    sampleRate_ = es::picker(es::tr("Sample rate"), box);
    fillSampleRates();
    connect(sampleRate_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) settings_.sampleRate = sampleRate_->itemData(index).value<qint64>();
    });
    rows->addRow(es::rowLabel(es::tr("Sample rate"), box), sampleRate_);
    dither_ = new ExportCaption(QString(), es::captionWidth, box);
    rows->addRow(dither_);

    // Normalizing.
    box = section(es::tr("Normalize"), rows);
    normalize_ = es::picker(es::tr("Normalize"), box);
    for (const auto choice : ExportSettings::allNormalizes) normalize_->addItem(es::q(ExportSettings::title(choice)), int(choice));
    normalize_->setCurrentIndex(es::rowOf(*normalize_, int(settings_.normalize)));
    connect(normalize_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        settings_.normalize = ExportSettings::Normalize(normalize_->itemData(index).toInt());
        refreshRows();
    });
    rows->addRow(es::rowLabel(es::tr("Normalize"), box), normalize_);
    target_ = es::picker(es::tr("Target"), box);
    for (const auto& target : es::targets) target_->addItem(es::tr(target.label), target.lufs);
    target_->setCurrentIndex(es::rowOf(*target_, settings_.targetLufs));
    connect(target_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) settings_.targetLufs = target_->itemData(index).toDouble();
    });
    targetLabel_ = es::rowLabel(es::tr("Target"), box);
    rows->addRow(targetLabel_, target_);
    normalizeCaption_ = new ExportCaption(
        es::tr("Measured on the mixdown (ITU-R BS.1770); every file gets the same gain, so stems still add up to it. "
           "The true peak never goes past -1 dBTP."),
        es::captionWidth, box);
    rows->addRow(normalizeCaption_);

    // Tagging.
    box = section(es::tr("Song info"), rows);
    embed_ = new QCheckBox(es::tr("Tag the files with the song's info"), box);
    embed_->setAccessibleName(embed_->text());
    embed_->setChecked(settings_.embedMetadata);
    connect(embed_, &QCheckBox::toggled, this, [this](bool on) {
        settings_.embedMetadata = on;
        refreshRows();
    });
    rows->addRow(embed_);
    summary_ = es::rowLabel(QString(), box);
    // Held 120 pixels short of the full row, which leaves the button its place beside a long
    // title.
    summary_->setMaximumWidth(es::captionWidth - 120);
    songInfo_ = new QPushButton(es::tr("Song Info\u2026"), box);
    songInfo_->setAutoDefault(false);
    // Opens the song info for the same session; when the session then reports a state change,
    // refreshFromState rewrites the summary.
    connect(songInfo_, &QPushButton::clicked, this,
            [this] { SecondaryWindows::shared().show(SecondaryWindows::Kind::songInfo, session); });
    rows->addRow(summary_, songInfo_);

    // The tail.
    box = section(es::tr("Tail"), rows);
    untilSilent_ = new QCheckBox(es::tr("End when the sound has died away"), box);
    untilSilent_->setAccessibleName(untilSilent_->text());
    untilSilent_->setChecked(settings_.untilSilent);
    connect(untilSilent_, &QCheckBox::toggled, this, [this](bool on) {
        settings_.untilSilent = on;
        refreshRows();
    });
    rows->addRow(untilSilent_);
    tailLabel_ = es::rowLabel(QString(), box);
    tail_ = new TailStepper(box);
    tail_->setValue(settings_.tailSeconds);
    connect(tail_, &TailStepper::edited, this, [this](double seconds) { settings_.tailSeconds = seconds; });
    rows->addRow(tailLabel_, tail_);
    rows->addRow(new ExportCaption(es::tr("After the range, notes are released and reverbs and delays ring out."),
                                   es::captionWidth, box));

    // The bottom bar: progress and Stop while running, else Cancel and Export….
    bar_ = new QWidget(this);
    bar_->setObjectName(QStringLiteral("exportBar"));
    bar_->setFixedWidth(sheetWidth);
    auto* barRow = new QHBoxLayout(bar_);
    barRow->setContentsMargins(es::sideInset, 14, es::sideInset, 14);
    barRow->setSpacing(0);
    top->addWidget(bar_);

    running_ = new QWidget(bar_);
    auto* runningRow = new QHBoxLayout(running_);
    runningRow->setContentsMargins(0, 0, 0, 0);
    runningRow->setSpacing(10);
    progress_ = new QProgressBar(running_);
    // Steps of a tenth of a percent let the bar move more finely than the whole percent beside it.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setAccessibleName(es::tr("Export progress"));
    percent_ = new QLabel(running_);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPixelSize(11);
    percent_->setFont(digits);
    // A fixed width keeps the bar from changing length as the text grows from "9%" to "100%".
    percent_->setFixedWidth(36);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette secondary = percent_->palette();
    secondary.setColor(QPalette::WindowText, paletteColor(ThemeStore::shared().palette().dim));
    percent_->setPalette(secondary);
    stop_ = new QPushButton(es::tr("Stop"), running_);
    stop_->setAutoDefault(false);
    connect(stop_, &QPushButton::clicked, this, &ExportSheet::stop);
    runningRow->addWidget(progress_, 1);
    runningRow->addWidget(percent_);
    runningRow->addWidget(stop_);
    barRow->addWidget(running_);

    idle_ = new QWidget(bar_);
    auto* idleRow = new QHBoxLayout(idle_);
    idleRow->setContentsMargins(0, 0, 0, 0);
    idleRow->setSpacing(10);
    idleRow->addStretch(1);
    cancel_ = new QPushButton(es::tr("Cancel"), idle_);
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &ExportSheet::cancel);
    export_ = new QPushButton(es::tr("Export\u2026"), idle_);
    export_->setDefault(true);
    connect(export_, &QPushButton::clicked, this, &ExportSheet::chooseDestination);
    idleRow->addWidget(cancel_);
    idleRow->addWidget(export_);
    barRow->addWidget(idle_);
    // Both rows are as tall as a button, so the window keeps its height when they swap.
    running_->setFixedHeight(std::max(running_->sizeHint().height(), idle_->sizeHint().height()));
    idle_->setFixedHeight(running_->height());

    // Escape stops a running export, else cancels; Return exports. The window is no dialog,
    // so the keys are shortcuts of the sheet.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        // isVisibleTo asks whether the row would show with the sheet, so the answer follows
        // refreshProgress even when the sheet itself is hidden. Going through click() keeps the
        // keys on the same path as the mouse, including doing nothing on a disabled button.
        if (running_->isVisibleTo(this)) stop_->click();
        else cancel_->click();
    });
    // Qt gives the main Return key and the keypad's Enter different codes, so each needs its own
    // shortcut.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* accept = new QShortcut(QKeySequence(key), this);
        accept->setContext(Qt::WidgetWithChildrenShortcut);
        connect(accept, &QShortcut::activated, this, [this] {
            if (idle_->isVisibleTo(this) && export_->isEnabled()) export_->click();
        });
    }
}

void ExportSheet::fillFileTypes() {
    // The engine loads the MP3 encoder once per process; asking again only repeats the answer.
    offeredTypes_.clear();
    // The current type is listed without asking the engine, so a stored choice still has a row to
    // select. It also means the list depends on settings_.fileType and has to be refilled after
    // that changes.
    for (const auto type : ExportSettings::allFileTypes)
        if (type == settings_.fileType ||
            fileTypeAvailable(std::uint32_t(ExportSettings::engineNumber(type))) == 1)
            offeredTypes_.push_back(type);
    // Clearing and adding rows moves the current index. Unblocked, those signals would reach
    // fileTypeChosen and replace the stored type with whichever row came first.
    const QSignalBlocker blocker(fileType_);
    fileType_->clear();
    for (const auto type : offeredTypes_) fileType_->addItem(es::q(ExportSettings::title(type)), int(type));
    fileType_->setCurrentIndex(es::rowOf(*fileType_, int(settings_.fileType)));
}

void ExportSheet::fillSampleRates() {
    // As with the file types, signals from refilling would overwrite the stored rate with the
    // first one added, so they are blocked before the list is cleared.
    const QSignalBlocker blocker(sampleRate_);
    sampleRate_->clear();
    for (const auto rate : settings_.availableRates())
        sampleRate_->addItem(es::q(ExportSettings::rateTitle(rate)), qint64(rate));
    sampleRate_->setCurrentIndex(es::rowOf(*sampleRate_, qint64(settings_.sampleRate)));
}

void ExportSheet::fileTypeChosen(int index) {
    if (index < 0) return;
    const auto chosen = ExportSettings::FileType(fileType_->itemData(index).toInt());
    if (chosen == settings_.fileType) return;
    const auto previous = settings_.fileType;
    // The new type must be stored first, because availableRates() and both fill methods answer for
    // the type in the settings.
    settings_.fileType = chosen;
    const auto rates = settings_.availableRates();
    // A rate the new type does not offer falls back to 48000: with 96000 stored and a type that
    // lacks it, the picker is refilled with 48000 selected. A rate that is offered stays.
    if (std::find(rates.begin(), rates.end(), settings_.sampleRate) == rates.end()) settings_.sampleRate = 48000;
    fillSampleRates();
    // A remembered type the engine cannot write was offered only while it was chosen.
    if (fileTypeAvailable(std::uint32_t(ExportSettings::engineNumber(previous))) != 1)
        fillFileTypes();
    refreshRows();
}

// Derives each optional row from the settings alone, so it can be called after any change and as
// often as needed. A label and its control are shown or hidden together, as each is a widget of
// its own; missing one would leave half a row.
void ExportSheet::refreshRows() {
    contents_->rebuild();
    const bool stems = settings_.contents != ExportSettings::Contents::mix;
    stemsLabel_->setVisible(stems);
    stems_->setVisible(stems);
    includeBuses_->setVisible(stems);
    stemsCaption_->setVisible(stems);
    stemsCaption_->setText(settings_.stemsPreFader
                               ? es::tr("Each track and bus with its plug-ins but without its volume, pan or the master "
                                    "volume: raw material to mix elsewhere.")
                               : es::tr("Each track and bus as it sounds in the mix, with its volume, pan, automation, "
                                    "plug-ins and the master volume. The stems of everything going to the master add "
                                    "up to the mixdown."));
    // The two texts can wrap to different heights, so the layout is told to measure the caption
    // again.
    stemsCaption_->updateGeometry();

    const bool lossy = ExportSettings::isLossy(settings_.fileType);
    bitRateLabel_->setVisible(lossy);
    bitRate_->setVisible(lossy);
    bitDepthLabel_->setVisible(!lossy);
    bitDepth_->setVisible(!lossy);
    // Holds for a lossless type at 16 or 24 bits. At 32, and for the lossy types, whose bit depth
    // is not shown, the caption disappears.
    const bool dithered = !lossy && settings_.bitDepth < 32;
    dither_->setVisible(dithered);
    if (dithered) dither_->setText(es::q(localized("Dithered to ") + decimalText(settings_.bitDepth) + localized(" bits.")));

    targetLabel_->setVisible(settings_.normalize == ExportSettings::Normalize::loudness);
    target_->setVisible(settings_.normalize == ExportSettings::Normalize::loudness);
    normalizeCaption_->setVisible(settings_.normalize != ExportSettings::Normalize::off);

    summary_->setVisible(settings_.embedMetadata);
    songInfo_->setVisible(settings_.embedMetadata);

    // One stepper serves both cases: the longest tail allowed when the export ends at silence, and
    // otherwise the tail's length.
    tailLabel_->setText(settings_.untilSilent ? es::tr("At most") : es::tr("Length"));
    tail_->setAccessibleName(settings_.untilSilent ? es::tr("Tail, at most") : es::tr("Tail length"));
}

// Runs on each state change, so texts are replaced only when they differ, which avoids laying out
// the form for unrelated edits. Changing a row's text leaves the selected index alone, so the
// range handler is not called back.
void ExportSheet::refreshFromState() {
    for (int i = 0; i < range_->count(); ++i) {
        const auto range = ExportSettings::Range(range_->itemData(i).toInt());
        const QString title = es::q(rangeTitle(range));
        if (range_->itemText(i) != title) range_->setItemText(i, title);
    }
    // Without frames in the chosen range, with no loop set or an empty song, there is nothing to
    // export. The range handler calls this method so that the button follows the choice too.
    export_->setEnabled(session.exportRange(settings_.range).has_value());
    const QString summary = es::q(songInfoSummary());
    if (summary_->text() != summary) summary_->setText(summary);
}

void ExportSheet::refreshProgress() {
    // The pointer is null for every state other than running, so a finished or cancelled export
    // brings back the form and the idle row in the same way.
    const auto* running = std::get_if<Session::ExportRunning>(&session.exportState);
    // While an export runs the form is disabled, so the settings cannot be changed from here.
    form_->setEnabled(running == nullptr);
    running_->setVisible(running != nullptr);
    idle_->setVisible(running == nullptr);
    if (running == nullptr) return;
    const double fraction = std::isfinite(running->progress) ? std::clamp(running->progress, 0.0, 1.0) : 0.0;
    // A progress of 0.4567 puts the bar at 457 of 1000 and the text at "46%".
    const int value = int(std::lround(fraction * 1000));
    if (progress_->value() != value) progress_->setValue(value);
    const QString percent = es::q(percentText(fraction));
    if (percent_->text() != percent) percent_->setText(percent);
}

void ExportSheet::stop() {
    // The polling sees the job end as cancelled; an export already over answers "No export is
    // running", which changes nothing here.
    session.cancelExport();
}

// The sheet does not close itself: it tells the session that the export should no longer be shown.
void ExportSheet::cancel() { session.setShowsExport(false); }

// Asks for one path and derives the destinations from it. For stems alone the path names a folder,
// so no extension is suggested or required; otherwise it names the mixdown file. A dismissed panel
// or an empty path returns before anything starts.
void ExportSheet::chooseDestination() {
    const std::string name = session.displayName();
    const std::string extension(ExportSettings::extension(settings_.fileType));
    Prompter::FilePanel panel;
    std::string message;
    if (settings_.contents == ExportSettings::Contents::stems) {
        panel.suggestedName = name + localized(" Stems");
        message = localized("Choose a name for the stems folder.");
    } else {
        panel.suggestedName = name + "." + extension;
        panel.extensions = {extension};
        if (settings_.contents == ExportSettings::Contents::both) message = localized("Stems go in a folder next to the mixdown.");
    }
    // The prompt interface has no message line: the message is the panel's title.
    panel.title = message.empty() ? localized("Export") : message;
    const auto chosen = session.prompter().save(panel);
    if (!chosen || chosen->empty()) return;

    namespace fs = std::filesystem;
    const fs::path url(*chosen);
    std::optional<fs::path> mix;
    std::optional<fs::path> stemsFolder;
    // Exactly the destinations that are wanted get a value; the other stays empty when the
    // settings ask for one kind.
    switch (settings_.contents) {
    case ExportSettings::Contents::mix: mix = url; break;
    case ExportSettings::Contents::stems: stemsFolder = url; break;
    case ExportSettings::Contents::both:
        mix = url;
        // The folder takes the chosen file's name without its extension: "Demo.wav" puts the stems
        // in "Demo Stems" beside it, following the name the user typed and not the project's.
        stemsFolder = url.parent_path() / (url.stem().string() + localized(" Stems"));
        break;
    }
    (void)session.runExport(settings_, mix, stemsFolder, std::nullopt, true, {});
}

void ExportSheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The export window is fixed to its content: it grows and shrinks with the rows shown.
    QWidget* host = window();
    // Leaves the window alone in three cases: the sheet is the window itself, this is the first
    // size and there is no earlier height to compare with, or the window is not held to a fixed
    // size.
    if (host == this || !event->oldSize().isValid() || host->minimumSize() != host->maximumSize()) return;
    // Passing on the difference, not the sheet's height, preserves whatever else the window holds:
    // a sheet going from 600 to 560 takes 40 off the window.
    const int delta = event->size().height() - event->oldSize().height();
    if (delta != 0) host->setFixedHeight(host->height() + delta);
}

} // namespace quorl::studio
