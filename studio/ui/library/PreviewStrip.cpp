#include "studio/ui/library/PreviewStrip.h"

#include <QAbstractButton>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "studio/model/library/LibraryIndex.h"
#include "studio/model/seams/Prompter.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/theme/ThemeColors.h"

namespace quorl::studio {

namespace preview_strip_detail {

QString stripText(const char* text) { return QString::fromStdString(localized(text)); }

QString stripFixed(double value, int precision) {
    char buffer[64];
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    return QString::fromLatin1(buffer, static_cast<int>(done.ptr - buffer));
}

QString stripWhole(long long value) {
    char buffer[32];
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, static_cast<int>(done.ptr - buffer));
}

// A small button that shows one symbol; with `disc` on a filled accent circle (the play
// button), else lit while checked.
class StripButton final : public QAbstractButton {
public:
    StripButton(QString symbol, bool disc, QWidget* parent) : QAbstractButton(parent), symbol(std::move(symbol)), disc(disc) {
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
    }
    QString symbol;
    const bool disc;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ThemeColors& colors = themeColorsFor(*this);
        const QRectF r = QRectF(rect());
        if (disc) {
            QColor fill = colors.accent;
            if (!isEnabled()) fill.setAlphaF(0.4);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawEllipse(r);
            SymbolImages::draw(painter, r.center(), symbol, 10, colors.onAccent);
            return;
        }
        if (isChecked()) {
            QPainterPath ground;
            ground.addRoundedRect(r.adjusted(1, 3, -1, -3), 3, 3);
            painter.fillPath(ground, colors.raisedHigh);
        }
        SymbolImages::draw(painter, r.center(), symbol, 10, isChecked() ? colors.accent : colors.dim);
    }
};

// A mini text toggle (the tempo match).
class StripTextToggle final : public QAbstractButton {
public:
    explicit StripTextToggle(QWidget* parent) : QAbstractButton(parent) {
        setCheckable(true);
        setFont(controlFont(9.5, QFont::Normal, true));
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override {
        return {static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 12, 18};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ThemeColors& colors = themeColorsFor(*this);
        QPainterPath ground;
        ground.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        painter.fillPath(ground, isChecked() ? colors.raisedHigh : colors.well);
        painter.setPen(isChecked() ? colors.silver : colors.dim);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
};

} // namespace preview_strip_detail

using namespace preview_strip_detail;

// The waveform overview: bars of the 256 peaks, the playhead while the strip's sound plays;
// dragging it drags the sound's file.
class PreviewStrip::Overview final : public QWidget {
public:
    explicit Overview(PreviewStrip& strip) : QWidget(&strip), strip_(strip) {
        setFixedHeight(38);
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ThemeColors& colors = themeColorsFor(*this);
        QPainterPath well;
        well.addRoundedRect(QRectF(rect()), 3, 3);
        painter.fillPath(well, colors.well);
        const auto* entry = strip_.entry_.data();
        if (entry == nullptr || !entry->overview()) return;
        QPainterPath shape;
        for (const QRectF& bar : bars(width(), height(), *entry->overview())) shape.addRect(bar);
        QColor fill = colors.accent;
        fill.setAlphaF(0.75);
        painter.fillPath(shape, fill);
        if (strip_.playing()) painter.fillRect(playhead(width(), height(), strip_.preview_.progress()), colors.silver);
    }
    void mousePressEvent(QMouseEvent* event) override { pressedAt_ = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton) || !pressedAt_) return;
        if ((event->position().toPoint() - *pressedAt_).manhattanLength() < 4) return;
        pressedAt_.reset();
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(QString::fromStdString(strip_.item_.path))});
        if (strip_.dragExec) {
            strip_.dragExec(data);
            delete data;
            return;
        }
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction, Qt::CopyAction);
    }
    void mouseReleaseEvent(QMouseEvent*) override { pressedAt_.reset(); }

private:
    PreviewStrip& strip_;
    std::optional<QPoint> pressedAt_;
};

QWidget* PreviewStrip::overview() const { return overview_; }

