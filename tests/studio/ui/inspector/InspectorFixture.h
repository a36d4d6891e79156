#pragma once

#include <QAccessible>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <string>

#include "studio/model/session/Session.h"
#include "studio/ui/controls/buttons/ChipButtonStyle.h"
#include "tests/studio/ui/controls/Pointer.h"
#include "tests/studio/ui/mixer/MixerFixture.h"

// The inspector's views on a real session, each in an offscreen window of its own.
class InspectorFixture : public MixerFixture {
protected:
    int count(const std::string& label) const {
        return int(std::count_if(session->history().begin(), session->history().end(),
                                 [&](const quorl::studio::HistoryEntry& e) { return e.label == label; }));
    }
    // What a screen reader hears as the object's name.
    static std::string spokenName(QObject* object) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
        return face != nullptr ? face->text(QAccessible::Name).toStdString() : std::string("<none>");
    }
    static bool prominent(QPushButton* chip) {
        auto* style = qobject_cast<quorl::studio::ChipButtonStyle*>(chip->style());
        return style != nullptr && style->prominent();
    }
    // A drag on a slider's surface from `x` by `dx` points, with the given modifiers.
    static void drag(QWidget* surface, double x, double dx, Qt::KeyboardModifiers m = {}, std::uint64_t at = 1000) {
        Pointer pointer(surface);
        const double y = surface->height() / 2.0;
        pointer.press({x, y}, at);
        pointer.move({x + dx / 2, y}, m);
        pointer.move({x + dx, y}, m);
        pointer.release({x + dx, y}, m);
        settle();
    }
    static void doubleClick(QWidget* surface, double x, std::uint64_t at = 5000) {
        Pointer pointer(surface);
        const double y = surface->height() / 2.0;
        pointer.click({x, y}, at);
        pointer.doublePress({x, y}, at + 100);
        pointer.release({x, y});
        settle();
    }
};
