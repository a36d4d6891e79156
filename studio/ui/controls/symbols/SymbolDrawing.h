#pragma once

#include <QPainterPath>
#include <QString>

#include <map>

namespace quorl::studio::SymbolImages {

// One symbol on the 16-unit square the set draws on: the outline stroked 1.5 units wide with
// round caps, and the filled shapes. Shared by the files that make up the set.
struct Drawing {
    QPainterPath stroked;
    QPainterPath filled;
};

// The devices' and device categories' symbols, added to the set's table.
void addDeviceDrawings(std::map<QString, Drawing>& table);
// The sound library's symbols (stars, folders, the playing speaker, the pane's tabs).
void addLibraryDrawings(std::map<QString, Drawing>& table);

} // namespace quorl::studio::SymbolImages
