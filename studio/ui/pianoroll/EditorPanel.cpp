/*
 * Builds the clip editor's fixed widgets once, then keeps them in step with the session through
 * follow methods that signals rerun. followClip picks which of the three bodies shows, followView
 * which canvas, and followTool which tool controls; the toolbar is fitted again after each of
 * these may have changed its ideal width. The controls write to the session or the preferences,
 * and the display catches up through signals or a direct call. The constructor has to make the
 * toolbar, the canvas pages and the empty state before the first follow calls, because those use
 * the widgets unchecked.
 */
#include "studio/ui/pianoroll/EditorPanel.h"
#include "studio/ui/controls/text/BoundedText.h"

#include "studio/ui/support/EditorViews.h"
#include "studio/model/values/Grid.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/session/Session.h"
#include "studio/ui/audioclip/AudioClipEditor.h"
#include "studio/ui/controls/buttons/ChipButtonStyle.h"
#include "studio/ui/controls/buttons/SegmentBar.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/harmony/HarmonyControls.h"
#include "studio/ui/harmony/TonnetzCanvasView.h"
#include "studio/ui/orbit/OrbitCanvasView.h"
#include "studio/ui/orbit/OrbitControls.h"
#include "studio/ui/pianoroll/PianoRollCanvas.h"
#include "studio/ui/pianoroll/PianoRollCanvasView.h"
#include "studio/ui/pianoroll/PianoRollGeometry.h"
#include "studio/ui/pianoroll/ShapeControls.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/transport/GridMenu.h"
#include "studio/ui/arrangement/ArrangementSelectionBar.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace {

// The toolbar is 36 high in one row and 36 + 32 = 68 when folded into two.
constexpr int rowHeight = 36;
constexpr int secondRowHeight = 32;
constexpr int padding = 12;
constexpr int spacing = 10;
constexpr int leastGap = 4;
constexpr int nameWidth = 180;

// A widget filled with one palette colour.
class Ground final : public QWidget {
public:
    // Takes a pointer to a palette member rather than a colour, so each paint reads the palette of
    // that moment and a theme change needs no more than a repaint.
    Ground(QColor ThemeColors::*color, QWidget* parent) : QWidget(parent), color_(color) {
        // Tells Qt that paintEvent covers the whole rectangle, so Qt does not clear the background
        // first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), ThemeColors::current().*color_); }

private:
    QColor ThemeColors::*color_;
};

// The 8-point dot in the colour of the clip's track.
class TrackDot final : public QWidget {
public:
    TrackDot(Session& session, QWidget* parent) : QWidget(parent), session_(session) { setFixedSize(8, 8); }
    // followClip writes this and asks for the repaint; assigning it alone changes nothing on
    // screen.
    std::string trackID;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Looked up at each paint, so the plain update on trackColorsChanged is enough to show a
        // new colour.
        painter.setBrush(toQColor(session_.trackColor(trackID)));
        painter.drawEllipse(QRectF(0, 0, 8, 8));
    }

private:
    Session& session_;
};

// The empty state's symbol, 26 points light in `dim`.
class SymbolView final : public QWidget {
public:
    SymbolView(QString name, double points, QWidget* parent) : QWidget(parent), name_(std::move(name)), points_(points) {
        // Rounded up, so a fractional symbol size still fits inside the whole-pixel widget.
        const int side = static_cast<int>(std::ceil(SymbolImages::side(points)));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        SymbolImages::draw(painter, QRectF(rect()).center(), name_, points_, ThemeColors::current().dim);
    }

private:
    QString name_;
    double points_;
};

QLabel* label(const QFont& font, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setFont(font);
    // Track names are shown in these labels; without this Qt could take a name with tags in it for
    // rich text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

// The colour goes into the label's own palette and stays there until the next call, which is why
// the constructor tints every label again when the theme changes.
void tint(QLabel* l, const QColor& color) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
}

