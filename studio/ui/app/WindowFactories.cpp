/*
 * Gives the shared SecondaryWindows a maker for each of six window kinds. A maker receives its
 * session as an argument when it is called, so installing needs no session, and the widget it
 * returns is new each time.
 */
#include "studio/ui/app/WindowFactories.h"

#include "studio/model/api/APIServer.h"
#include "studio/model/session/Session.h"
#include "studio/ui/export/ExportSheet.h"
#include "studio/ui/export/SongInfoView.h"
#include "studio/ui/history/HistoryMapView.h"
#include "studio/ui/settings/SettingsView.h"
#include "studio/ui/shell/AboutView.h"
#include "studio/ui/support/SecondaryWindows.h"

#include <QPointer>

namespace quorl::studio {

void WindowFactories::install() {
    using Kind = SecondaryWindows::Kind;
    SecondaryWindows& windows = SecondaryWindows::shared();
    windows.setMaker(Kind::history, [](Session& s) -> QWidget* { return new HistoryMapView(s); });
    // With no API server on the session, the settings view is built with a null remote.
    windows.setMaker(Kind::settings, [](Session& s) -> QWidget* {
        return new SettingsView(s, s.api != nullptr ? s.api->remote() : nullptr);
    });
    windows.setMaker(Kind::exportWindow, [](Session& s) -> QWidget* { return new ExportSheet(s); });
    windows.setMaker(Kind::songInfo, [](Session& s) -> QWidget* { return new SongInfoView(s); });
    // The callback outlives this call, so it holds the session through a QPointer and does nothing
    // once the session is gone.
    windows.setMaker(Kind::about, [](Session& s) -> QWidget* {
        return new AboutView([weakSession = QPointer<Session>(&s)] {
            if (weakSession) SecondaryWindows::shared().show(Kind::acknowledgements, *weakSession);
        });
    });
    windows.setMaker(Kind::acknowledgements,
                     [](Session&) -> QWidget* { return new AcknowledgementsView(Notices::shared()); });
}

} // namespace quorl::studio
