#pragma once

#include <string>

#include "studio/ui/devices/kit/StockEditorBase.h"

namespace quorl::studio {

// The synthesiser's editor, started at its stored zoom, view and page ("mavil.zoom",
// "mavil.view", "mavil.page"). It sizes itself; until its pages are built it is the titled
// empty editor.
class Mavil2Editor final : public StockEditorBase {
    Q_OBJECT
public:
    Mavil2Editor(Session& session, std::string processorID, double zoom, std::string view, std::string page,
                 QWidget* parent = nullptr)
        : StockEditorBase(deviceName("stock:instrument:mavil"), session, std::move(processorID), parent), zoom(zoom),
          view(std::move(view)), page(std::move(page)) {}
    const double zoom;
    const std::string view;
    const std::string page;
};

} // namespace quorl::studio
