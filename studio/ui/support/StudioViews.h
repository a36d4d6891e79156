#pragma once

#include <QWidget>

#include "studio/ui/theme/PaneStyling.h"

namespace quorl::studio {

// Plug-in windows are marked, so snapshots write them on their own and pass them over when
// choosing the main window.
void markPluginPanel(QWidget& window);
bool isPluginPanel(const QWidget& window);

} // namespace quorl::studio
