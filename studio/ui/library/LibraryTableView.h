#pragma once

#include <QTableView>

namespace quorl::studio {

// The sound library's list. Only its class is known so far: key routing leaves Return and the
// arrows to it.
class LibraryTableView : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;
};

} // namespace quorl::studio
