// GIO's headers use names that Qt turns into keywords, so no Qt header comes in here.
#include "studio/ui/support/SystemLook.h"

#include <gio/gio.h>

namespace quorl::studio {

namespace {

bool settingOn(const char* schemaID, const char* key) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return true;
    // g_settings_new aborts on a schema that is not installed, so look it up first.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaID, TRUE);
    if (schema == nullptr) return true;
    const bool hasKey = g_settings_schema_has_key(schema, key) != FALSE;
    g_settings_schema_unref(schema);
    if (!hasKey) return true;
    GSettings* settings = g_settings_new(schemaID);
    const bool on = g_settings_get_boolean(settings, key) != FALSE;
    g_object_unref(settings);
    return on;
}

} // namespace

bool SystemLook::animationsOn() { return settingOn("org.gnome.desktop.interface", "enable-animations"); }
bool SystemLook::eventSoundsOn() { return settingOn("org.gnome.desktop.sound", "event-sounds"); }

} // namespace quorl::studio
