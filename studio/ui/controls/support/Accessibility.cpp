/*
 * Keeps a table from class names to functions that make accessible interfaces, and answers Qt's
 * requests from it through one factory.
 */
#include "studio/ui/controls/support/Accessibility.h"

#include <QAccessible>
#include <QObject>

#include <map>
#include <string>

namespace quorl::studio {

namespace {

std::map<std::string, AccessibleMaker>& makers() {
    static std::map<std::string, AccessibleMaker> table;
    return table;
}

QAccessibleInterface* controlsFactory(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    const auto& table = makers();
    const auto found = table.find(className.toStdString());
    // Null sends Qt on to other factories and then to the base class's name, so a subclass can get
    // its base's interface.
    return found == table.end() ? nullptr : found->second(object);
}

} // namespace

void registerAccessible(const char* className, AccessibleMaker make) {
    static const bool installed = [] {
        QAccessible::installFactory(controlsFactory);
        return true;
    }();
    (void)installed;
    makers()[className] = make;
}

} // namespace quorl::studio
