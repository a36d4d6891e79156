/*
 * Builds a scrolling form for a song's tags and cover pictures, and hands the result to the
 * session in one step. The constructor walks the session's field table section by section and asks
 * row() for an editor per field. Each editor is filled from a draft and writes back to it as the
 * user types, while cover buttons change a separate picture list that showCover() redraws. The
 * session's metadata stays untouched until save(), which merges the draft, checks the result and
 * commits it only if something differs. A refusal at any of those steps leaves the window open
 * with the edits in place.
 */
#include "studio/ui/export/SongInfoView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>
#include <set>

#include "studio/model/session/Session.h"
#include "studio/model/seams/Prompter.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/support/SecondaryWindows.h"

namespace quorl::studio {

namespace songinfoview {

using Kind = MetadataField::Kind;

QString qs(const std::string& text) { return QString::fromStdString(text); }
QString local(std::string_view text) { return qs(localized(text)); }

// The style hint makes Qt pick another fixed-width font where the named family is not installed.
// The size is in pixels, in step with the fixed pixel heights given to the editors.
QFont editorFont() {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(12);
    return font;
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text is forced because a label otherwise guesses the format, and a message holding
    // something like <b> would be shown as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font;
    font.setPixelSize(10);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, paletteColor(ThemeStore::shared().palette().dim));
    label->setPalette(p);
    return label;
}

// One row of the advisory picker. The title is translated for display; the value is what goes into
// the draft, untranslated, so a saved choice does not depend on the interface language.
struct Advisory {
    const char* title;
    const char* value; // empty: the field is removed
};
// The order here is the order of the picker's rows. Rows are matched by value and not by number,
// so reordering them leaves stored choices intact.
constexpr Advisory advisories[] = {{"Not set", ""}, {"Not explicit", "none"}, {"Clean", "clean"}, {"Explicit", "explicit"}};

// Offered to the file panel as a filter, without dots. Whether a chosen file can be used is
// decided later by the session's coverPicture().
constexpr const char* imageExtensions[] = {"png", "jpg", "jpeg", "tif", "tiff", "bmp", "gif", "webp", "heic"};

} // namespace songinfoview

// ---------------------------------------------------------------- the cover square

SongInfoCover::SongInfoCover(QWidget* parent) : QWidget(parent) { setFixedSize(84, 84); }

// A null image is a valid argument and means there is no picture to show; the next paint then
// fills the square with the well colour.
void SongInfoCover::setImage(QImage image) {
    image_ = std::move(image);
    update();
}

void SongInfoCover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 4, 4);
    // The clip is set before either branch draws, so the empty square and the picture get the same
    // rounded corners.
    painter.setClipPath(shape);
    if (image_.isNull()) {
        painter.fillRect(rect(), paletteColor(ThemeStore::shared().palette().well));
        return;
    }
    // Fill the square, keeping the proportions; the overflow is clipped.
    const QSizeF filled = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    // Centres the enlarged picture, so the overflow is cut equally on both sides. A 200 by 100
    // image scales to 168 by 84 in the 84-pixel square, and its left edge lands at (84 - 168) / 2
    // = -42.
    const QRectF target((width() - filled.width()) / 2, (height() - filled.height()) / 2, filled.width(), filled.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
}

// ---------------------------------------------------------------- fixed tables

const std::vector<std::string>& SongInfoView::sections() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. A section takes its place from the first field that names it; the set only
    // filters repeats, since its own order would be alphabetical.
    static const std::vector<std::string> table = [] {
        std::vector<std::string> out;
        std::set<std::string> seen;
        for (const MetadataField& field : Session::metadataFields())
            if (seen.insert(field.section).second) out.push_back(field.section);
        return out;
    }();
    return table;
}

// Titles are stored untranslated and localized where they are shown. A section with no entry here
// still appears in the form, under its raw key.
const std::map<std::string, std::string>& SongInfoView::sectionTitles() {
    static const std::map<std::string, std::string> table{
        {"song", "Song"},          {"release", "Release"},       {"credits", "Credits"},
        {"classical", "Classical works"}, {"original", "If this is a cover"}, {"rights", "Rights and codes"},
        {"lyrics", "Lyrics"},      {"sorting", "Sorting"},       {"links", "Links and radio"},
        {"broadcast", "Broadcast"}};
    return table;
}

