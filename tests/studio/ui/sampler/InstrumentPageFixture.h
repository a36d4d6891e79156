#pragma once

#include <QCoreApplication>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "studio/model/catalog/PluginCatalog.h"
#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/ui/theme/ThemeStore.h"
#include "tests/studio/model/session/SessionFixture.h"

// A real session on the null audio device (virtual time, preferences in a temporary INI) whose
// catalog holds the built-in devices and a few plug-in instruments of the test's own, from
// makers that sort by case and interleave in the list.
class InstrumentPageFixture : public SessionFixture {
protected:
    using PluginComponent = quorl::studio::PluginComponent;
    using PluginFormat = quorl::studio::PluginFormat;
    using PluginRole = quorl::studio::PluginRole;

    InstrumentPageFixture() {
        quorl::studio::ThemeStore::shared().load(*preferences);
        saved = quorl::studio::PluginCatalogStore::shared().components();
        std::vector<PluginComponent> list = catalog();
        for (const PluginComponent& stock : quorl::studio::PluginCatalog::stock()) list.push_back(stock);
        quorl::studio::PluginCatalogStore::shared().setComponents(std::move(list));
        make();
    }
    ~InstrumentPageFixture() override {
        window.reset();
        settle();
        quorl::studio::PluginCatalogStore::shared().setComponents(saved);
    }

    static PluginComponent instrument(std::string id, std::string name, std::string maker) {
        return PluginComponent{std::move(id), std::move(name), std::move(maker), PluginFormat::clap,
                               PluginRole::instrument, std::nullopt, std::nullopt, ""};
    }
    // "Brindle" interleaved with the others, "ashgrove" in lower case.
    static std::vector<PluginComponent> catalog() {
        return {instrument("clap:instrument:brindle.one", "Brindle One", "Brindle"),
                instrument("clap:instrument:ash.pad", "Ash Pad", "ashgrove"),
                instrument("clap:instrument:brindle.two", "Brindle Two", "Brindle"),
                instrument("clap:instrument:alder.organ", "Organ", "Alder")};
    }

    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    std::string instrumentTrack(const std::string& name) {
        const auto id = session->tracks().addTrack(quorl::studio::NewTrack::instrument, name);
        EXPECT_TRUE(id) << noticeText();
        return id.value_or("");
    }
    // Stores a patch text exactly as given, readable or not, as one step.
    void storePatchText(const std::string& processorID, const std::string& text) {
        ASSERT_TRUE(session->commit("Patch", "ui", [&](std::uint64_t base) {
            return session->engine().setProcessorState(processorID, text, base);
        })) << noticeText();
    }
    const quorl::studio::Processor* device(const std::string& id) const {
        for (const auto& p : session->state().processors.notes())
            if (p.id == id) return &p;
        return nullptr;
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

    std::vector<PluginComponent> saved;
    std::unique_ptr<QWidget> window;
};
