/*
 * Parses the third-party notices and builds the About page and the acknowledgements page. The
 * notices file is found and read once, on the first call of Notices::shared(), and split at
 * separator lines into an optional preamble and a list of works. The acknowledgements page turns
 * each work into a card, or shows one message when it is given no notices. The About page knows
 * nothing of that page: its button runs a callback given to the constructor.
 */
#include "studio/ui/shell/AboutView.h"

#include <QAccessibleWidget>
#include <QDesktopServices>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStringConverter>
#include <QUrl>
#include <QVBoxLayout>

#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/model/session/Session.h"
#include "studio/ui/support/Brand.h"
#include "studio/ui/support/BuildConstants.h"
#include "studio/ui/controls/support/Accessibility.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/transport/BrandMark.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorl::studio {

namespace fs = std::filesystem;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// The error code overload keeps a missing or unreadable path from throwing; it simply counts as no
// file.
bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

} // namespace

namespace {

// Strips from both ends any character found in `what`, which is a set and not a word. Text made
// only of such characters gives an empty string.
std::string trimmed(const std::string& text, const char* what) {
    const auto first = text.find_first_not_of(what);
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(what);
    return text.substr(first, last - first + 1);
}

// Plain text is forced because QLabel would otherwise guess the format and could read angle
// brackets as markup.
QLabel* label(const QString& text, double points, QFont::Weight weight, std::uint32_t color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(controlFont(points, weight));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, paletteColor(color));
    l->setPalette(p);
    return l;
}

// A card's heading: announced as a heading, not as plain text.
class CardHeading final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
};

// Gives assistive technology the heading role, with the label's text as its name. The cast to
// QLabel holds because the factory is registered for CardHeading alone.
class HeadingAccessible final : public QAccessibleWidget {
public:
    explicit HeadingAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Heading) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

// A rounded card in the palette's raised colour.
class Card final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 5, 5);
        // Read at each paint, so a repaint after a theme switch picks up the new colour.
        painter.fillPath(path, paletteColor(ThemeStore::shared().palette().raised));
    }
};

void fillSurface(QWidget& w) {
    // A plain child widget does not paint its Window colour by itself; without this the colour set
    // below would have no effect.
    w.setAutoFillBackground(true);
    QPalette p = w.palette();
    p.setColor(QPalette::Window, paletteColor(ThemeStore::shared().palette().surface));
    w.setPalette(p);
}

} // namespace

// ---------------------------------------------------------------- notices

Notices::Notices(const std::string& text) {
    // Blocks of lines between separators; a separator right after another (or at either end)
    // makes no block at all.
    std::vector<std::string> blocks;
    std::string current;
    // Tells a block with lines from no block at all, which an empty `current` cannot: a single
    // blank line still counts as a block. Blank lines before the first separator therefore become
    // an empty preamble, and the first work is not mistaken for one.
    bool any = false;
    auto close = [&] {
        if (any) blocks.push_back(trimmed(current, " \t\r\n"));
        current.clear();
        any = false;
    };
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Matches a line that begins with at least five equals signs, whatever follows them; rfind
        // from position 0 tests the start only.
        if (line.rfind("=====", 0) == 0) {
            close();
            continue;
        }
        if (any) current += '\n';
        current += line;
        any = true;
    }
    // The last block has no separator after it unless the file ends with one, in which case this
    // adds nothing.
    close();
    std::size_t first = 0;
    // Text that does not open with a separator has its first block taken as the preamble. "Intro",
    // "=====", "Zlib", "  Terms" gives the preamble "Intro" and one work with heading "Zlib" and
    // text "  Terms".
    if (text.rfind("=====", 0) != 0 && !blocks.empty()) {
        preamble = blocks.front();
        first = 1;
    }
    for (std::size_t i = first; i < blocks.size(); ++i) {
        const std::string& block = blocks[i];
        // Blocks of blank lines alone were trimmed to nothing and make no work.
        if (block.empty()) continue;
        // A block of one line has no break: substr then takes all of it as the heading and the
        // text stays empty.
        const auto end = block.find('\n');
        Work work;
        work.heading = block.substr(0, end);
        // Only line breaks go: a licence's indentation stays.
        if (end != std::string::npos) work.text = trimmed(block.substr(end + 1), "\r\n");
        works.push_back(std::move(work));
    }
}