// Labels by field key, localized by the callers. A field added to the session's table without an
// entry here is still editable and shows its key as the label.
const std::map<std::string, std::string>& SongInfoView::titles() {
    static const std::map<std::string, std::string> table{
        {"title", "Title"},
        {"subtitle", "Subtitle or version"},
        {"artist", "Artist"},
        {"albumArtist", "Album artist"},
        {"genre", "Genre"},
        {"mood", "Mood"},
        {"language", "Language"},
        {"bpm", "BPM"},
        {"key", "Key"},
        {"grouping", "Grouping"},
        {"comment", "Comment"},
        {"description", "Description"},
        {"album", "Album"},
        {"discSubtitle", "Disc title"},
        {"trackNumber", "Track number"},
        {"trackTotal", "Tracks on the disc"},
        {"discNumber", "Disc number"},
        {"discTotal", "Discs"},
        {"compilation", "Part of a compilation"},
        {"gapless", "Plays gapless"},
        {"releaseDate", "Release date"},
        {"recordingDate", "Recording date"},
        {"originalReleaseDate", "Original release date"},
        {"releaseType", "Release type"},
        {"releaseStatus", "Release status"},
        {"releaseCountry", "Release country"},
        {"media", "Media"},
        {"composer", "Composer"},
        {"lyricist", "Lyricist"},
        {"writer", "Writer"},
        {"producer", "Producer"},
        {"engineer", "Engineer"},
        {"mixer", "Mixed by"},
        {"masteringEngineer", "Mastered by"},
        {"arranger", "Arranger"},
        {"djMixer", "DJ mix by"},
        {"remixer", "Remixer"},
        {"conductor", "Conductor"},
        {"performers", "Musicians"},
        {"encodedBy", "Encoded by"},
        {"work", "Work"},
        {"movement", "Movement"},
        {"movementNumber", "Movement number"},
        {"movementTotal", "Movements"},
        {"showMovement", "Show the work and movement"},
        {"originalArtist", "Original artist"},
        {"originalAlbum", "Original album"},
        {"originalLyricist", "Original lyricist"},
        {"originalFilename", "Original filename"},
        {"copyright", "Copyright"},
        {"phonogramCopyright", "Recording copyright"},
        {"label", "Label"},
        {"publisher", "Publisher"},
        {"license", "License"},
        {"owner", "File owner"},
        {"termsOfUse", "Terms of use"},
        {"isrc", "ISRC"},
        {"iswc", "ISWC"},
        {"barcode", "Barcode"},
        {"catalogNumber", "Catalog number"},
        {"advisory", "Content advisory"},
        {"lyrics", "Lyrics"},
        {"syncedLyrics", "Synced lyrics"},
        {"titleSort", "Sort title as"},
        {"artistSort", "Sort artist as"},
        {"albumSort", "Sort album as"},
        {"albumArtistSort", "Sort album artist as"},
        {"composerSort", "Sort composer as"},
        {"artistUrl", "Artist website"},
        {"publisherUrl", "Publisher website"},
        {"copyrightUrl", "Copyright page"},
        {"fileUrl", "This file's page"},
        {"sourceUrl", "Source page"},
        {"commercialUrl", "Where to buy"},
        {"paymentUrl", "Payment page"},
        {"radioUrl", "Radio station website"},
        {"radioStation", "Radio station"},
        {"radioOwner", "Radio station owner"},
        {"originator", "Originator"},
        {"originatorReference", "Originator reference"},
    };
    return table;
}

// Writes a tempo in the shortest form that reads back as the same number, with a point whatever
// the locale: 120.0 gives "120" and 98.5 gives "98.5". An infinite or NaN tempo gives an empty
// text, which prompt() turns into no placeholder.
std::string SongInfoView::tempoText(double bpm) {
    if (!std::isfinite(bpm)) return {};
    // The shortest form of a double takes at most 24 characters, so 32 leaves room. to_chars adds
    // no terminating zero, which is why the string is built from the end pointer.
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, bpm);
    if (error != std::errc()) return {};
    return std::string(buffer, end);
}

// ---------------------------------------------------------------- the view

