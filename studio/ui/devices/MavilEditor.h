#pragma once

#include <cstdint>
#include <string>

#include "studio/ui/devices/kit/StockEditorBase.h"

namespace quorl::studio {

// The classic synthesiser's editor, opened on its stored tab ("mavil.tab"); until its cards and
// tabs are built it is the titled empty editor.
class MavilEditor final : public StockEditorBase {
    Q_OBJECT
public:
    MavilEditor(Session& session, std::string processorID, std::int64_t tab, QWidget* parent = nullptr)
        : StockEditorBase(deviceName("stock:instrument:mavil-classic"), session, std::move(processorID), parent), tab(tab) {}
    const std::int64_t tab;
};

} // namespace quorl::studio