// The first candidate that is a regular file decides. If it cannot be read or is not valid UTF-8
// the result is empty, and later candidates are not tried.
std::optional<Notices> Notices::load(const std::vector<std::string>& candidates) {
    for (const auto& path : candidates) {
        if (!isFile(path)) continue;
        std::ifstream file(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        // Reaching the end of the file is no failure, but a file that could not be opened has
        // failed without reaching it and stops here.
        if (!file && !file.eof()) return std::nullopt;
        const std::string text = bytes.str();
        // Decoded only to find invalid bytes. The decoder returns a lazy result, so a QString must
        // be made from it before hasError() can tell anything; the text passed on is the original
        // bytes.
        auto decoder = QStringDecoder(QStringDecoder::Utf8);
        (void)QString(decoder(QByteArray::fromStdString(text)));
        if (decoder.hasError()) return std::nullopt;
        return Notices(text);
    }
    return std::nullopt;
}

const std::optional<Notices>& Notices::shared() {
    // Loaded on the first call and kept for the rest of the run, including an empty result, so a
    // file added later is not noticed.
    static const std::optional<Notices> notices = [] {
        std::vector<std::string> candidates;
        for (const auto& folder : resourceFolders()) candidates.push_back(folder + "/ThirdPartyNotices.txt");
        // The source tree comes last, so a copy in a resource folder wins.
        if (const std::string source = QUORL_SOURCE_ROOT; !source.empty())
            candidates.push_back(source + "/assets/ThirdPartyNotices.txt");
        return load(candidates);
    }();
    return notices;
}

// ---------------------------------------------------------------- About

QString AboutView::version(const std::string& shortVersion, const std::string& build) {
    // Each empty part has its own fallback: "2.1" with an empty build gives "Version 2.1 (1)", and
    // two empty parts give "Version 0.0.0 (1)".
    return q(localized("Version ")) + q(shortVersion.empty() ? "0.0.0" : shortVersion) + QStringLiteral(" (") +
           q(build.empty() ? "1" : build) + QStringLiteral(")");
}

QString AboutView::version() { return version(QUORL_BUNDLE_SHORT_VERSION, QUORL_BUNDLE_VERSION); }

QString AboutView::copyright() {
    const std::string set = QUORL_HUMAN_READABLE_COPYRIGHT;
    // The text set at build time wins; the fixed line below stands in when it is empty.
    if (!set.empty()) return q(set);
    return QStringLiteral("Copyright \u00A9 Tarnelle. All rights reserved.");
}

QString AboutView::websiteHost() { return QUrl(QStringLiteral(QUORL_WEBSITE)).host(); }

// The callback may be empty; the button is still shown and then does nothing.
AboutView::AboutView(std::function<void()> showAcknowledgements, QWidget* parent)
    : QWidget(parent), showAcknowledgements_(std::move(showAcknowledgements)) {
    setObjectName(QStringLiteral("aboutView"));
    fillSurface(*this);
    const Palette& colors = ThemeStore::shared().palette();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 20);
    column->setSpacing(0);
    column->addSpacing(26);
    auto* mark = new BrandMark(this);
    mark->setFixedSize(88, 88);
    column->addWidget(mark, 0, Qt::AlignHCenter);
    column->addSpacing(14);

    // The word mark in the system face: the designed face is not found on this desktop.
    auto* word = label(QStringLiteral("QUORL"), 24, QFont::DemiBold, colors.silver, this);
    QFont wordFont = word->font();
    // Absolute spacing adds 2.4 pixels after each letter. The font is copied from the label, so
    // the size and weight set by label() are kept.
    wordFont.setLetterSpacing(QFont::AbsoluteSpacing, 2.4);
    word->setFont(wordFont);
    word->setObjectName(QStringLiteral("wordMark"));
    // Screen readers get the brand name instead of the capitals drawn as a word mark.
    word->setAccessibleName(q(Brand::name()));
    column->addWidget(word, 0, Qt::AlignHCenter);
    column->addSpacing(4);

    auto* versionLine = label(version(), 11.5, QFont::Normal, colors.muted, this);
    versionLine->setObjectName(QStringLiteral("version"));
    // Lets the version be selected and copied, by mouse or keyboard.
    versionLine->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(versionLine, 0, Qt::AlignHCenter);
    column->addSpacing(18);

    auto* maker = label(q(localized("Made by Tarnelle")), 12.5, QFont::Medium, colors.silver, this);
    maker->setObjectName(QStringLiteral("maker"));
    column->addWidget(maker, 0, Qt::AlignHCenter);
    column->addSpacing(3);
    auto* notice = label(copyright(), 11, QFont::Normal, colors.muted, this);
    notice->setObjectName(QStringLiteral("copyright"));
    // The layout centres the label as a whole; this centres the lines within it once the notice
    // wraps.
    notice->setAlignment(Qt::AlignHCenter);
    notice->setWordWrap(true);
    column->addWidget(notice, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    // Takes up spare height, so the buttons stay at the bottom when the window is taller than its
    // content.
    column->addStretch(1);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    auto* acknowledgements = new QPushButton(q(localized("Acknowledgements")), this);
    acknowledgements->setObjectName(QStringLiteral("acknowledgementsButton"));
    Explained::attach(acknowledgements, explained(q(localized("The software by others that Quorl contains, and their licences"))));
    connect(acknowledgements, &QPushButton::clicked, this, [this] {
        if (showAcknowledgements_) showAcknowledgements_();
    });
    row->addWidget(acknowledgements);
    // Only the host is shown, while a click opens the full address.
    auto* link = new QPushButton(websiteHost(), this);
    link->setObjectName(QStringLiteral("websiteLink"));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    Explained::attach(link, explained(q(localized("Open Quorl's website"))));
    connect(link, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(QStringLiteral(QUORL_WEBSITE))); });
    row->addWidget(link);
    row->addStretch(1);
    column->addLayout(row);
}

