// The studio window shown on each package of the damaged set as it opens: every view follows
// the session onto the package (or stays on the song before it when the package is refused)
// and the whole window paints.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <filesystem>

#include "studio/ui/shell/StudioWindow.h"
#include "tests/studio/model/session/SessionFixture.h"
#include "tests/studio/model/session/documents/DamagedPackages.h"

namespace {

using quorl::studio::StudioWindow;
namespace damaged = quorl::testing::damaged;

class DamagedPackagesWindow : public SessionFixture {};

TEST_F(DamagedPackagesWindow, EachPaintsAfterItsOpen) {
    const std::filesystem::path root = folder.path().toStdString();
    const auto healthy = damaged::writeHealthy(root);
    ASSERT_FALSE(healthy.empty());
    const auto set = damaged::writeDamaged(root);
    ASSERT_GE(set.size(), 20u);

    make();
    StudioWindow window(*session);
    window.resize(1440, 900);
    window.show();
    QImage picture(window.size(), QImage::Format_ARGB32_Premultiplied);
    for (const damaged::DamagedPackage& package : set) {
        SCOPED_TRACE(package.name);
        session->openNow(healthy.string());
        QCoreApplication::sendPostedEvents();
        session->openNow(package.path.string());
        QCoreApplication::sendPostedEvents();
        window.render(&picture);
        if (session->documentURL() != package.path.string()) {
            EXPECT_EQ(session->documentURL(), healthy.string()) << "a refused package leaves the song open before it";
        }
    }
}

} // namespace
