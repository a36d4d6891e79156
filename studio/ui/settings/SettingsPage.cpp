/*
 * Builds a scrolling column that ends in a stretch and slips each added part in just above it.
 */
#include "studio/ui/settings/SettingsPage.h"

#include <QVBoxLayout>

#include "studio/ui/controls/panes/PaneScrollBarStyle.h"

namespace quorl::studio {

SettingsPage::SettingsPage(QWidget* parent) : QScrollArea(parent), column_(new QWidget), layout_(new QVBoxLayout(column_)) {
    setObjectName(QStringLiteral("settingsPage"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The panes' bars, drawn from pictures.
    PaneScrollBarStyle::apply(*this);
    // The window's graphite shows through.
    viewport()->setAutoFillBackground(false);
    column_->setAutoFillBackground(false);
    layout_->setContentsMargins(spacing, spacing, spacing, spacing);
    layout_->setSpacing(spacing);
    // Takes up the spare height, so a short page keeps its sections at the top.
    layout_->addStretch(1);
    // The column was made without a parent; from here the scroll area owns it.
    setWidget(column_);
}

// With two parts in, count() is 3, so the new one goes in at index 2 and the stretch stays last.
void SettingsPage::add(QWidget* part) { layout_->insertWidget(layout_->count() - 1, part); }

} // namespace quorl::studio