QHBoxLayout* row(QWidget* w, int margin) {
    auto* layout = new QHBoxLayout(w);
    layout->setContentsMargins(margin, 0, margin, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The flexible gap between the parts of a row, at least `leastGap` wide. A box layout puts no
// spacing beside a spacer, so the gap carries the spacing after it itself.
QSpacerItem* gap() { return new QSpacerItem(leastGap + spacing, 0, QSizePolicy::Expanding, QSizePolicy::Minimum); }

// followClip comes through here on every state change, so an unchanged text ends at a comparison.
void setTextIfChanged(QLabel* l, const QString& text) {
    if (l->text() != text) l->setText(text);
}

} // namespace

EditorPanel::EditorPanel(Session& session_, std::string viewKey_, std::string viewDefault_, QWidget* parent)
    : QWidget(parent), session(session_), viewKey(std::move(viewKey_)), viewDefault(std::move(viewDefault_)) {
    setObjectName(QStringLiteral("editorPanel"));
    body_ = new QStackedLayout(this);
    body_->setContentsMargins(0, 0, 0, 0);

    midi_ = new QWidget(this);
    auto* midiLayout = new QVBoxLayout(midi_);
    midiLayout->setContentsMargins(0, 0, 0, 0);
    midiLayout->setSpacing(0);
    // Parents the toolbar to midi_, so midi_ has to exist by now.
    buildToolbar();
    midiLayout->addWidget(toolbar_);
    midiLayout->addWidget(new Hairline(false, true, midi_));
    content_ = new QStackedWidget(midi_);
    notesPage_ = new QWidget(content_);
    auto* notesLayout = new QVBoxLayout(notesPage_);
    notesLayout->setContentsMargins(0, 0, 0, 0);
    notesLayout->setSpacing(0);
    pianoRoll_ = new PianoRollCanvasView(session, notesPage_);
    notesLayout->addWidget(pianoRoll_);
    // The bar is in no layout: it floats over the piano roll as a sibling, and eventFilter gives
    // it its place. The three filters below are what trigger that placing.
    selectionBar_ = new NoteSelectionBar(session, notesPage_);
    selectionBar_->raise();
    notesPage_->installEventFilter(this);
    selectionBar_->installEventFilter(this);
    pianoRoll_->installEventFilter(this);
    content_->addWidget(notesPage_);
    // Stretch 1 gives the canvas all the height that the fixed-height toolbar and the hairline
    // leave.
    midiLayout->addWidget(content_, 1);
    body_->addWidget(midi_);

    audio_ = new QWidget(this);
    auto* audioLayout = new QVBoxLayout(audio_);
    audioLayout->setContentsMargins(0, 0, 0, 0);
    body_->addWidget(audio_);

    buildEmptyState();
    body_->addWidget(emptyState_);

    connect(&session, &Session::editorClipIDChanged, this, &EditorPanel::followClip);
    // The open clip can change without its ID changing, for example in length or track name, so
    // state changes are followed as well.
    connect(&session, &Session::stateChanged, this, &EditorPanel::followClip);
    connect(&session, &Session::selectionChanged, this, &EditorPanel::followEmpty);
    // The track's note input can be switched without another selection.
    connect(&session, &Session::stateChanged, this, &EditorPanel::followEmpty);
    connect(&session, &Session::pianoToolChanged, this, &EditorPanel::followTool);
    connect(&session, &Session::trackColorsChanged, dot_, qOverload<>(&QWidget::update));
    // Catches a view text stored under the same key by other code; setView also calls followView
    // directly.
    connect(&session.preferences(), &Preferences::changed, this, [this](const std::string& key) {
        if (key == viewKey) followView();
    });
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, [this] {
        const ThemeColors& c = ThemeColors::current();
        tint(name_, c.silver);
        tint(length_, c.dim);
        tint(count_, c.dim);
        tint(instruction_, c.dim);
        // Found by object name, so a label in the empty state that should follow the theme in
        // `muted` must carry the name "emptyText".
        for (QLabel* l : emptyState_->findChildren<QLabel*>(QStringLiteral("emptyText"))) tint(l, c.muted);
    });
    // Signals report later changes alone, so the starting state is pulled in here.
    followView();
    followTool();
    followClip();
}

std::string EditorPanel::view() const { return session.preferences().text(viewKey).value_or(viewDefault); }

void EditorPanel::setView(const std::string& value) {
    session.preferences().set(viewKey, value);
    followView(); // also when the stored text was the same
}

QWidget* EditorPanel::body() const { return body_->currentWidget(); }

// ---------------------------------------------------------------- toolbar

