/*
 * Builds the row of controls above the sampler and keeps it in step with the device it edits. The
 * constructor lays the widgets out once; after that present() refreshes them from the patch it is
 * handed and from the Host's callbacks. The header keeps no copy of the device: clicks go out
 * through host_.apply or the session, and their result is shown by a later present(). Removal and
 * the menu's actions may run late, so they hold a QPointer to the header and test it first.
 */
#include "studio/ui/sampler/SamplerHeader.h"

#include "studio/model/devices/sampler/SamplerPresets.h"
#include "studio/model/session/Session.h"
#include "studio/model/seams/Prompter.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/controls/buttons/SegmentBar.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/sampler/InstrumentViews.h"
#include "studio/ui/theme/PaneStyling.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace quorl::studio {

namespace sampler_header_detail {

QString headerText(const char* english) { return QString::fromStdString(localized(english)); }

// The sampler's symbol in the track colour, glowing in it.
class SamplerIcon final : public QWidget {
public:
    explicit SamplerIcon(std::function<QColor()> tint) : tint_(std::move(tint)) {
        const int side = static_cast<int>(std::ceil(SymbolImages::side(15)));
        setFixedSize(side, side);
        // The effect belongs to the widget once it is set, so the class never deletes it. It must
        // exist before recolor() runs, which writes to glow_ without a check.
        glow_ = new QGraphicsDropShadowEffect(this);
        glow_->setOffset(0, 0);
        glow_->setBlurRadius(8); // a radius of 4
        setGraphicsEffect(glow_);
        recolor();
    }
    // Painting asks tint_ for the colour each time, but the effect holds a colour of its own, so a
    // changed track colour needs this call to reach the glow.
    void recolor() {
        QColor shadow = tint_();
        shadow.setAlphaF(0.6);
        glow_->setColor(shadow);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        SymbolImages::draw(painter, QRectF(rect()).center(), QStringLiteral("waveform.circle.fill"), 15, tint_());
    }

private:
    std::function<QColor()> tint_;
    QGraphicsDropShadowEffect* glow_ = nullptr;
};

// The bypass button: a 22-point circle with the power symbol, filled with the track colour
// while the device plays and with `raisedHigh` while it is bypassed.
class BypassCircle final : public QAbstractButton {
public:
    explicit BypassCircle(std::function<QColor()> tint) : tint_(std::move(tint)) {
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
        explanation_ = Explained::attach(this, explained(QString()));
        connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, qOverload<>(&QWidget::update));
    }
    // Only shows a state, it does not change the device. The help and the accessible name tell
    // what a click will do, not what is the case now, so a bypassed device reads "Turn the sampler
    // on".
    void setBypassed(bool bypassed) {
        bypassed_ = bypassed;
        const QString help = bypassed ? headerText("Turn the sampler on")
                                      : headerText("Bypass (the track plays Quorl Keys)");
        explanation_->setEntry(explained(help));
        setAccessibleName(help);
        update();
    }
    bool bypassed() const { return bypassed_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette& palette = ThemeStore::shared().palette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(bypassed_ ? paletteColor(palette.raisedHigh) : tint_());
        painter.drawEllipse(QRectF(rect()));
        SymbolImages::draw(painter, QRectF(rect()).center(), QStringLiteral("power"), 10,
                           paletteColor(bypassed_ ? palette.dim : palette.onAccent));
    }

private:
    std::function<QColor()> tint_;
    Explained* explanation_ = nullptr;
    bool bypassed_ = false;
};

// The header's ground: the palette's `surface`, across theme switches.
void fillWithSurface(QWidget& widget) {
    widget.setAutoFillBackground(true);
    const auto apply = [view = &widget] {
        // Works on a copy of the widget's palette, so roles other than Window keep their colours.
        // The widget is also the connection's context, which ends the connection when it is
        // destroyed.
        QPalette colors = view->palette();
        colors.setColor(QPalette::Window, paletteColor(ThemeStore::shared().palette().surface));
        view->setPalette(colors);
    };
    apply();
    QObject::connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, &widget, apply);
}

// The two control ranges of Unicode, and DEL between them: tab (0x09) and 0x85 count, a space
// (0x20) and a no-break space (0xA0) do not.
bool isControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

} // namespace sampler_header_detail

using sampler_header_detail::headerText;

