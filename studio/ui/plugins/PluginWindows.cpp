/*
 * Puts plug-in editors into floating tool windows, sizes and places them, and remembers the size
 * of the resizable ones. StudioPluginWindows::present measures the editor, builds a panel around
 * it, applies size limits, then places and shows it. A FittingEditorController reads its starting
 * size from the shared preferences, and present installs the callback that writes the size back
 * under the same key. The preferences have to be set before such an editor is built, or its
 * remembered size is not read. Panel sizes include the title row of 28; editor sizes and stored
 * sizes do not.
 */
#include "studio/ui/plugins/PluginWindows.h"

#include "studio/model/plugins/PluginEditorController.h"
#include "studio/model/seams/Preferences.h"
#include "studio/ui/support/StudioViews.h"
#include "studio/ui/support/WindowRegistry.h"
#include "studio/ui/support/Attachment.h"
#include "studio/ui/support/WindowCloseObserver.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSizeGrip>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace quorl::studio {

namespace plugin_panel_detail {

// Returned by reference so that setter and getter work on one pointer. It starts null, and sizes
// are neither restored nor saved while it is.
Preferences*& preferences() {
    static Preferences* shared = nullptr;
    return shared;
}

// Both limits are strict: 40 by 30 fails, 41 by 31 passes. The invalid (-1, -1) hint of a widget
// without a layout fails too.
bool qualifies(QSize size) { return size.width() > 40 && size.height() > 30; }

} // namespace plugin_panel_detail

// ---------------------------------------------------------------- fitting editor

FittingEditorController::FittingEditorController(QWidget* content, QSize size, QSize minimum, std::string key)
    : sizeKey(std::move(key)), content_(content), minimum_(minimum), initial_(size) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    if (content_ != nullptr) layout->addWidget(content_);
    if (Preferences* stored = preferences())
        if (const auto text = stored->text(preferenceKey(sizeKey))) {
            // An unreadable text is the zero size, raised to the minimum like any other.
            const QSizeF remembered = PluginWindowRules::sizeFromText(QString::fromStdString(*text));
            // Width and height are raised separately: a remembered 300.4 by 250 with a minimum of
            // 320 by 200 becomes 320 by 250. The size given by the caller is not raised here.
            initial_ = QSize(std::max(int(std::lround(remembered.width())), minimum_.width()),
                             std::max(int(std::lround(remembered.height())), minimum_.height()));
        }
    resize(initial_);
}

void FittingEditorController::setPreferences(Preferences* p) { plugin_panel_detail::preferences() = p; }
Preferences* FittingEditorController::preferences() { return plugin_panel_detail::preferences(); }

// ---------------------------------------------------------------- the panel

FloatingPluginPanel::FloatingPluginPanel(QWidget* editor, PluginWindowFactory::Setup setup, TimerService* timers)
    : QWidget(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint),
      editor_(editor), onActivate_(std::move(setup.onFocus)) {
    setObjectName(QStringLiteral("pluginPanel"));
    markPluginPanel(*this);
    WindowRegistry::add(this);
    setWindowTitle(QString::fromStdString(setup.title));
    // Closing must leave the object alive: the caller owns the panel through a unique_ptr and can
    // show it again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    WindowLevels::setLevel(*this, WindowLevels::floating);
    Collection::setBehavior(*this, Collection::fullScreenAuxiliary | Collection::fullScreenNone);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    if (editor != nullptr) layout->addWidget(editor, 1);
    Attachment::addPin(*this, "plugin", setup.accessory);
    observer_ = WindowCloseObserver::install(*this, std::move(setup.onClose), nullptr, std::nullopt, timers);
    // Presses reach the panel's children first: watch them all on their way.
    qApp->installEventFilter(this);
}

FloatingPluginPanel::~FloatingPluginPanel() {
    // qApp is null once the application object is gone, which can happen before a panel is
    // destroyed at exit.
    if (qApp != nullptr) qApp->removeEventFilter(this);
}

std::string FloatingPluginPanel::title() const { return windowTitle().toStdString(); }
void FloatingPluginPanel::setTitle(const std::string& title) { setWindowTitle(QString::fromStdString(title)); }

void FloatingPluginPanel::setAttached(bool attached) {
    if (attached) Attachment::attach(*this);
    else Attachment::detach(*this);
}

bool FloatingPluginPanel::attached() const { return Attachment::isAttached(*this); }

void FloatingPluginPanel::orderFront() {
    WindowLevels::setLevel(*this, WindowLevels::floating);
    show();
    raise();
}