void EditorPanel::buildToolbar() {
    toolbar_ = new Ground(&ThemeColors::surface, midi_);
    toolbar_->setObjectName(QStringLiteral("pianoToolbar"));
    // Page 0 is the single row and page 1 the folded pair; showRows selects them by these numbers,
    // so the order of the two addWidget calls on rows_ matters.
    rows_ = new QStackedLayout(toolbar_);
    rows_->setContentsMargins(0, 0, 0, 0);
    const ThemeColors& c = ThemeColors::current();

    leading_ = new QWidget(toolbar_);
    auto* lead = row(leading_, 0);
    auto* dot = new TrackDot(session, leading_);
    dot_ = dot;
    name_ = label(controlFont(12, QFont::DemiBold), leading_);
    // followClip elides the name to this same width, so the two must agree or the label would cut
    // the text without an ellipsis.
    name_->setMaximumWidth(nameWidth);
    tint(name_, c.silver);
    length_ = label(controlFont(11), leading_);
    length_->setMinimumWidth(0);
    // A box layout counts an Ignored width as 0 in its size hint, so a long clip length does not
    // push the toolbar into two rows; the label takes whatever room is left.
    length_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    tint(length_, c.dim);
    // The first string of each segment is the very text that is stored and that followView
    // compares, so renaming one would orphan the choices already stored.
    viewSwitch_ = new SegmentBar(
        QStringLiteral("View"),
        {[this] { return QVariant(QString::fromStdString(view())); },
         [this](const QVariant& v) { setView(v.toString().toStdString()); }, {}},
        {{QStringLiteral("notes"), QStringLiteral("Notes"), QStringLiteral("pianokeys"),
          QStringLiteral("Notes: the piano roll")},
         {QStringLiteral("orbits"), QStringLiteral("Orbits"), QStringLiteral("circle.circle"),
          QStringLiteral("Orbits: the clip as a circle, a ring per pitch, the other parts circling inside at their "
                         "own lengths")},
         {QStringLiteral("harmony"), QStringLiteral("Harmony"), QStringLiteral("triangle"),
          QStringLiteral("Harmony: chords as triangles to play and drag across (Shift-click writes one at the "
                         "playhead); the song's chords light up as it plays")}},
        22, false, std::nullopt, leading_);
    lead->addWidget(dot);
    lead->addWidget(name_);
    lead->addWidget(length_);
    lead->addWidget(viewSwitch_);

    viewControls_ = new QWidget(toolbar_);
    auto* controls = row(viewControls_, 0);
    Session* s = &session;
    toolPicker_ = new SegmentBar(
        QStringLiteral("Tool"),
        bindSegmentBar<PianoTool>([s] { return s->pianoTool(); },
                                  [this, s](const PianoTool& tool) {
                                      s->setPianoTool(tool);
                                      focusPianoRoll();
                                  }),
        {segmentItem(PianoTool::pointer, QStringLiteral("Pointer"), QStringLiteral("cursorarrow"),
                     QStringLiteral("Pointer: select and move (double-click adds a note)")),
         segmentItem(PianoTool::pencil, QStringLiteral("Pencil"), QStringLiteral("pencil"),
                     QStringLiteral("Pencil: click to draw notes")),
         segmentItem(PianoTool::slide, QStringLiteral("Slide"),
                     QStringLiteral("point.topleft.down.to.point.bottomright.curvepath"),
                     QStringLiteral("Slide (G): drag from a point in a note to the pitch and time it glides to")),
         segmentItem(PianoTool::mute, QStringLiteral("Mute"), QStringLiteral("speaker.slash"),
                     QStringLiteral("Mute: click a note, or drag across notes, to mute or unmute them")),
         segmentItem(PianoTool::shape, QStringLiteral("Shape"), QStringLiteral("scribble"),
                     QStringLiteral("Shape: draw a melody's line; it becomes notes on the song's scale, a grid step "
                                    "each"))},
        22, false, std::nullopt, viewControls_);
    shapeControls_ = new ShapeControls(EditorViews::shared(), viewControls_);
    gridMenu_ = new GridMenu(session, viewControls_, GridMenu::Grouping::separated);
    orbitControls_ = new OrbitControls(EditorViews::shared(), viewControls_);
    harmonyControls_ = new HarmonyControls(EditorViews::shared(), viewControls_);
    quantize_ = new QPushButton(QStringLiteral("Quantize"), viewControls_);
    ChipButtonStyle::apply(quantize_, false);
    quantize_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Explained::attach(quantize_, explained(QStringLiteral("Snap note starts to the grid (Q)")));
    connect(quantize_, &QPushButton::clicked, this, [this, s] {
        s->notes().quantizeSelectedNotes();
        focusPianoRoll();
    });
    // All the controls share one row. followView and followTool hide those the current view or
    // tool has no use for, and a hidden widget adds nothing to the row's size hint.
    for (QWidget* w : std::initializer_list<QWidget*>{toolPicker_, shapeControls_, gridMenu_, orbitControls_,
                                                      harmonyControls_, quantize_})
        controls->addWidget(w);

    trailing_ = new QWidget(toolbar_);
    auto* trail = row(trailing_, 0);
    count_ = label(controlFont(11), trailing_);
    count_->setMinimumWidth(0);
    // Left out of the toolbar's ideal width in the same way as the clip length.
    count_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    tint(count_, c.dim);
    whole_ = new ToolButton(
            QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral("Show the whole clip"), false, 28,
            [this, s] {
                // Uses the clip followClip last kept but reads the notes at the click. With no
                // MIDI clip open shownClip_ is empty and the click does nothing.
                if (shownClip_) s->pianoViewport().frame(*shownClip_, s->notes().editorNotes());
            },
            trailing_);
    close_ = new ToolButton(QStringLiteral("xmark"), QStringLiteral("Close editor"), false, 28,
                            [this] { closeEditor(); }, trailing_);
    trail->addWidget(count_);
    trail->addWidget(whole_);
    trail->addWidget(close_);

    oneRow_ = new QWidget(toolbar_);
    auto* one = row(oneRow_, padding);
    // The parts start out in the one-row page, matching twoRows_ = false, so showRows has nothing
    // to move until the toolbar first has to fold.
    one->addWidget(leading_);
    one->addWidget(viewControls_);
    one->addItem(gap());
    one->addWidget(trailing_);
    rows_->addWidget(oneRow_);

    twoRowPage_ = new QWidget(toolbar_);
    auto* two = new QVBoxLayout(twoRowPage_);
    two->setContentsMargins(0, 0, 0, 0);
    two->setSpacing(0);
    firstRow_ = new QWidget(twoRowPage_);
    firstRow_->setFixedHeight(rowHeight);
    auto* first = row(firstRow_, padding);
    // The gap stays in this row for good; showRows puts the leading part before it and the
    // trailing part after it.
    first->addItem(gap());
    secondRow_ = new QWidget(twoRowPage_);
    secondRow_->setFixedHeight(secondRowHeight);
    auto* second = row(secondRow_, padding);
    // Takes up the spare width, so the controls inserted before it keep to the left.
    second->addStretch(1);
    two->addWidget(firstRow_);
    two->addWidget(secondRow_);
    rows_->addWidget(twoRowPage_);
    toolbar_->setFixedHeight(rowHeight);
    // However narrow the dock, the toolbar folds rather than widening the panel.
    toolbar_->setMinimumWidth(1);
}