// The Host's functions are called from here on, track() among them, so the panel must hold its
// processor and track before it makes the header. Bypass and preset name are not set here; they
// wait for the first present().
SamplerHeader::SamplerHeader(Host host, QWidget* parent) : QWidget(parent), host_(std::move(host)) {
    using namespace sampler_header_detail;
    setObjectName(QStringLiteral("samplerHeader"));
    fillWithSurface(*this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(10);

    auto* icon = new SamplerIcon(host_.tint);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    host_.onPresent([icon](const SamplerPatch&) { icon->recolor(); });

    auto* titles = new QWidget;
    titles->setMaximumWidth(160);
    auto* lines = new QVBoxLayout(titles);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    lines->addWidget(new PaletteLabel(headerText("Sampler"), controlFont(12.5, QFont::DemiBold), &Palette::silver));
    auto* name = new PaletteLabel(QString::fromStdString(host_.track().name), controlFont(10), &Palette::dim);
    name->setObjectName(QStringLiteral("trackName"));
    titleName_ = name;
    lines->addWidget(name);
    row->addWidget(titles, 0, Qt::AlignVCenter);

    using Mode = SamplerPatch::PlayMode;
    // The bar deals in ints, so each mode is cast both ways. The getter asks the panel for the
    // shown patch, and the setter sends one complete edit through host_.apply.
    playMode_ = new SegmentBar(
        headerText("Play mode"),
        bindSegmentBar<int>([this] { return static_cast<int>(host_.shown().mode); },
                            [this](const int& value) {
                                host_.apply(headerText("Play Mode"),
                                      [value](SamplerPatch& patch) { patch.mode = static_cast<Mode>(value); });
                            }),
        {segmentItem(static_cast<int>(Mode::poly), headerText("Poly")),
         segmentItem(static_cast<int>(Mode::mono), headerText("Mono")),
         segmentItem(static_cast<int>(Mode::legato), headerText("Legato"))},
        22, false,
        headerText("Poly plays chords; Mono one note at a time; Legato glides between held notes without retriggering"));
    row->addWidget(playMode_, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addStretch(1);

    presets_ = new QPushButton(headerText("Presets"));
    presets_->setObjectName(QStringLiteral("presets"));
    presets_->setFlat(true);
    presets_->setFont(controlFont(11, QFont::Medium));
    presets_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Explained::attach(presets_, explained(headerText(
                                    "Save this sampler as a preset (its audio travels by file path) or load one")));
    connect(presets_, &QPushButton::clicked, this, [this] {
        // The menu is made for each click, so presets saved since the last one are listed. As the
        // header's child it would otherwise live on after closing, and popup() returns at once, so
        // it cannot be deleted here.
        QMenu* menu = presetMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(presets_->mapToGlobal(QPoint(0, presets_->height())));
    });
    row->addWidget(presets_, 0, Qt::AlignVCenter);
    // The icon is a rendered image with the colour already in it and does not follow the palette,
    // so a theme switch has to draw it again.
    const auto recolorPresets = [button = presets_] {
        const Palette& palette = ThemeStore::shared().palette();
        button->setIcon(QIcon(SymbolImages::image(QStringLiteral("square.stack.3d.down.right"), 11,
                                                  paletteColor(palette.silver), button->devicePixelRatioF())));
        QPalette colors = button->palette();
        colors.setColor(QPalette::ButtonText, paletteColor(palette.silver));
        button->setPalette(colors);
    };
    recolorPresets();
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, presets_, recolorPresets);

    auto* bypass = new BypassCircle(host_.tint);
    bypass->setObjectName(QStringLiteral("bypass"));
    bypass_ = bypass;
    connect(bypass_, &QAbstractButton::clicked, this, &SamplerHeader::toggleBypass);
    row->addWidget(bypass_, 0, Qt::AlignVCenter);

    if (!host_.inWindow) {
        window_ = new ToolButton(QStringLiteral("macwindow"), headerText("Open the sampler in a window of its own"), false,
                                 24, [this] { host_.session.devices().togglePluginWindow(host_.processor().id); });
        row->addWidget(window_, 0, Qt::AlignVCenter);
    }
    // Removing the device can take this header with it. The guard is tested when the queued call
    // runs, since the header may have gone between the click and that moment.
    QPointer<SamplerHeader> guard(this);
    remove_ = new ToolButton(QStringLiteral("trash"), headerText("Remove the sampler"), false, 24, [guard] {
        // The question runs a loop of its own: asked after the click, never inside it.
        QMetaObject::invokeMethod(
            guard.data(),
            [guard] {
                if (guard) guard->host_.session.devices().removeProcessor(guard->host_.processor(), true);
            },
            Qt::QueuedConnection);
    });
    row->addWidget(remove_, 0, Qt::AlignVCenter);
}

// Called by the panel with the patch on show, which may be an uncommitted draft. The track, bypass
// and window state are not part of the patch and are read from the host and session instead.
void SamplerHeader::present(const SamplerPatch& patch) {
    using namespace sampler_header_detail;
    titleName_->setText(QString::fromStdString(host_.track().name));
    // The preset the patch was loaded from names the menu; a patch from none says "Presets".
    // A name is plain text: cut to the header's room, its "&" doubled so that it is no mnemonic.
    QString presets = headerText("Presets");
    // Cutting comes before doubling, so the 160 limit measures the text as displayed and the cut
    // cannot split a pair: "Kick & Snare" becomes "Kick && Snare", drawn with one "&".
    if (patch.presetName)
        presets = presets_->fontMetrics()
                      .elidedText(QString::fromStdString(*patch.presetName), Qt::ElideRight, 160)
                      .replace(QLatin1Char('&'), QStringLiteral("&&"));
    // text() gives back the string with its doubled "&", so the two compare like for like.
    // Skipping an equal text spares needless work, as present() also runs during a knob drag.
    if (presets_->text() != presets) presets_->setText(presets);
    playMode_->rebuild();
    static_cast<BypassCircle*>(bypass_)->setBypassed(host_.processor().bypassed);
    if (window_ != nullptr) {
        const bool open = host_.session.visiblePluginWindows().contains(host_.processor().id);
        if (open != window_->active) {
            // The button says what a click does: its help changes with the window, so it is made
            // again (after this turn: the click that opened the window may still be running).
            auto* layout = static_cast<QHBoxLayout*>(this->layout());
            ToolButton* old = window_;
            // windowButton() returns a different object after this, so a pointer fetched earlier
            // must not be kept.
            window_ = new ToolButton(
                QStringLiteral("macwindow"),
                open ? headerText("Hide the sampler's window") : headerText("Open the sampler in a window of its own"),
                open, 24, [this] { host_.session.devices().togglePluginWindow(host_.processor().id); });
            delete layout->replaceWidget(old, window_); // the old button's item is ours to free
            // deleteLater() acts once control is back in the event loop; until then the old button
            // would still be drawn in the row.
            old->hide();
            old->deleteLater();
        }
    }
}

void SamplerHeader::toggleBypass() {
    host_.session.toggleBypass(host_.processor());
}

QMenu* SamplerHeader::presetMenu() {
    auto* menu = new QMenu(this);
    const auto saved = SamplerPresets::saved();
    if (saved.empty()) menu->addAction(headerText("No presets yet"))->setEnabled(false);
    QPointer<SamplerHeader> guard(this);
    // Each action holds its own copy of the path, since the list ends with this method. The
    // caption is the file name less its last extension: "Kit 1.5.quorlsampler" shows as "Kit 1.5".
    for (const std::filesystem::path& file : saved)
        ActionMenuItem(*menu, QString::fromStdString(file.stem().string()), QString(), {}, [guard, file] {
            if (guard) guard->host_.session.devices().loadSamplerPreset(file, guard->host_.processor().id);
        });
    menu->addSeparator();
    ActionMenuItem(*menu, headerText("Save Preset\u2026"), QString(), {}, [guard] {
        if (guard) guard->savePreset();
    });
    ActionMenuItem(*menu, headerText("Load Preset File\u2026"), QString(), {}, [guard] {
        if (guard) guard->loadPresetFile();
    });
    ActionMenuItem(*menu, headerText("Show Presets Folder"), QString(), {}, [guard] {
        if (!guard) return;
        const std::filesystem::path folder = SamplerPresets::folder();
        if (!guard->host_.openFolder || !guard->host_.openFolder(folder))
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    });
    return menu;
}

// Replacement runs first and dots are stripped after it: "../Kick/1" turns into "..-Kick-1", then
// "-Kick-1", and the extension is added. Dots further in stay, so "Kit 1.5" is kept whole.
std::string SamplerHeader::proposedPresetName(const std::string& trackName) {
    // A client may name the track: the proposal never leaves the folder nor hides the file.
    const QString name = QString::fromStdString(trackName);
    QString clean;
    for (const char32_t c : name.toUcs4()) {
        if (c == U'/' || sampler_header_detail::isControl(c)) clean += QLatin1Char('-');
        else clean += QString::fromUcs4(&c, 1);
    }
    qsizetype dots = 0;
    while (dots < clean.size() && clean[dots] == QLatin1Char('.')) ++dots;
    clean = clean.mid(dots);
    // A name of dots alone, such as "...", ends here, as does an empty one.
    if (clean.isEmpty()) clean = QStringLiteral("Sampler");
    return clean.toStdString() + "." + SamplerPresets::extension;
}

void SamplerHeader::savePreset() {
    Prompter::FilePanel panel;
    panel.title = localized("Save Preset");
    panel.folder = SamplerPresets::folder().string();
    panel.suggestedName = proposedPresetName(host_.track().name);
    panel.extensions = {SamplerPresets::extension};
    const auto chosen = host_.session.prompter().save(panel);
    if (!chosen || chosen->empty()) return;
    host_.session.devices().saveSamplerPreset(host_.processor().id, *chosen);
}

void SamplerHeader::loadPresetFile() {
    Prompter::FilePanel panel;
    panel.title = localized("Load Preset");
    panel.folder = SamplerPresets::folder().string();
    panel.extensions = {SamplerPresets::extension};
    const auto chosen = host_.session.prompter().open(panel);
    // The prompt may return several files; the first is loaded and the rest are ignored. An empty
    // list means no choice was made.
    if (chosen.empty()) return;
    host_.session.devices().loadSamplerPreset(chosen.front(), host_.processor().id);
}

} // namespace quorl::studio