// ---------------------------------------------------------------- acknowledgements

const QString AcknowledgementsView::introduction = QStringLiteral(
    "Quorl is made by Tarnelle. It also contains software written by others, used under the licences below; thank "
    "you to everyone who made it.");

// Joined from two localized pieces around the host, so the spaces at their inner ends are part of
// the text and a translation has to keep them.
QString AcknowledgementsView::missingText() {
    return q(localized("The acknowledgements file is missing from this copy of Quorl. Reinstalling it from ")) +
           AboutView::websiteHost() + q(localized(" puts it back."));
}

AcknowledgementsView::AcknowledgementsView(const std::optional<Notices>& notices, QWidget* parent) : QWidget(parent) {
    // Runs once per process, before the first heading is made. CardHeading's Q_OBJECT gives it a
    // class name of its own, which is what lets the factory apply to headings and not to every
    // QLabel.
    static const bool registered = [] {
        registerAccessible(CardHeading::staticMetaObject.className(),
                           [](QObject* o) -> QAccessibleInterface* { return new HeadingAccessible(static_cast<QWidget*>(o)); });
        return true;
    }();
    (void)registered;
    setObjectName(QStringLiteral("acknowledgementsView"));
    fillSurface(*this);
    const Palette& colors = ThemeStore::shared().palette();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Makes the body follow the viewport's width, which the wrapped labels need since there is no
    // horizontal scroll bar.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the viewport's width constant, so the text does not wrap
    // anew when the content outgrows the view.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* body = new QWidget;
    fillSurface(*body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);
    auto* intro = label(q(localized(introduction.toStdString())), 12.5, QFont::Normal, colors.silver, body);
    intro->setWordWrap(true);
    intro->setObjectName(QStringLiteral("introduction"));
    column->addWidget(intro);
    if (notices) {
        // One card per work, in file order; the preamble is not shown.
        for (const auto& work : notices->works) {
            auto* card = new Card(body);
            card->setObjectName(QStringLiteral("card"));
            auto* inside = new QVBoxLayout(card);
            inside->setContentsMargins(14, 14, 14, 14);
            inside->setSpacing(8);
            auto* heading = new CardHeading(q(work.heading), card);
            heading->setTextFormat(Qt::PlainText);
            heading->setFont(controlFont(13, QFont::DemiBold));
            QPalette hp = heading->palette();
            hp.setColor(QPalette::WindowText, paletteColor(colors.silver));
            heading->setPalette(hp);
            heading->setWordWrap(true);
            heading->setObjectName(QStringLiteral("heading"));
            inside->addWidget(heading);
            auto* text = new QLabel(q(work.text), card);
            text->setTextFormat(Qt::PlainText);
            // The fixed-pitch face keeps the columns and indentation that the parser preserved in
            // licence texts.
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setPixelSize(11);
            text->setFont(mono);
            QPalette tp = text->palette();
            tp.setColor(QPalette::WindowText, paletteColor(colors.muted));
            text->setPalette(tp);
            text->setWordWrap(true);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            text->setObjectName(QStringLiteral("notice"));
            inside->addWidget(text);
            column->addWidget(card);
        }
    } else {
        auto* missing = label(missingText(), 12, QFont::Normal, colors.muted, body);
        missing->setWordWrap(true);
        missing->setObjectName(QStringLiteral("missing"));
        column->addWidget(missing);
    }
    // Keeps the cards at their own height at the top when they do not fill the view.
    column->addStretch(1);
    // Comes last because a scroll area expects the widget's layout to be in place already; it also
    // takes ownership of the body, which was made without a parent.
    scroll->setWidget(body);
}

} // namespace quorl::studio

#include "AboutView.moc"
