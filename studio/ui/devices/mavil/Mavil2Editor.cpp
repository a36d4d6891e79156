/*
 * Builds the device's editor: a header, a row with display and inspector, a page bar, the current
 * page and a macro strip. Commands to the device pass through message(), which also notes those
 * that may change its state. refresh() queries the device, compares the answers with state_ and
 * emits refreshed; history changes reach it bundled through scheduleRefresh(), the first show
 * calls it directly. Page and view names live in the preferences, and settingChanged() takes up
 * changes to them. relayout() derives the zoom and the fixed sizes from the editor's size, at the
 * end of building and on each resize.
 */
#include "studio/ui/devices/mavil/Mavil2Editor.h"

#include "studio/model/plugins/PluginHost.h"
#include "studio/model/session/Session.h"
#include "studio/model/seams/Preferences.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/mavil/MavilDisplay.h"
#include "studio/ui/devices/mavil/MavilFlow.h"
#include "studio/ui/devices/mavil/MavilMacroStrip.h"
#include "studio/ui/devices/mavil/pages/MavilMatrixPage.h"
#include "studio/ui/devices/mavil/pages/MavilOperatorsPage.h"
#include "studio/ui/devices/mavil/pages/MavilPages.h"
#include "studio/ui/devices/mavil/MavilHeader.h"
#include "studio/ui/devices/mavil/live/MavilLive.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <set>

namespace quorl::studio {

namespace {

// Commands that only read the device: they leave its state as it was, so they must not make the
// next commit store the whole live state (automated values included) in place of the edits.
bool onlyReads(const std::string& text) {
    // A command missing from this set counts as an edit, so a new query has to be added here.
    static const std::set<std::string, std::less<>> reads{"layout.get",     "explore.get", "explore.names",
                                                          "macro.names",    "history.status", "ab.status",
                                                          "presets.tags",   "history.mark"};
    // Only the first word decides, whatever arguments follow; without a space find() gives npos
    // and substr() takes the whole text.
    const auto space = text.find(' ');
    return reads.contains(std::string_view(text).substr(0, space));
}

// A hairline or sized stand-in of the stack.
QWidget* strip(QWidget* parent, const QColor& colour, const char* name) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    // Without auto-fill a plain child widget would not paint the Window colour set in its palette.
    widget->setAutoFillBackground(true);
    QPalette palette = MavilLook::palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    return widget;
}

QWidget* hairline(QWidget* parent, Qt::Orientation orientation) {
    QWidget* line = strip(parent, MavilLook::hairline(), "hairline");
    if (orientation == Qt::Horizontal) line->setFixedHeight(1);
    else line->setFixedWidth(1);
    return line;
}

// Unscaled units; relayout() multiplies the height and the inspector's width by the zoom.
constexpr double pageBarHeight = 30;
constexpr MavilTab::Look pageTab{11.5, 24, pageBarHeight, 0};
constexpr double inspectorWidth = 290;

} // namespace

MavilChannel MavilChannel::of(Session& session) {
    // The functions may outlive the session: once it is destroyed the pointer is null, and they
    // answer with an empty string or a count of 0.
    QPointer<Session> guarded(&session);
    return {[guarded](const std::string& id, const std::string& text) {
                return guarded ? guarded->devices().stockMessage(id, text) : std::string();
            },
            [guarded](const std::string& id, std::vector<float>& into) -> std::size_t {
                // The session reads with the id's own characters: the live views read on every
                // display tick, and no copy of the id is made for it.
                return guarded ? guarded->devices().visualize(id, into) : 0;
            }};
}

Mavil2Editor::Mavil2Editor(Session& session, std::string processorID, QWidget* parent)
    : Mavil2Editor(session, std::move(processorID), MavilChannel::of(session), parent) {}