void FloatingPluginPanel::orderOut() { hide(); }

void FloatingPluginPanel::performClose() {
    // The close event runs the observer's action; the panel only hides.
    close();
}

void FloatingPluginPanel::activate() {
    WindowLevels::setLevel(*this, WindowLevels::floating);
    raise();
    if (frontmostHostWindow(static_cast<unsigned long>(winId()))) {
        // No window list here to order against (see frontmostHostWindow).
    }
    if (onActivate_) onActivate_();
}

QSize FloatingPluginPanel::constrainedSize(QSize proposed) const {
    // expandedTo takes the larger value per dimension: 300 by 500 against a minimum of 320 by 228
    // gives 320 by 500.
    if (observer_ != nullptr && observer_->minimum) return proposed.expandedTo(*observer_->minimum);
    return proposed;
}

std::optional<unsigned long> FloatingPluginPanel::frontmostHostWindow(unsigned long) { return std::nullopt; }

std::optional<PluginEditorLayout> FloatingPluginPanel::layout() const {
    PluginEditorLayout shown;
    shown.contentWidth = width();
    shown.contentHeight = height();
    if (editor_ == nullptr) return shown;
    QRect area = editor_->geometry();
    // The first child widget that is not a window of its own stands for the editor's area, with
    // its position turned into panel coordinates. With no such child the editor's own geometry is
    // reported.
    for (QObject* child : editor_->children())
        if (auto* inner = qobject_cast<QWidget*>(child); inner != nullptr && !inner->isWindow()) {
            area = QRect(inner->mapTo(this, QPoint(0, 0)), inner->size());
            break;
        }
    shown.editorX = area.x();
    shown.editorY = area.y();
    shown.editorWidth = area.width();
    shown.editorHeight = area.height();
    return shown;
}

// Sees the events of the whole application, so the type tests come first and the casts depend on
// them. Presses in other windows, including popups opened from this panel, fail the window() test.
// The base call returns false, so the press still reaches the control under it.
bool FloatingPluginPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* pressed = static_cast<QWidget*>(watched);
        const auto button = static_cast<QMouseEvent*>(event)->button();
        // A press not taken by a child travels up to its parents, as a copy with the same
        // time: act on it once.
        const auto stamp = static_cast<QMouseEvent*>(event)->timestamp();
        const bool seen = lastPressTime_ && *lastPressTime_ == stamp;
        if (!seen && pressed->window() == this && (button == Qt::LeftButton || button == Qt::RightButton)) {
            lastPressTime_ = stamp;
            activate();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FloatingPluginPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A plug-in's own editor sizes its window: it asks through its controller, which resizes
    // this window to the editor alone; the title row goes on top, and a size the user drags
    // to is put back.
    if (auto* own = qobject_cast<PluginEditorController*>(editor_.data()); own != nullptr && !applying_) {
        const QSize editorSize = own->preferredContentSize();
        const QSize wanted(editorSize.width(), editorSize.height() + StudioPluginWindows::titleRowHeight);
        if (editorSize.isValid() && size() != wanted) {
            // resize can deliver another resize event before it returns; the flag keeps that
            // nested call from correcting the size again. An editor asking for 600 by 400 gets a
            // window of 600 by 428.
            applying_ = true;
            resize(wanted);
            applying_ = false;
        }
    }
    // Made on the first resize event and then kept. ResizableEditor is not a QObject class, so
    // dynamic_cast looks for it; a deleted editor yields null.
    if (grip_ == nullptr && dynamic_cast<ResizableEditor*>(editor_.data()) != nullptr) grip_ = new QSizeGrip(this);
    if (grip_ != nullptr) {
        grip_->resize(grip_->sizeHint());
        grip_->move(width() - grip_->width(), height() - grip_->height());
        grip_->raise();
    }
}

// ---------------------------------------------------------------- the studio's windows

std::optional<QSize> StudioPluginWindows::editorSize(QWidget* editor) const {
    if (editor == nullptr) return std::nullopt;
    QSize preferred = editor->sizeHint();
    if (auto* own = qobject_cast<PluginEditorController*>(editor)) preferred = own->preferredContentSize();
    // The first size that passes wins: what the editor asks for, then its present size, then its
    // minimum hint. If none passes, present falls back to 420 by 260.
    for (const QSize size : {preferred, editor->size(), editor->minimumSizeHint()})
        if (plugin_panel_detail::qualifies(size)) return size;
    return std::nullopt;
}

