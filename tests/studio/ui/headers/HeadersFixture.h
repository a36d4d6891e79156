/*
 * Builds a session with its own theme and drag state, shows a track header column on it, and lets
 * tests add tracks and look up their rows. A test calls showColumn() first, since rows(), row()
 * and inColumn() go through column, which is null until then. add() settles after its change, so
 * posted updates have run before a row is looked up.
 */
#pragma once

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include <memory>
#include <string>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/arrangement/ArrangementLayout.h"
#include "studio/ui/arrangement/DeviceDrag.h"
#include "studio/ui/headers/TrackHeaderColumn.h"
#include "studio/ui/headers/TrackHeaderRow.h"
#include "studio/ui/headers/ViewportScrollHost.h"
#include "tests/studio/model/session/SessionFixture.h"

// A header column on a real session, shown off-screen in a window of its own.
class HeadersFixture : public SessionFixture {
protected:
    HeadersFixture() {
        quorl::studio::ThemeStore::shared().load(*preferences);
        quorl::studio::DeviceDrag::current().reset();
        make();
    }
    ~HeadersFixture() override {
        quorl::studio::DeviceDrag::current().reset();
        // The column goes while the base class still holds the session it was built on, and so do
        // the deferred deletes it leaves.
        column.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void showColumn(int height = 600) {
        column = std::make_unique<quorl::studio::TrackHeaderColumn>(*session);
        column->resize(static_cast<int>(session->headerWidth()), height);
        column->show();
        settle();
    }
    static void settle() {
        QCoreApplication::processEvents();
        // processEvents() does not deliver deferred deletes by itself.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::string add(quorl::studio::NewTrack kind = quorl::studio::NewTrack::audio) {
        const auto id = session->tracks().addTrack(kind);
        EXPECT_TRUE(id.has_value()) << noticeText();
        settle();
        // A refused track is recorded as a failure and gives "", and the test runs on.
        return id.value_or("");
    }
    quorl::studio::TrackHeaderRows& rows() const { return *column->rows(); }
    quorl::studio::TrackHeaderRow& row(const std::string& id) const { return *rows().row(id); }
    // A widget's rectangle in the column's coordinates.
    QRect inColumn(const QWidget& widget) const {
        return QRect(widget.mapTo(column.get(), QPoint(0, 0)), widget.size());
    }
    std::size_t steps() const { return session->history().size(); }

    std::unique_ptr<quorl::studio::TrackHeaderColumn> column;
};