// Works from size hints rather than present widths, so the answer does not depend on which page
// holds the parts, and folding does not itself alter the decision. With parts asking for 300, 400
// and 100 it is 24 + 800 + 30 + 4 = 858.
int EditorPanel::oneRowWidth() const {
    // The parts, the spacing between them and on both sides of the gap, and the gap itself.
    return 2 * padding + leading_->sizeHint().width() + viewControls_->sizeHint().width() +
           trailing_->sizeHint().width() + 3 * spacing + leastGap;
}

void EditorPanel::showRows(bool two) {
    // Resizing brings a call for every step of a drag; this stops those that would leave the
    // arrangement as it is.
    if (two == twoRows_ && rows_->currentIndex() == (two ? 1 : 0)) return;
    twoRows_ = two;
    // The casts hold because row() gives each of these widgets a QHBoxLayout.
    auto* one = static_cast<QBoxLayout*>(oneRow_->layout());
    auto* first = static_cast<QBoxLayout*>(firstRow_->layout());
    auto* second = static_cast<QBoxLayout*>(secondRow_->layout());
    // The parts are taken out of all three layouts without asking where they are; removing a
    // widget from a layout that does not hold it has no effect.
    for (QBoxLayout* l : {one, first, second})
        for (QWidget* w : {leading_, viewControls_, trailing_}) l->removeWidget(w);
    if (two) {
        // Index 0 lands before the row's gap and addWidget after it, which gives leading, gap,
        // trailing.
        first->insertWidget(0, leading_);
        first->addWidget(trailing_);
        second->insertWidget(0, viewControls_);
    } else {
        // Gives leading, controls, gap, trailing.
        one->insertWidget(0, leading_);
        one->insertWidget(1, viewControls_);
        one->addWidget(trailing_);
    }
    // Entering the other page's layout gives a part a new parent, and Qt hides a widget whose
    // parent changes. Showing the parts does not bring back the controls that followView and
    // followTool hid inside them.
    for (QWidget* w : {leading_, viewControls_, trailing_}) w->show();
    rows_->setCurrentIndex(two ? 1 : 0);
    toolbar_->setFixedHeight(two ? rowHeight + secondRowHeight : rowHeight);
}