std::unique_ptr<PluginPanel> StudioPluginWindows::present(QWidget* editor, Setup setup) {
    if (editor == nullptr) return nullptr;
    const QSize size = editorSize(editor).value_or(fallbackSize);
    if (!plugin_panel_detail::qualifies(editor->size())) editor->resize(size);
    auto* resizable = dynamic_cast<ResizableEditor*>(editor);
    // Read before setup is moved into the panel; afterwards its members can no longer be relied
    // on.
    const int visibleBefore = setup.visiblePanels;
    const bool detached = setup.detached;
    const std::string sizeKey = resizable != nullptr ? resizable->editorSizeKey() : std::string();

    auto panel = std::make_unique<FloatingPluginPanel>(editor, std::move(setup), timers_);
    QSize content = size;
    if (resizable != nullptr) {
        const QSize minimum = resizable->minimumEditorSize();
        editor->setMinimumSize(minimum);
        panel->setMinimumSize(minimum.width(), minimum.height() + titleRowHeight);
        // The panel's minimum, not the editor's, because constrainedSize compares it with
        // whole-window sizes. An editor minimum of 320 by 200 gives 320 by 228.
        panel->observer()->minimum = panel->minimumSize();
        // Ignores the size passed in and saves the editor's own, without the title row, as that is
        // what FittingEditorController restores. The key is captured by value and the editor
        // through a QPointer, since the callback can run after present has returned or the editor
        // is gone.
        panel->observer()->resized = [sizeKey, guard = QPointer<QWidget>(editor)](QSize) {
            Preferences* stored = FittingEditorController::preferences();
            if (stored == nullptr || guard == nullptr) return;
            stored->set(FittingEditorController::preferenceKey(sizeKey),
                        PluginWindowRules::sizeText(QSizeF(guard->size())).toStdString());
        };
        if (const auto forced = PluginWindowRules::sizeOverride(std::getenv("QUORL_PLUGIN_WINDOW_SIZE")))
            content = QSize(std::max(int(std::lround(forced->width())), minimum.width()),
                            std::max(int(std::lround(forced->height())), minimum.height()));
    } else if (qobject_cast<PluginEditorController*>(editor) == nullptr) {
        // An editor that is neither resizable nor a plug-in's own controller gets a fixed window.
        // The controller is left out because its panel must change size when the plug-in asks.
        panel->setFixedSize(size.width(), size.height() + titleRowHeight);
    }
    panel->resize(content.width(), content.height() + titleRowHeight);

    // Cascade from the studio window's top: each panel on show moves the next one 24 further.
    // Placed again once shown, when the window has its frame.
    auto place = [&panel, visibleBefore] {
        // visibleBefore was taken from setup, so both calls use the same cascade step although
        // this panel becomes visible between them.
        if (QWidget* studio = Attachment::studio(); studio != nullptr && studio->isVisible())
            panel->move(PluginWindowRules::cascadeTopLeft(studio->frameGeometry(), panel->frameGeometry().width(),
                                                          visibleBefore));
        else
            Attachment::center(*panel);
    };
    place();
    panel->setAttached(!detached);
    panel->orderFront();
    place();

    if (resizable != nullptr) {
        QScreen* screen = panel->screen();
        if (screen == nullptr && Attachment::studio() != nullptr) screen = Attachment::studio()->screen();
        if (screen == nullptr) screen = QGuiApplication::primaryScreen();
        if (screen != nullptr) {
            const QRect frame = panel->frameGeometry();
            const QRect kept = PluginWindowRules::keptOnScreen(frame, screen->availableGeometry());
            if (kept != frame) {
                const QRect inner = panel->geometry();
                // frameGeometry includes the window border and setGeometry does not, so the border
                // is taken off the corrected frame. With the frame at (100, 50) and the inner area
                // at (101, 78), the left margin is 1 and the top margin 28.
                const QMargins margins(inner.x() - frame.x(), inner.y() - frame.y(), frame.right() - inner.right(),
                                       frame.bottom() - inner.bottom());
                panel->setGeometry(kept.marginsRemoved(margins));
                panel->update();
            }
        }
    }
    return panel;
}

void StudioPluginWindows::discard(QWidget* editor) {
    if (editor == nullptr) return;
    // detach needs a live controller, so it comes before the delete. The caller's pointer is
    // invalid after this method.
    if (auto* own = qobject_cast<PluginEditorController*>(editor)) own->detach();
    delete editor;
}

bool StudioPluginWindows::detached() const { return Attachment::listedAsDetached("plugin"); }

} // namespace quorl::studio