Mavil2Editor::Mavil2Editor(Session& session, std::string processorID, MavilChannel channel, QWidget* parent)
    : StockEditorBase(deviceName("stock:instrument:mavil"), session, std::move(processorID), parent),
      channel_(std::move(channel)) {
    // Made first, because the watch below and the widgets made in build() take it.
    context_ = std::make_unique<MavilContext>(
        &control(), [this](const std::string& text) { return message(text); }, &session);
    watch_ = new ParamWatch(*context_, this);
    selection_ = new MavilSelection(selected, this);
    ticker_ = new MavilTicker(this);
    setPalette(MavilLook::palette());
    setAutoFillBackground(false);
    Preferences& preferences = session.preferences();
    // Comes before the reads below, so that they can already see the defaults.
    preferences.registerSynthEditorDefaults();
    page_ = preferences.text("mavil.page").value_or("Operators");
    view_ = preferences.text("mavil.view").value_or("Vardel");
    connect(&preferences, &Preferences::changed, this, &Mavil2Editor::settingChanged);
    // Taken before the connection, so that only a change in the number of entries triggers a
    // refresh there; a moved head arrives by the second signal.
    historyCount_ = session.history().size();
    connect(&session, &Session::historyChanged, this, [this] {
        // this->session() is needed because the plain name would mean the constructor's parameter,
        // which the lambda does not capture.
        const std::size_t count = this->session().history().size();
        if (count == historyCount_) return;
        historyCount_ = count;
        scheduleRefresh();
    });
    connect(&session, &Session::historyHeadChanged, this, &Mavil2Editor::scheduleRefresh);
    // Last, because it uses the context, the watch, the selection and the page name set above.
    build();
}

Mavil2Editor::~Mavil2Editor() { *alive_ = false; }

QString Mavil2Editor::shown(const QString& name) {
    // Stored names stay as they are and only the text on show is translated; a name not listed
    // here comes back unchanged.
    static const std::set<QString> known{"Vardel",     "Envelope",       "Spectrum",    "Scope",  "Operators",
                                         "Matrix",     "Modulation",     "Body & Filters", "Voice & Arp", "Effects"};
    return known.contains(name) ? QCoreApplication::translate("Mavil2Editor", name.toUtf8().constData()) : name;
}

std::string Mavil2Editor::op(int index, const std::string& name) {
    // op(2, "level") gives "op.c.level". An index outside 0 to 5 is pulled to the nearest end, so
    // 9 gives the letter f.
    return std::string("op.") + char('a' + std::clamp(index, 0, 5)) + "." + name;
}

std::string Mavil2Editor::pm(int target, int source) {
    // The target comes first: pm(0, 5) gives "pm.a.f".
    return std::string("pm.") + char('a' + std::clamp(target, 0, 5)) + "." + char('a' + std::clamp(source, 0, 5));
}

QWidget* Mavil2Editor::inspector() const { return inspector_->widget(); }

std::string Mavil2Editor::message(const std::string& text) {
    // Marked before the command goes out, so the mark does not depend on the reply or on the
    // channel having a function.
    if (!onlyReads(text)) session().plugins().editedWhole.insert(processorID());
    return channel_.message ? channel_.message(processorID(), text) : std::string();
}

void Mavil2Editor::refresh() {
    ++refreshCount_;
    // Cleared before the queries, so a history signal raised while they run can queue another
    // refresh, and one already queued finds nothing left to do.
    refreshPending_ = false;
    // Starts as a copy, so a field the readers leave alone keeps its last value and does not count
    // as a change.
    mavil::DeviceState next = state_;
    mavil::readLayout(next, message("layout.get"));
    mavil::readExplore(next, message("explore.get"));
    mavil::readCornerNames(next, message("explore.names"));
    mavil::readMacroNames(next, message("macro.names"));
    mavil::readHistory(next, message("history.status"));
    mavil::readCompare(next, message("ab.status"));
    const bool changed = !(next == state_);
    state_ = std::move(next);
    if (changed) update();
    // Emitted with or without a change, so a listener cannot take it as a sign that state_
    // differs.
    emit refreshed();
}

void Mavil2Editor::scheduleRefresh() {
    // One refresh for however many history signals arrive in one turn of the event loop.
    if (refreshPending_) return;
    refreshPending_ = true;
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, this, [this, alive] {
        // A direct refresh() in the meantime has cleared the flag, and the queued one is then
        // dropped.
        if (!alive.expired() && refreshPending_) refresh();
    });
}

