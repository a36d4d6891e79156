/*
 * Marks a window with a dynamic Qt property and reads it back; an unset property reads as false.
 */
#include "studio/ui/support/StudioViews.h"

#include "studio/ui/support/WindowRegistry.h"

namespace quorl::studio {

void markPluginPanel(QWidget& window) { window.setProperty(pluginPanelProperty, true); }
bool isPluginPanel(const QWidget& window) { return window.property(pluginPanelProperty).toBool(); }

} // namespace quorl::studio
