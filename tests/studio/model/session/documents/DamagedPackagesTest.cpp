// Every package of the damaged set opened through the real session, as the studio opens a
// project the user picks: each opens (its damage reported as a notice where it loses
// something) or is refused with one sentence, and the document it replaces is kept then.

#include "tests/studio/model/session/documents/DocumentFixture.h"

#include "tests/studio/model/session/documents/DamagedPackages.h"

#include <cctype>

namespace {

namespace damaged = quorl::testing::damaged;

class DamagedPackages : public DocumentFixture {
protected:
    // A sentence: words, starting with a capital or a quotation mark, and no bare status number.
    static bool isSentence(const std::string& text) {
        if (text.size() < 8 || text.find(' ') == std::string::npos || text.find("status") != std::string::npos)
            return false;
        const unsigned char first = static_cast<unsigned char>(text.front());
        return std::isupper(first) || text.rfind("\u201C", 0) == 0;
    }
};

TEST_F(DamagedPackages, EachOpensOrIsRefusedWithASentence) {
    const std::filesystem::path root = folder.path().toStdString();
    const auto healthy = damaged::writeHealthy(root);
    ASSERT_FALSE(healthy.empty()) << "the engine wrote no healthy package";
    const auto set = damaged::writeDamaged(root);
    ASSERT_GE(set.size(), 20u);

    make();
    session->openNow(healthy.string());
    ASSERT_EQ(session->documentURL(), healthy.string()) << noticeText();
    ASSERT_EQ(session->state().tracks.notes().size(), 2u);

    for (const damaged::DamagedPackage& package : set) {
        SCOPED_TRACE(package.name);
        session->openNow(healthy.string());
        ASSERT_EQ(session->documentURL(), healthy.string()) << noticeText();
        session->show("before", Tone::info); // so that a notice of this open is told from the last one
        session->openNow(package.path.string());
        if (package.name.find("media") != std::string::npos) {
            // Media that is gone or no regular file: the song opens at once, its clip silent.
            ASSERT_EQ(session->documentURL(), package.path.string()) << noticeText();
            EXPECT_EQ(noticeText(), "1 media file is missing; those clips will be silent");
            EXPECT_EQ(session->state().tracks.notes().size(), 2u);
            EXPECT_EQ(session->state().audioClips.notes().size(), 1u) << "the clip stays";
        }
        if (session->documentURL() == package.path.string()) {
            // Opened: the arrangement's reads work, and it saves in place and elsewhere, leaving
            // behind what isn't a regular file rather than reading it.
            EXPECT_NO_THROW((void)session->slices());
            for (const auto& track : session->state().tracks.notes()) EXPECT_FALSE(track.id.empty());
            const std::string copy = (root / ("Resaved " + package.name + ".quorl")).string();
            EXPECT_TRUE(session->write(package.path.string())) << "in place: " << noticeText();
            EXPECT_TRUE(session->write(copy)) << noticeText();
            continue;
        }
        const std::string prefix = "Couldn't open \u201C" + package.path.filename().string() + "\u201D: ";
        const std::string said = noticeText();
        ASSERT_EQ(said.rfind(prefix, 0), 0u) << said;
        EXPECT_TRUE(isSentence(said.substr(prefix.size()))) << said;
        EXPECT_EQ(session->documentURL(), healthy.string()) << "a refused package leaves the open one";
        EXPECT_EQ(session->state().tracks.notes().size(), 2u);
    }
}

} // namespace