QString PreviewStrip::infoLine(const LibraryPreview::Info& info) {
    return stripFixed(info.duration, 2) + QStringLiteral(" s \u00B7 ") + stripFixed(info.sampleRate / 1000, 1) +
           QStringLiteral(" kHz \u00B7 ") + (info.channels == 1 ? stripText("mono") : stripText("stereo"));
}

QString PreviewStrip::tempoLabel(int soundTempo, double projectTempo, bool matching) {
    if (!matching || !std::isfinite(projectTempo)) return stripWhole(soundTempo) + QStringLiteral(" BPM");
    // std::round takes halves away from zero: 97.5 reads 98.
    const long long project = std::llround(std::clamp(projectTempo, -1e9, 1e9));
    return stripWhole(soundTempo) + QStringLiteral(" \u2192 ") + stripWhole(project) + QStringLiteral(" BPM");
}

std::vector<QRectF> PreviewStrip::bars(double width, double height, const std::vector<float>& values) {
    std::vector<QRectF> out;
    if (values.empty()) return out;
    const double n = static_cast<double>(values.size());
    const double b = std::max(width / n - 0.5, 1.0);
    const double m = height * 0.5;
    out.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double v = std::isfinite(values[i]) ? values[i] : 0.0;
        const double a = m * v * 0.95;
        const double k = a >= 1 ? a : 1;
        out.emplace_back(width * static_cast<double>(i) / n, m - k, b, 2 * k);
    }
    return out;
}

QRectF PreviewStrip::playhead(double width, double height, double progress) {
    const double p = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    return {width * p - 0.75, 0, 1.5, height};
}