// An exact fit stays in one row: if the parts ask for 858, a panel 858 wide keeps one row and one
// 857 wide folds.
void EditorPanel::fitToolbar() { showRows(oneRowWidth() > width()); }

void EditorPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitToolbar();
}

bool EditorPanel::eventFilter(QObject* watched, QEvent* event) {
    // Placed again whenever the page or the bar's own content changes size.
    const bool page = (watched == notesPage_ || watched == pianoRoll_) && event->type() == QEvent::Resize;
    const QEvent::Type type = event->type();
    // LayoutRequest reports that the bar's content wants another size. On that event and on Show
    // the size hint is used, while on the bar's own Resize the size it has just taken is kept.
    const bool bar = watched == selectionBar_ &&
                     (type == QEvent::LayoutRequest || type == QEvent::Show || type == QEvent::Resize);
    if (page || bar) {
        // At the top right of the notes, below the ruler: the bar never hides the bar numbers
        // or the loop and playhead marks drawn there. A bar that sizes itself to what it offers
        // is placed again, and placing it a second time changes nothing.
        const QSize size = type == QEvent::Resize && bar ? selectionBar_->size() : selectionBar_->sizeHint();
        const QRect roll = pianoRoll_->geometry();
        // QRect::right() is the last column inside the rectangle, hence the + 1. A roll at x = 0
        // that is 800 wide, with a bar of 200, gives 799 + 1 - 200 = 600, flush with the right
        // edge. The ruler height is rounded up so the bar does not overlap its last fraction of a
        // pixel.
        const QRect placed(roll.right() + 1 - size.width(), roll.top() + int(std::ceil(pianoroll::rulerHeight)),
                           size.width(), size.height());
        // Setting a new size sends the bar's Resize back through this filter. That pass takes the
        // size just set, arrives at the same rectangle and stops, so the placing does not go round
        // in circles.
        if (selectionBar_->geometry() != placed) selectionBar_->setGeometry(placed);
        selectionBar_->raise();
    }
    // The filter just watches: the event goes on to its receiver whether or not the bar was
    // placed.
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- following the session

void EditorPanel::followClip() {
    // The cases are tried in order: a MIDI clip, then an audio clip, then the empty state. The
    // first two return early.
    const auto clip = session.notes().editorClip();
    if (clip) {
        if (body_->currentWidget() != midi_) body_->setCurrentWidget(midi_);
        // An audio editor exists only while its clip is the one open. The pointer is cleared along
        // with it, since later calls test it and audioEditor() hands it out.
        if (audioEditor_ != nullptr) {
            delete audioEditor_;
            audioEditor_ = nullptr;
        }
        // A copy, so it shows the clip as of this call; each state change renews it.
        shownClip_ = clip;
        const Track* track = session.state().track(clip->trackID);
        // dot_ is declared as a plain QWidget because TrackDot is local to this file; buildToolbar
        // puts a TrackDot there.
        auto* dot = static_cast<TrackDot*>(dot_);
        if (dot->trackID != clip->trackID) {
            dot->trackID = clip->trackID;
            dot->update();
        }
        // The clip's track may not be found in the state; the label then falls back to a fixed
        // text.
        const QString name = track != nullptr ? boundedText(track->name) : QStringLiteral("MIDI Clip");
        setTextIfChanged(name_, name_->fontMetrics().elidedText(name, Qt::ElideRight, nameWidth));
        // The label may show a shortened name, so the tooltip carries the text before eliding.
        name_->setToolTip(name);
        setTextIfChanged(length_, QString::fromStdString(session.state().clock.lengthLabel(clip->lengthTicks)));
        followNotes();
        // Comes last, because the new name may have changed the width the toolbar asks for.
        fitToolbar();
        return;
    }
    shownClip_.reset();
    if (const auto audio = session.editorAudioClip()) {
        // The editor is kept while the same clip stays open, so a state change does not throw away
        // what it shows; another clip ID gets a new editor. Deleting a null pointer on the first
        // opening is harmless.
        if (audioEditor_ == nullptr || audioEditor_->clip.id != audio->id) {
            delete audioEditor_;
            audioEditor_ = new AudioClipEditor(session, *audio, tempoText_, "clipEditor.view", audio_);
            audio_->layout()->addWidget(audioEditor_);
        }
        if (body_->currentWidget() != audio_) body_->setCurrentWidget(audio_);
        return;
    }
    if (audioEditor_ != nullptr) {
        delete audioEditor_;
        audioEditor_ = nullptr;
    }
    // Brings the offer up to date before its page is put on screen.
    followEmpty();
    if (body_->currentWidget() != emptyState_) body_->setCurrentWidget(emptyState_);
}

// Has no signal of its own: followClip calls it, so the count is renewed on each state change
// while a MIDI clip is open.
void EditorPanel::followNotes() {
    setTextIfChanged(count_, QStringLiteral("%1 notes").arg(session.notes().editorNotes().size()));
}

void EditorPanel::followView() {
    const std::string v = view();
    // An unknown text counts as notes but not as known. With "other" stored, the piano roll shows
    // without the tool picker or the whole-clip button.
    const bool notes = v != "orbits" && v != "harmony";
    const bool known = v == "notes" || !notes;
    viewSwitch_->rebuild();
    toolPicker_->setVisible(known && notes);
    gridMenu_->setVisible(v != "harmony");
    orbitControls_->setVisible(v == "orbits");
    harmonyControls_->setVisible(v == "harmony");
    whole_->setVisible(v == "notes");
    if (notes) {
        content_->setCurrentWidget(notesPage_);
    } else if (v == "orbits") {
        // Made the first time this view is chosen and then kept by content_, so orbitView() is
        // null until then. The harmony view works the same way.
        if (orbitView_ == nullptr) content_->addWidget(orbitView_ = new OrbitCanvasView(session, content_));
        content_->setCurrentWidget(orbitView_);
    } else {
        if (tonnetzView_ == nullptr) content_->addWidget(tonnetzView_ = new TonnetzCanvasView(session, content_));
        content_->setCurrentWidget(tonnetzView_);
    }
    // The tool controls depend on the view too, and followTool ends by fitting the toolbar to the
    // controls just shown or hidden.
    followTool();
}

void EditorPanel::followTool() {
    toolPicker_->rebuild();
    const bool notes = view() == "notes";
    const bool shape = session.pianoTool() == PianoTool::shape;
    // isVisibleTo asks whether the control would show if viewControls_ did. isVisible() would be
    // false for every control while the panel is hidden, and the comparison would go wrong. In the
    // notes view the shape tool shows the shape controls and any other tool shows Quantize; in the
    // other views neither shows.
    if (shapeControls_->isVisibleTo(viewControls_) != (notes && shape)) shapeControls_->setVisible(notes && shape);
    if (quantize_->isVisibleTo(viewControls_) != (notes && !shape)) quantize_->setVisible(notes && !shape);
    fitToolbar();
}

namespace {
// Shared by the offer and by createClip, so the button appears under the same condition that the
// click tests. A bus is refused whatever its input says.
bool takesNotes(const Track& track) { return track.kind != TrackKind::bus && track.input.notes; }
} // namespace

void EditorPanel::followEmpty() {
    const auto track = session.primaryTrack();
    // Only a track that takes notes is offered a MIDI clip: on an audio track it would lie
    // over the audio and play nothing.
    const bool offer = track && takesNotes(*track);
    // Without a track to offer, the old text stays on the button, which is hidden just below.
    if (offer)
        newClip_->setText(QStringLiteral("New MIDI Clip on \u201C%1\u201D").arg(boundedText(track->name)));
    // Exactly one of the button and the instruction shows.
    newClip_->setVisible(offer);
    instruction_->setVisible(!offer);
}

// Called after a toolbar action, so that keys go to the notes again instead of to the control
// clicked. It sets both the Qt focus and the session's own record of what is being edited.
void EditorPanel::focusPianoRoll() {
    // Compares with "notes" itself, so an unknown view text leaves the focus alone although the
    // piano roll shows.
    if (view() != "notes" || !session.notes().editorClip()) return;
    pianoRoll_->canvas()->setFocus(Qt::OtherFocusReason);
    if (session.focus() != EditingFocus::pianoRoll) session.setFocus(EditingFocus::pianoRoll);
}

// The open clip and the dock's panel are separate session settings. Clearing the clip alone would
// leave the dock on the editor, so it is sent to the mixer, unless it already shows something
// else.
void EditorPanel::closeEditor() {
    if (session.editorClipID()) session.setEditorClipID(std::nullopt);
    if (session.lowerPanel() == LowerPanel::editor) session.setLowerPanel(LowerPanel::mixer);
}

// ---------------------------------------------------------------- empty state

void EditorPanel::buildEmptyState() {
    emptyState_ = new Ground(&ThemeColors::graphite, this);
    emptyState_->setObjectName(QStringLiteral("emptyState"));
    auto* layout = new QVBoxLayout(emptyState_);
    layout->setSpacing(12);
    // This stretch and the one at the end share the spare height equally and keep the content in
    // the vertical middle.
    layout->addStretch(1);
    layout->addWidget(new SymbolView(QStringLiteral("pianokeys"), 26, emptyState_), 0, Qt::AlignHCenter);
    auto* text = label(controlFont(13, QFont::Medium), emptyState_);
    text->setObjectName(QStringLiteral("emptyText"));
    text->setText(QStringLiteral("Double-click a clip to edit it here"));
    tint(text, ThemeColors::current().muted);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    // Left without text here; followEmpty writes the track's name into it and decides whether it
    // shows.
    newClip_ = new QPushButton(emptyState_);
    ChipButtonStyle::apply(newClip_, true);
    connect(newClip_, &QPushButton::clicked, this, &EditorPanel::createClip);
    layout->addWidget(newClip_, 0, Qt::AlignHCenter);
    instruction_ = label(controlFont(11.5), emptyState_);
    instruction_->setText(
        QStringLiteral("Select a track, or double-click empty space on a track that takes notes, to create a MIDI clip."));
    instruction_->setAlignment(Qt::AlignHCenter);
    instruction_->setWordWrap(true);
    tint(instruction_, ThemeColors::current().dim);
    layout->addWidget(instruction_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

std::int64_t EditorPanel::newClipTick(const MusicalClock& clock, std::int64_t position) {
    // A whole note is 3840 ticks here, so a beat is 960 in 4/4 and 480 in 6/8, and a bar 3840 and
    // 2880. The lower limit of 1 prevents a division by zero.
    const std::int64_t beat = 3840 / std::max(clock.denominator(), 1);
    const std::int64_t bar = std::max(clock.numerator(), 1) * beat;
    std::int64_t t = clock.ticksForSamples(position);
    // Integer division drops the part of the bar already played: in 4/4, tick 5000 gives 3840 * 1
    // = 3840. A denominator above 3840 makes the bar 0, and the tick then stays unrounded.
    if (bar > 0) t = bar * (t / bar);
    // Division rounds towards zero, so a tick of -5000 would come out as -3840; such positions go
    // to 0.
    return std::max<std::int64_t>(t, 0);
}

// Looks the track up again at the click rather than relying on what the button's text named, and
// does nothing if it is gone or takes no notes. The playhead is likewise read at this moment.
void EditorPanel::createClip() {
    const auto track = session.primaryTrack();
    if (!track || !takesNotes(*track)) return;
    session.notes().createMidiClip(track->id, newClipTick(session.state().clock, session.transportClock().position()),
                                   std::nullopt, true);
}

} // namespace quorl::studio
