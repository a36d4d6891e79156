/*
 * Hosts the editor of one device in a window and swaps it when the device's kind changes. Each
 * state change runs follow(), which looks the device up by id, derives a key from what it finds
 * and rebuilds the editor only when that key differs from the stored one. The static controller()
 * picks the window sizes and wraps the content for display.
 */
#include "studio/ui/sampler/SamplerWindowContent.h"

#include "studio/model/project/ProjectState.h"
#include "studio/model/session/Session.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/plugins/PluginWindows.h"
#include "studio/ui/sampler/drumkit/DrumKitPanel.h"
#include "studio/ui/sampler/SamplerPanel.h"
#include "studio/ui/support/StudioViews.h"
#include "studio/ui/theme/PaneStyling.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace quorl::studio {

namespace samplerwindow_detail {

// Finds a processor that has the id and also carries a sampler patch, else gives null. The pointer
// leads into the session's state, so callers use it at once and keep only the id.
const Processor* sampler(const Session& session, const std::string& id) {
    for (const Processor& p : session.state().processors.notes())
        if (p.id == id && p.samplerPatch) return &p;
    return nullptr;
}

// The notice shown once the device is gone, on the editor's ground.
class Removed final : public QWidget {
public:
    explicit Removed(QWidget* parent) : QWidget(parent) {
        setAutoFillBackground(true);
        auto* column = new QVBoxLayout(this);
        auto* text = new QLabel(QStringLiteral("This device was removed"), this);
        text->setObjectName(QStringLiteral("removedNotice"));
        text->setTextFormat(Qt::PlainText);
        text->setAlignment(Qt::AlignCenter);
        QFont font = QApplication::font();
        font.setPointSizeF(12);
        text->setFont(font);
        const auto& p = ThemeStore::shared().palette();
        QPalette colors = palette();
        colors.setColor(QPalette::Window, paletteColor(p.graphite));
        colors.setColor(QPalette::WindowText, paletteColor(p.dim));
        setPalette(colors);
        text->setPalette(colors);
        column->addWidget(text);
    }
};

} // namespace samplerwindow_detail

// The layout must exist before follow() runs, since that call adds the first editor to it.
SamplerWindowContent::SamplerWindowContent(Session& session, std::string id, QWidget* parent)
    : QWidget(parent), processorID(std::move(id)), session_(session) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    follow();
    connect(&session_, &Session::stateChanged, this, [this] { follow(); });
}

SamplerWindowContent::WindowSize SamplerWindowContent::windowSize(bool kit) {
    // Kits and other samplers have separate keys, so a size remembered for one does not carry over
    // to the other.
    if (kit) return {QSize(1380, 580), QSize(800, 480), "own.drums"};
    return {QSize(1120, 600), QSize(640, 420), "own.sampler"};
}

void SamplerWindowContent::follow() {
    const Processor* device = samplerwindow_detail::sampler(session_, processorID);
    const Track* track = device != nullptr ? session_.state().track(device->trackID) : nullptr;
    std::string key = "removed";
    bool kit = false;
    if (device != nullptr && track != nullptr) {
        // A patch that says nothing about being a kit counts as an ordinary sampler. For an id
        // "a1" the key is "a1.kit" for a kit and "a1" otherwise.
        kit = session_.devices().samplerPatch(*device).kit.value_or(false);
        key = kit ? processorID + ".kit" : processorID;
    }
    // Ordinary edits also arrive as state changes; returning here keeps the editor, with its draft
    // and selection, alive through them.
    if (key == key_ && editor_ != nullptr) return;
    key_ = key;
    if (editor_ != nullptr) {
        layout_->removeWidget(editor_);
        editor_->hide();
        // The state change may have been started by the old editor itself, with its code still on
        // the call stack, so deletion waits for the event loop.
        editor_->deleteLater();
    }
    if (device == nullptr || track == nullptr)
        editor_ = new samplerwindow_detail::Removed(this);
    else if (kit)
        editor_ = new DrumKitPanel(session_, processorID, track->id, true, this);
    else
        editor_ = new SamplerPanel(session_, *device, *track, true, this);
    layout_->addWidget(editor_);
}

QWidget* SamplerWindowContent::controller(Session& session, const std::string& processorID) {
    const Processor* device = samplerwindow_detail::sampler(session, processorID);
    if (device == nullptr) return nullptr;
    // Kit or not is decided now: the window keeps these sizes whatever the patch becomes.
    const WindowSize size = windowSize(session.devices().samplerPatch(*device).kit.value_or(false));
    // The factory holds the session through a guarded pointer: a run after the session is gone
    // gives null instead of using a dead reference.
    auto* themed = new Themed([guard = QPointer<Session>(&session), processorID]() -> QWidget* {
        return guard ? new SamplerWindowContent(*guard, processorID) : nullptr;
    });
    return new FittingEditorController(themed, size.initial, size.minimum, size.key);
}

} // namespace quorl::studio
