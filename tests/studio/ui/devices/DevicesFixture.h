#pragma once

#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "studio/model/engine/Engine.h"
#include "studio/model/plugins/LiveParameter.h"
#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/ui/theme/ThemeStore.h"
#include "tests/studio/model/session/SessionFixture.h"
#include "tests/studio/model/plugins/RecordingInstance.h"

// A real session on the null audio device (virtual time, preferences in a temporary INI) with
// an audio track holding every built-in effect and MIDI tracks holding every note effect and
// instrument, on the real plug-in host. The host makes no live models yet for built-in devices,
// so `liveModel` puts one in as plug-in loading will: one parameter per row of the engine's
// table, holding the model value (0..1, or the step index).
class DevicesFixture : public SessionFixture {
protected:
    using StockRow = quorl::studio::Engine::StockParameter;

    DevicesFixture() {
        quorl::studio::ThemeStore::shared().load(*preferences);
        make();
        const auto audio = session->tracks().addTrack(quorl::studio::NewTrack::audio, std::string("Audio"));
        EXPECT_TRUE(audio) << noticeText();
        for (const auto& component : quorl::studio::PluginCatalogStore::shared().components()) {
            if (component.identifier.rfind("stock:", 0) != 0) continue;
            std::string track = audio.value_or("");
            if (component.role != quorl::studio::PluginRole::effect) {
                // One MIDI track each, so no instrument replaces another.
                const auto midi = session->tracks().addTrack(quorl::studio::NewTrack::instrument, component.name);
                track = midi.value_or("");
            }
            const auto id = session->devices().addPlugin(component, track, false);
            EXPECT_TRUE(id) << component.identifier << ": " << noticeText();
            if (id) devices[component.identifier] = *id;
        }
        settle();
    }
    ~DevicesFixture() override {
        window.reset();
        settle();
    }
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::string device(const std::string& identifier) const {
        const auto found = devices.find(identifier);
        EXPECT_NE(found, devices.end()) << identifier;
        return found == devices.end() ? std::string() : found->second;
    }
    quorl::studio::PluginHost& host() { return session->plugins(); }

    // A live model over a table, as the host keeps one, announced to the observers.
    quorl::studio::PluginModel& liveModel(const std::string& processorID, const std::vector<StockRow>& table) {
        std::vector<std::unique_ptr<quorl::studio::LiveParameter>> parameters;
        for (const StockRow& definition : table) {
            quorl::studio::LiveParameter::Fields fields;
            fields.address = definition.id;
            fields.identifier = definition.key;
            fields.name = definition.title;
            fields.group = definition.group;
            const bool stepped = definition.scale == StockRow::Scale::steps;
            fields.minimum = 0;
            fields.maximum = stepped ? definition.maximum - definition.minimum : 1;
            fields.value = stepped ? definition.value - definition.minimum : definition.normalized(definition.value);
            parameters.push_back(std::make_unique<quorl::studio::LiveParameter>(std::move(fields)));
        }
        auto& slot = host().models[processorID];
        slot = std::make_unique<quorl::studio::PluginModel>(std::move(parameters));
        // A processor the project does not hold gets a stand-in instance, so the editors'
        // writes reach the host; real devices keep the instance the host loaded for them.
        if (!host().instances.contains(processorID))
            host().instances[processorID] = std::make_shared<quorl::studio::test::RecordingInstance>();
        host().modelAdded(processorID);
        return *slot;
    }
    quorl::studio::PluginModel& liveModel(const std::string& processorID) {
        return liveModel(processorID, session->engine().stockParameters(processorID));
    }
    quorl::studio::LiveParameter& live(const std::string& processorID, std::uint32_t id) {
        return *host().models.at(processorID)->parameter(id);
    }

    // A definition of the test's own.
    static StockRow definition(const std::string& key, std::uint32_t id, StockRow::Scale scale, double minimum, double maximum,
                     double value, const std::string& title = "Gain", const std::string& group = "") {
        StockRow s;
        s.id = id;
        s.key = key;
        s.title = title;
        s.group = group;
        s.scale = scale;
        s.minimum = minimum;
        s.maximum = maximum;
        s.initial = minimum;
        s.value = value;
        s.description = "What " + title + " does.";
        return s;
    }

    // Shows `view` alone in a window of the given size.
    template <typename View>
    View* show(View* view, QSize size) {
        window = std::make_unique<QWidget>();
        window->resize(size);
        view->setParent(window.get());
        view->setGeometry(QRect(QPoint(0, 0), size));
        window->show();
        settle();
        return view;
    }
    QWindow* qwindow() const { return window->windowHandle(); }
    QPoint at(const QWidget& widget, QPoint local) const {
        return qwindow()->mapFromGlobal(widget.mapToGlobal(local));
    }

    std::map<std::string, std::string> devices; // processor id by device identifier
    std::unique_ptr<QWidget> window;
};