SongInfoView::SongInfoView(Session& s, QWidget* parent)
    : QWidget(parent), session(s), original_(s.state().metadata), draft_(original_),
      pictures_(s.state().metadata.pictures) {
    using namespace songinfoview;
    // The initialisers above set up the editing state before any widget exists, and cover() and
    // row() rely on that. original_ keeps the starting point for save() to pass along with the
    // draft, and pictures_ is held apart from the text fields.
    setObjectName(QStringLiteral("songInfoView"));
    setMinimumSize(460, 360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The form follows the width of the scroll area, so long captions wrap. With the horizontal
    // bar off, wider content could not be scrolled to.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new QWidget(scroll);
    form->setObjectName(QStringLiteral("songInfoForm"));
    auto* sectionsColumn = new QVBoxLayout(form);
    sectionsColumn->setContentsMargins(20, 14, 20, 14);
    sectionsColumn->setSpacing(14);
    sectionsColumn->addWidget(cover(form));

    // Fields by section, in table order; the table is read once here.
    const auto& fields = Session::metadataFields();
    for (const std::string& section : sections()) {
        const auto title = sectionTitles().find(section);
        sectionsColumn->addWidget(new Eyebrow(qs(title == sectionTitles().end() ? section : localized(title->second)), form));
        auto* rows = new QFormLayout;
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setHorizontalSpacing(12);
        rows->setVerticalSpacing(6);
        rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        // Goes over the whole table once per section, so fields of one section need not be
        // neighbours in it, and they keep their relative order.
        for (const MetadataField& field : fields) {
            if (field.section != section) continue;
            const auto label = titles().find(field.key);
            const QString text = qs(label == titles().end() ? field.key : localized(label->second));
            QWidget* control = row(field, form);
            // These kinds span the full width because row() already gives them their own label: a
            // line above the editor, or the text of the checkbox. The other kinds get their label
            // in the left column here.
            if (field.kind == Kind::longText || field.kind == Kind::timedLyrics || field.kind == Kind::flag)
                rows->addRow(control);
            else
                rows->addRow(new QLabel(text, form), control);
        }
        sectionsColumn->addLayout(rows);
    }

    sectionsColumn->addWidget(new Eyebrow(local("Your own fields"), form));
    auto* own = new QPlainTextEdit(form);
    own->setFont(editorFont());
    own->setFixedHeight(64);
    own->setAccessibleName(local("Your own fields"));
    // Tab moves on to the next control, as it does in the single-line fields, so a tab character
    // cannot be typed here.
    own->setTabChangesFocus(true);
    own->setPlainText(qs(draft_.custom));
    // Connected after the text is filled in, so opening the form does not write to the draft. The
    // text is kept whole; nothing here splits it into names and values.
    connect(own, &QPlainTextEdit::textChanged, this, [this, own] { draft_.custom = own->toPlainText().toStdString(); });
    sectionsColumn->addWidget(own);
    sectionsColumn->addWidget(
        caption(local("One a line, as NAME = value. MP3, AAC, WAV and AIFF all carry them."), form));
    sectionsColumn->addStretch(1);
    scroll->setWidget(form);
    column->addWidget(scroll, 1);

    // The bottom bar.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("songInfoBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 14, 20, 14);
    barRow->setSpacing(10);
    problemLabel_ = caption(QString(), bar);
    // Allows two lines of the caption's small font, so a long message cannot push the bar up over
    // the form. caption() has already set that font, so the metrics measured here are the right
    // ones.
    problemLabel_->setMaximumHeight(problemLabel_->fontMetrics().lineSpacing() * 2);
    problemLabel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    problemLabel_->hide();
    barRow->addWidget(problemLabel_, 1);
    // While the problem label is hidden, this spacer takes the spare width and keeps the buttons
    // at the right. Once the label shows, its stretch of 1 wins over the 0 here and the message
    // gets the room.
    barRow->addStretch(0);
    auto* cancel = new QPushButton(local("Cancel"), bar);
    auto* saveButton = new QPushButton(local("Save"), bar);
    // Return in a field must never save: no button is a default.
    for (QPushButton* button : {cancel, saveButton}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // Closes without touching the session, so the draft and the picture list are simply never
    // committed.
    connect(cancel, &QPushButton::clicked, this,
            [] { SecondaryWindows::shared().close(SecondaryWindows::Kind::songInfo); });
    connect(saveButton, &QPushButton::clicked, this, &SongInfoView::save);
    barRow->addWidget(cancel);
    barRow->addWidget(saveButton);
    column->addWidget(bar);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works while the focus is on this view or on a widget inside it, and it goes through
    // the Cancel button so both take the same path.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, cancel, &QPushButton::click);
}

// Reads a field of the draft; a missing key reads as an empty text.
std::string SongInfoView::binding(const std::string& key) const {
    const auto found = draft_.text.find(key);
    return found == draft_.text.end() ? std::string() : found->second;
}

// Clearing a field removes its key instead of storing an empty text, so the editors leave one form
// for "not filled in". Blanks count as text and are kept.
void SongInfoView::setBinding(const std::string& key, const std::string& text) {
    if (text.empty()) draft_.text.erase(key);
    else draft_.text[key] = text;
}

// The grey hint for an empty field. It is only displayed and never enters the draft, so leaving a
// field empty does not store the hint. No value means no placeholder is set.
std::optional<std::string> SongInfoView::prompt(const MetadataField& field) const {
    using songinfoview::Kind;
    // Title and tempo are matched by key before the kind is looked at, because their hints come
    // from the project: what would stand in for a missing title, and the tempo of its clock.
    if (field.key == "title") {
        std::string fallback = session.metadataTitleFallback();
        return fallback.empty() ? std::nullopt : std::optional(fallback);
    }
    if (field.key == "bpm") {
        std::string tempo = tempoText(session.state().clock.tempo());
        return tempo.empty() ? std::nullopt : std::optional(tempo);
    }
    switch (field.kind) {
    case Kind::list: return localized("Separate with semicolons");
    case Kind::languages: return "eng; yor";
    case Kind::musicalKey: return "F#m";
    case Kind::isrc: return "USRC17607839";
    case Kind::iswc: return "T-034524680-1";
    case Kind::date: return "YYYY-MM-DD";
    case Kind::url: return "https://";
    case Kind::credits: return localized("guitar: Maya; drums: Theo");
    default: return std::nullopt;
    }
}

// Makes the editor for one field, chosen by its kind. Each one is filled from the draft first and
// connected afterwards, so that only later changes write back.
QWidget* SongInfoView::row(const MetadataField& field, QWidget* parent) {
    using namespace songinfoview;
    const auto title = titles().find(field.key);
    const QString label = qs(title == titles().end() ? field.key : localized(title->second));
    // The handlers below run long after this call has returned, so they capture their own copy of
    // the key and not the field reference.
    const std::string key = field.key;
    switch (field.kind) {
    case Kind::longText:
    case Kind::timedLyrics: {
        auto* box = new QWidget(parent);
        auto* stack = new QVBoxLayout(box);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(4);
        stack->addWidget(new QLabel(label, box));
        auto* editor = new QPlainTextEdit(box);
        editor->setFont(editorFont());
        // The height follows the section, not the kind: any long text in the lyrics section gets
        // the tall editor.
        editor->setFixedHeight(field.section == "lyrics" ? 120 : 56);
        editor->setAccessibleName(label);
        editor->setTabChangesFocus(true);
        editor->setPlainText(qs(binding(key)));
        connect(editor, &QPlainTextEdit::textChanged, this,
                [this, editor, key] { setBinding(key, editor->toPlainText().toStdString()); });
        stack->addWidget(editor);
        if (field.kind == Kind::timedLyrics)
            stack->addWidget(caption(
                local("LRC: a time and a line, such as [01:23.45] Hello. Written as synced lyrics."), box));
        return box;
    }
    case Kind::flag: {
        auto* toggle = new QCheckBox(label, parent);
        toggle->setAccessibleName(label);
        // Only "1" counts as on. Any other stored text shows as unchecked and stays in the draft
        // until the box is toggled; switching off removes the key and does not store "0".
        toggle->setChecked(binding(key) == "1");
        connect(toggle, &QCheckBox::toggled, this, [this, key](bool on) {
            if (on) draft_.text[key] = "1";
            else draft_.text.erase(key);
        });
        return toggle;
    }
    case Kind::advisory: {
        auto* picker = new QComboBox(parent);
        picker->setAccessibleName(label);
        for (const auto& advisory : advisories) picker->addItem(local(advisory.title), QString::fromUtf8(advisory.value));
        const QString stored = qs(binding(key));
        // A combo box selects its first row as soon as items are added, so the row must be set
        // explicitly even when nothing matches and findData() gives -1. An empty binding matches
        // "Not set", whose value is empty.
        picker->setCurrentIndex(picker->findData(stored)); // an unknown text selects no row
        connect(picker, &QComboBox::currentIndexChanged, this, [this, picker, key](int index) {
            // The guard ignores the state with no row selected, so an unknown stored text survives
            // until the user picks a row. Picking "Not set" passes an empty text, and setBinding()
            // then removes the field.
            if (index >= 0) setBinding(key, picker->itemData(index).toString().toStdString());
        });
        return picker;
    }
    default: {
        auto* line = new QLineEdit(parent);
        line->setAccessibleName(label);
        if (const auto placeholder = prompt(field)) line->setPlaceholderText(qs(*placeholder));
        line->setText(qs(binding(key)));
        // textEdited reports only the user's own edits, unlike textChanged, so setting the text
        // from code would not reach the draft.
        connect(line, &QLineEdit::textEdited, this, [this, key](const QString& text) { setBinding(key, text.toStdString()); });
        return line;
    }
    }
}

// Builds the cover row. The square and the Remove button are kept as members because showCover()
// updates both, so they must exist before the call at the end.
QWidget* SongInfoView::cover(QWidget* parent) {
    using namespace songinfoview;
    auto* area = new QWidget(parent);
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    square_ = new SongInfoCover(area);
    row->addWidget(square_, 0, Qt::AlignVCenter);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(6);
    stack->addWidget(new QLabel(local("Cover"), area));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    auto* choose = new QPushButton(local("Choose\u2026"), area);
    remove_ = new QPushButton(local("Remove"), area);
    for (QPushButton* button : {choose, remove_}) button->setAutoDefault(false);
    connect(choose, &QPushButton::clicked, this, &SongInfoView::chooseCover);
    connect(remove_, &QPushButton::clicked, this, [this] {
        // Drops every front cover, not just the one displayed; otherwise a second one would appear
        // in its place. Pictures of other types stay in the list.
        std::erase_if(pictures_, [](const SongMetadata::Picture& p) { return p.type == 3; });
        showCover();
    });
    buttons->addWidget(choose);
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    stack->addWidget(caption(local("JPEG or PNG in the files; other pictures are converted."), area));
    row->addLayout(stack, 1);
    showCover();
    return area;
}

// Brings the square and the Remove button in line with pictures_; it has to be called after each
// change to that list.
void SongInfoView::showCover() {
    const auto front = std::find_if(pictures_.begin(), pictures_.end(),
                                    [](const SongMetadata::Picture& p) { return p.type == 3; });
    // Only the first front cover is tried; a file gone missing shows the well colour.
    square_->setImage(front == pictures_.end() ? QImage() : QImage(QString::fromStdString(front->path)));
    // Depends on the list and not on whether the image loaded, so an entry whose file cannot be
    // read can still be removed.
    remove_->setEnabled(front != pictures_.end());
}

void SongInfoView::showProblem() {
    problemLabel_->setText(problem_ ? QString::fromStdString(*problem_) : QString());
    problemLabel_->setVisible(problem_.has_value());
}

void SongInfoView::chooseCover() {
    Prompter::FilePanel panel;
    panel.title = localized("Choose a Cover");
    for (const char* extension : songinfoview::imageExtensions) panel.extensions.emplace_back(extension);
    const auto chosen = session.prompter().open(panel);
    // A dismissed panel ends here with the list unchanged.
    if (chosen.empty() || chosen.front().empty()) return;
    const auto picture = session.coverPicture(chosen.front());
    if (!picture) return; // the session has said why
    // The old front covers go only once the new picture is in hand, so a file the session turns
    // down leaves the present cover in place. The new one is put first, ahead of the pictures of
    // other types.
    std::erase_if(pictures_, [](const SongMetadata::Picture& p) { return p.type == 3; });
    pictures_.insert(pictures_.begin(), *picture);
    showCover();
}

void SongInfoView::save() {
    std::optional<std::string> problem;
    // The session's metadata is read at this moment and not taken from when the window opened, so
    // the draft is applied to what the project holds now, with original_ as the starting point. An
    // empty result means the draft was refused, with the reason in problem.
    const auto merged = draft_.applied(session.state().metadata, original_, problem);
    if (!merged) {
        problem_ = problem;
        showProblem();
        return;
    }
    SongMetadata candidate = *merged;
    candidate.pictures = pictures_; // the picture list replaces the project's as a whole
    // Checked after the pictures are put in, so the check sees exactly the value that would be
    // committed.
    if (auto refused = Session::metadataProblem(candidate)) {
        problem_ = std::move(refused);
        showProblem();
        return;
    }
    const auto& now = session.state().metadata;
    // With nothing changed, the window closes without calling setMetadata(), so the session is not
    // asked to store the same data again.
    if (candidate.fields == now.fields && candidate.pictures == now.pictures) {
        SecondaryWindows::shared().close(SecondaryWindows::Kind::songInfo);
        return;
    }
    // The window closes only on success, because closing it after a refusal would take the user's
    // edits out of reach.
    const bool committed = session.setMetadata(candidate);
    // A refusal has been shown as the session's notice; the edits stay for another try.
    if (committed) SecondaryWindows::shared().close(SecondaryWindows::Kind::songInfo);
}

} // namespace quorl::studio