std::string Mavil2Editor::pageShown() const {
    // A stored name that matches no page falls back to Operators, while page_ keeps the stored
    // text.
    for (const auto name : pageNames)
        if (name == page_) return page_;
    return "Operators";
}

void Mavil2Editor::build() {
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    // A window smaller than the interface's least size still exists; the content clips.
    stack_->setSizeConstraint(QLayout::SetNoConstraint);

    header_ = new MavilHeader(*this, this);
    stack_->addWidget(header_);
    stack_->addWidget(hairline(this, Qt::Horizontal));

    displayRow_ = strip(this, MavilLook::ground(), "displayRow");
    auto* row = new QHBoxLayout(displayRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    display_ = new MavilDisplay(*this, displayRow_);
    // An operator chosen on a page or in the inspector is the one the graph and envelope show.
    connect(selection_, &MavilSelection::changed, display_, [this] { display_->sync(); });
    // The stretch gives the display the width that the fixed inspector leaves.
    row->addWidget(display_, 1);
    row->addWidget(hairline(displayRow_, Qt::Vertical));
    inspector_ = new QScrollArea(displayRow_);
    inspector_->setObjectName("inspector");
    inspector_->setFrameShape(QFrame::NoFrame);
    inspector_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    inspector_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    inspector_->setWidgetResizable(true);
    auto* inspector = new MavilInspector(*context_, watch_, *selection_, 1, inspector_);
    inspector->setObjectName("inspectorContent");
    inspector_->setWidget(inspector);
    row->addWidget(inspector_);
    stack_->addWidget(displayRow_);
    stack_->addWidget(hairline(this, Qt::Horizontal));

    pageBar_ = strip(this, MavilLook::panel(), "pageBar");
    auto* bar = new QHBoxLayout(pageBar_);
    bar->setSpacing(0);
    for (const auto name : pageNames) {
        auto* tab = new MavilTab(*context_, QString::fromUtf8(name.data(), qsizetype(name.size())), pageTab, pageBar_);
        const std::string chosen(name);
        connect(tab, &QAbstractButton::clicked, this, [this, chosen] {
            session().preferences().set("mavil.page", chosen);
            // The preference's signal only fires on a change; the tab shows its own state.
            page_ = chosen;
            // If the preference changed, settingChanged() may have shown the page already; this
            // call then finds it in place and only sets the tabs again.
            showPage();
        });
        bar->addWidget(tab);
        tabs_.push_back(tab);
    }
    bar->addStretch(1);
    stack_->addWidget(pageBar_);
    stack_->addWidget(hairline(this, Qt::Horizontal));

    pageArea_ = new MavilPageArea(this);
    // The one row with a stretch factor, so it takes the height that the others leave.
    stack_->addWidget(pageArea_, 1);
    stack_->addWidget(hairline(this, Qt::Horizontal));
    macroStrip_ = new MavilMacroStrip(
        *context_, watch_,
        {[this] { return state_.macroNames; },
         [this](int index, const std::string& name) {
             // A negative index becomes a huge number in the cast and is refused along with one
             // past the end.
             if (std::size_t(index) < state_.macroNames.size()) state_.macroNames[std::size_t(index)] = name;
         }},
        [this] {
            // A new name is device state like any sound: it goes into the project as one step.
            session().devices().commitPluginState(processorID());
            // Runs after the commit; its refreshed signal then tells the strip to take up the
            // names read back from the device.
            refresh();
        },
        this);
    connect(this, &Mavil2Editor::refreshed, macroStrip_, &MavilMacroStrip::namesChanged);
    stack_->addWidget(macroStrip_);

    showPage();
    // Needs the widgets made above, since it sets sizes on them without checking for null.
    relayout();
}

void Mavil2Editor::showPage() {
    for (MavilTab* tab : tabs_) tab->setChecked(tab->name.toStdString() == page_);
    const std::string shownPage = pageShown();
    QWidget* current = pageArea_->page();
    // The object name tells which page is on show, so choosing it again keeps the widget instead
    // of building a new one.
    if (current != nullptr && current->objectName().toStdString() == shownPage) return;
    // Pages are built when they are first needed, and again after another has taken their place.
    // The modulation page is given the macro names as they stand at that moment.
    QWidget* page = nullptr;
    if (shownPage == "Matrix") page = new MavilMatrixPage(*context_, watch_);
    else if (shownPage == "Modulation") page = new MavilModulationPage(*context_, watch_, state_.macroNames);
    else if (shownPage == "Body & Filters") page = new MavilBodyPage(*context_, watch_);
    else if (shownPage == "Voice & Arp") page = new MavilVoicePage(*context_, watch_);
    else if (shownPage == "Effects") page = new MavilEffectsPage(*context_, watch_);
    else page = new MavilOperatorsPage(*context_, watch_, *selection_);
    // Has to equal shownPage exactly, or the check above would rebuild the page on each call.
    page->setObjectName(QString::fromStdString(shownPage));
    pageArea_->setPage(page);
}

void Mavil2Editor::relayout() {
    layout_ = mavil::layoutFor(width(), height());
    const double z = layout_.z;
    // The context gets the new zoom before the header is asked for its height.
    context_->setZoom(z);
    // One, two or four rows by the width.
    header_->setFixedHeight(header_->heightFor(width()));
    // Sizes are rounded to whole pixels: at z = 1.5 the inspector is 435 wide, the page bar 45
    // high and its side padding 9.
    displayRow_->setFixedHeight(int(std::lround(layout_.top)));
    inspector_->setFixedWidth(int(std::lround(inspectorWidth * z)));
    pageBar_->setFixedHeight(int(std::lround(pageBarHeight * z)));
    const int pad = int(std::lround(6 * z));
    pageBar_->layout()->setContentsMargins(pad, 0, pad, 0);
    macroStrip_->setAvailableWidth(width());
}

// Runs for changes from elsewhere as well as for this editor's own tab clicks; other keys are
// ignored.
void Mavil2Editor::settingChanged(const std::string& key) {
    Preferences& preferences = session().preferences();
    if (key == "mavil.page") {
        page_ = preferences.text("mavil.page").value_or("Operators");
        showPage();
    } else if (key == "mavil.view") {
        view_ = preferences.text("mavil.view").value_or("Vardel");
        if (display_ != nullptr) display_->showView();
    } else if (key == "mavil.zoom") {
        // Only a change resizes, and only a window that exists; the new size gives the new z.
        const auto zoom = preferences.number("mavil.zoom");
        QWidget* top = window();
        // A zoom has to lie above 0 and go no higher than 8. An editor that is its own window is
        // left at its size.
        if (!zoom || *zoom <= 0 || *zoom > 8 || top == this || top->windowHandle() == nullptr) return;
        top->resize(mavil::windowSizeFor(*zoom));
    }
}

void Mavil2Editor::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Auto-fill is switched off in the constructor, so the ground is painted here and shows
    // wherever no child covers it.
    painter.fillRect(rect(), MavilLook::ground());
}

void Mavil2Editor::resizeEvent(QResizeEvent* event) {
    StockEditorBase::resizeEvent(event);
    // The new size can change the zoom, and with it the fixed heights and widths of the rows.
    relayout();
}

void Mavil2Editor::showEvent(QShowEvent* event) {
    StockEditorBase::showEvent(event);
    // The queries wait for the first show; hiding and showing the editor again does not repeat
    // them.
    if (appeared_) return;
    appeared_ = true;
    // The state is read before the mark is sent. "history.mark" is listed in onlyReads(), so
    // opening the editor does not count as an edit.
    refresh();
    (void)message("history.mark");
}

void Mavil2Editor::changeEvent(QEvent* event) {
    // The studio's theme changes must not undo the editor's own dark look.
    if (event->type() == QEvent::PaletteChange && palette() != MavilLook::palette()) setPalette(MavilLook::palette());
    // setPalette() raises the same event again; the comparison above stops that after one round,
    // because the palette then matches.
    StockEditorBase::changeEvent(event);
}

} // namespace quorl::studio