PreviewStrip::PreviewStrip(LibraryPreview& preview, LibraryItem item, Binding autoPreview, QWidget* parent)
    : QWidget(parent), preview_(preview), item_(std::move(item)), autoPreview_(std::move(autoPreview)) {
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* play = new StripButton(QStringLiteral("play.fill"), true, this);
    play_ = play;
    connect(play_, &QAbstractButton::clicked, this, [this] {
        if (playing()) preview_.stop();
        else preview_.play(item_);
    });
    Explained::attach(play_, explained(stripText("Preview this sound")));
    header->addWidget(play_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    name_ = new QLabel(this);
    name_->setTextFormat(Qt::PlainText);
    name_->setFont(controlFont(11, QFont::DemiBold));
    info_ = new QLabel(this);
    info_->setTextFormat(Qt::PlainText);
    info_->setFont(controlFont(9.5));
    texts->addWidget(name_);
    texts->addWidget(info_);
    header->addLayout(texts, 1);
    header->addSpacing(4);
    tempo_ = new StripTextToggle(this);
    connect(tempo_, &QAbstractButton::clicked, this, [this](bool on) { preview_.setMatchTempo(on); });
    Explained::attach(tempo_, explained(stripText("Preview at the project's tempo (its pitch stays)")));
    header->addWidget(tempo_);
    auto* autoButton = new StripButton(QStringLiteral("play.circle"), false, this);
    auto_ = autoButton;
    auto_->setCheckable(true);
    auto_->setAccessibleName(stripText("Preview when a sound is selected"));
    connect(auto_, &QAbstractButton::clicked, this, [this](bool on) {
        if (autoPreview_.set) autoPreview_.set(on);
        refresh();
    });
    Explained::attach(auto_, explained(stripText("Preview when a sound is selected")));
    header->addWidget(auto_);
    column->addLayout(header);

    overview_ = new Overview(*this);
    column->addWidget(overview_);

    auto* volumeRow = new QHBoxLayout;
    volumeRow->setSpacing(6);
    auto* speaker = new QLabel(this);
    speaker->setFixedSize(12, 12);
    speaker->setPixmap(SymbolImages::image(QStringLiteral("speaker.fill"), 8, ThemeColors::current().dim, devicePixelRatioF()));
    volumeRow->addWidget(speaker);
    volume_ = new QSlider(Qt::Horizontal, this);
    volume_->setRange(0, 1000);
    volume_->setAccessibleName(stripText("Preview volume"));
    connect(volume_, &QSlider::valueChanged, this,
            [this](int value) { preview_.setVolume(static_cast<float>(value / 1000.0)); });
    volumeRow->addWidget(volume_, 1);
    column->addLayout(volumeRow);

    connect(&preview_, &LibraryPreview::playingPathChanged, this, &PreviewStrip::refresh);
    connect(&preview_, &LibraryPreview::progressChanged, overview_, qOverload<>(&QWidget::update));
    connect(&preview_, &LibraryPreview::matchTempoChanged, this, &PreviewStrip::refresh);
    connect(&preview_, &LibraryPreview::projectTempoChanged, this, &PreviewStrip::refresh);
    connect(&preview_, &LibraryPreview::volumeChanged, this, &PreviewStrip::refresh);
    connect(&ThemeStore::shared(), &ThemeStore::themeChanged, this, &PreviewStrip::refresh);
    watchEntry();
    refresh();
}

void PreviewStrip::setItem(LibraryItem item) {
    if (item == item_) return;
    item_ = std::move(item);
    watchEntry();
    refresh();
}

bool PreviewStrip::playing() const { return preview_.playingPath() && *preview_.playingPath() == item_.path; }

void PreviewStrip::watchEntry() {
    disconnect(infoConnection_);
    disconnect(overviewConnection_);
    // The player never reads presets, so they have no entry to follow.
    entry_ = item_.kind == LibraryItem::Kind::audio ? &preview_.entry(item_.path) : nullptr;
    if (!entry_) return;
    infoConnection_ = connect(entry_, &LibraryPreviewEntry::infoChanged, this, &PreviewStrip::refresh);
    overviewConnection_ = connect(entry_, &LibraryPreviewEntry::overviewChanged, this, &PreviewStrip::refresh);
}

void PreviewStrip::refresh() {
    const ThemeColors& colors = themeColorsFor(*this);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, colors.surface);
    setPalette(ground);
    const bool isPlaying = playing();
    auto* play = static_cast<StripButton*>(play_);
    play->symbol = isPlaying ? QStringLiteral("stop.fill") : QStringLiteral("play.fill");
    const QString playText = isPlaying ? stripText("Stop the preview") : stripText("Preview this sound");
    play_->setAccessibleName(playText);
    if (auto* explainedPlay = play_->findChild<Explained*>()) explainedPlay->setEntry(explained(playText));
    play_->setEnabled(item_.kind != LibraryItem::Kind::preset);
    play_->update();

    const auto name = item_.name();
    const QString fullName = QString::fromUtf8(name.data(), static_cast<int>(name.size()));
    name_->setText(QFontMetricsF(name_->font()).elidedText(fullName, Qt::ElideMiddle, std::max(40, name_->width())));
    name_->setAccessibleName(fullName);
    QPalette silver = name_->palette();
    silver.setColor(QPalette::WindowText, colors.silver);
    name_->setPalette(silver);
    QPalette dim = info_->palette();
    dim.setColor(QPalette::WindowText, colors.dim);
    info_->setPalette(dim);
    const bool hasInfo = entry_ && entry_->info();
    info_->setVisible(hasInfo);
    if (hasInfo) info_->setText(infoLine(*entry_->info()));

    const auto soundTempo = item_.tempo();
    tempo_->setVisible(soundTempo.has_value());
    if (soundTempo) {
        tempo_->setChecked(preview_.matchTempo());
        tempo_->setText(tempoLabel(*soundTempo, preview_.projectTempo(), preview_.matchTempo()));
        tempo_->setAccessibleName(tempo_->text());
        tempo_->updateGeometry();
    }
    auto_->setChecked(autoPreview_.get && autoPreview_.get());
    overview_->setVisible(entry_ && entry_->overview());
    overview_->update();
    const QSignalBlocker quiet(volume_);
    volume_->setValue(static_cast<int>(std::lround(std::clamp(static_cast<double>(preview_.volume()), 0.0, 1.0) * 1000)));
}

void LibraryFolders::chooseFolder(Prompter& prompter, LibraryIndex& index) {
    Prompter::FilePanel panel;
    panel.title = localized("Choose folders with samples, drum kits, loops or sampler presets.");
    panel.prompt = localized("Add to Library");
    panel.multiple = true;
    panel.directories = true;
    for (const std::string& folder : prompter.open(panel)) index.addFolder(folder);
}

} // namespace quorl::studio
