#pragma once

#include <QPointer>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "studio/model/plugins/PluginHost.h"
#include "studio/ui/plugins/PluginWindows.h"
#include "studio/ui/support/WindowRegistry.h"
#include "studio/ui/support/Attachment.h"
#include "tests/studio/ui/mixer/MixerFixture.h"

// An editor that reports the size it is told to, as a plug-in's own editor does once it has
// laid itself out.
class SizingEditor final : public QWidget {
public:
    explicit SizingEditor(QSize size) { report(size); }
    void report(QSize size) {
        reported = size;
        resize(size);
    }
    QSize sizeHint() const override { return reported; }
    QSize minimumSizeHint() const override { return reported; }
    QSize reported;
};

// A live instance whose own editor is the one given (none: no editor).
class EditorInstance final : public quorl::studio::PluginInstance {
public:
    explicit EditorInstance(QWidget* editor) : editor_(editor) {}
    void requestEditor(EditorReply reply) override { reply(editor_); }
    void detach() override { ++detached; }
    int detached = 0;

private:
    QWidget* editor_;
};

// The studio's plug-in windows over a real session: a studio window to follow, the studio's
// panel maker, the remembered sizes in the session's preferences, virtual time.
class PluginWindowsFixture : public MixerFixture {
protected:
    PluginWindowsFixture() : windows(&timers) {
        using namespace quorl::studio;
        studio = std::make_unique<QWidget>();
        studio->setObjectName(QStringLiteral("studioWindow"));
        WindowRegistry::add(studio.get());
        studio->setGeometry(200, 100, 1200, 800);
        studio->show();
        Attachment::setPreferences(preferences.get());
        Attachment::setTimers(&timers);
        FittingEditorController::setPreferences(preferences.get());
        PluginHost::windowFactory = &windows;
    }
    ~PluginWindowsFixture() override {
        using namespace quorl::studio;
        session->plugins().closeAll();
        PluginHost::windowFactory = nullptr;
        PluginHost::parameterEditor = nullptr;
        FittingEditorController::setPreferences(nullptr);
        Attachment::setPreferences(nullptr);
        Attachment::setTimers(nullptr);
        Attachment::reset();
        studio.reset();
        settle();
    }
    quorl::studio::PluginHost& plugins() { return session->plugins(); }
    quorl::studio::FloatingPluginPanel* panel(const std::string& id) {
        return dynamic_cast<quorl::studio::FloatingPluginPanel*>(plugins().window(id));
    }
    // Opens the device's window as the session would, counting its close and focus actions.
    void open(const std::string& id) {
        plugins().openWindow(id, "Device " + id, [this, id] { closed.push_back(id); },
                          [this, id] { focused.push_back(id); });
        settle();
    }
    void advance(std::chrono::milliseconds span) {
        timers.advance(span);
        settle();
    }
    // A resizable editor as the generic editor hook makes one.
    static quorl::studio::FittingEditorController* fitting(QSize size, const std::string& key = "controls.test") {
        return new quorl::studio::FittingEditorController(new QWidget, size, QSize(300, 160), key);
    }
    quorl::studio::StudioPluginWindows windows;
    std::unique_ptr<QWidget> studio;
    std::vector<std::string> closed, focused;
};
