/*
 * Checks the text forms that drags take and the way a drop reads them back. Source drags go from
 * text to a SourceDrag and back, and out of a QMimeData with their own type ahead of plain text.
 * Device drags turn a prefixed text into a built-in instrument or a component from the shared
 * catalogue. They also use one current payload shared by the whole process, which is set when an
 * instrument drag starts and must be empty again once the drag ends or its load is delivered.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDrag>
#include <QMimeData>
#include <QObject>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "studio/ui/arrangement/BuiltInInstrument.h"
#include "studio/ui/arrangement/DeviceDrag.h"
#include "studio/ui/arrangement/SourceDrag.h"

namespace quorl::studio {
namespace {

using Range = SourceDrag::Range;

TEST(SourceDrag, ParsesItsTextForm) {
    struct Case {
        std::string_view text;
        std::optional<SourceDrag> drag;
    };
    // The rows together fix the grammar. The text splits once at "#", and leading empty pieces
    // drop out, so "##a1" is plain a1. Within the range, pieces between "-" that are not whole
    // numbers drop out, and exactly two rising numbers must remain: "x-100-200" leaves 100 and 200
    // and passes, while "100x-200" leaves just 200 and fails. A bad range rejects the whole text;
    // it does not fall back to the drag without a range.
    const std::vector<Case> cases{
        {"a1", SourceDrag{"a1", {}}},
        {"a1#", SourceDrag{"a1", {}}},
        {"a1#100-200", SourceDrag{"a1", Range{100, 200}}},
        {"a1#0-1", SourceDrag{"a1", Range{0, 1}}},
        {"a1#200-100", {}},
        {"a1#100-100", {}},
        {"a1#100", {}},
        {"a1#100-200-300", {}},
        {"a1#x-y", {}},
        {"a1#100--200", SourceDrag{"a1", Range{100, 200}}},
        {"a1#-100-200", SourceDrag{"a1", Range{100, 200}}}, // a negative number cannot be written
        {"a1#x-100-200", SourceDrag{"a1", Range{100, 200}}},
        {"a1#100x-200", {}},    // a piece must be a whole number
        {"a1##100-200", {}},    // the range piece starts with "#"
        {"#100-200", SourceDrag{"100-200", {}}},
        {"##a1", SourceDrag{"a1", {}}},
        {"#", {}},
        {"", {}},
        {"a1#99999999999999999999-1", {}}, // past 64 bits: not a number
        {"audio-asset-1#48000-96000", SourceDrag{"audio-asset-1", Range{48000, 96000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SourceDrag::parse(c.text), c.drag);
    }
}

TEST(SourceDrag, EncodedRoundTrips) {
    // The last drag ends at the largest signed 64-bit value, so neither writing nor reading may go
    // through a narrower or floating type.
    for (const SourceDrag& drag : {SourceDrag{"a1", {}}, SourceDrag{"a1", Range{48000, 96000}},
                                   SourceDrag{"audio-asset-7", Range{0, 9'223'372'036'854'775'807}}}) {
        SCOPED_TRACE(drag.encoded());
        EXPECT_EQ(SourceDrag::parse(drag.encoded()), drag);
    }
    // A round trip would still pass if the writer and the parser changed together, so the exact
    // text is pinned here as well.
    EXPECT_EQ((SourceDrag{"a1", Range{48000, 96000}}.encoded()), "a1#48000-96000");
    EXPECT_EQ((SourceDrag{"a1", {}}.encoded()), "a1");
}

TEST(SourceDrag, ReadsTheOwnTypeFirstThenPrefixedText) {
    // The type name is a character view, so its length is passed along instead of relying on a
    // terminating zero.
    const QString own = QString::fromUtf8(SourceDrag::mimeType.data(), SourceDrag::mimeType.size());
    struct Case {
        const char* name;
        std::optional<QByteArray> ownText;
        std::optional<QString> plain;
        std::optional<SourceDrag> drag;
    };
    // Once the own type is present it decides alone: when its bytes do not parse, the result is
    // empty even though the plain text beside it would have given a1. Plain text counts only
    // behind its prefix, and a bare prefix leaves an empty text, which the parser rejects.
    const std::vector<Case> cases{
        {"own type, no prefix", QByteArray("a1#10-20"), {}, SourceDrag{"a1", Range{10, 20}}},
        {"own type wins over text", QByteArray("a2"), QString("quorl-source:a1"), SourceDrag{"a2", {}}},
        {"own type that does not parse", QByteArray("#"), QString("quorl-source:a1"), {}},
        {"prefixed text", {}, QString("quorl-source:a1"), SourceDrag{"a1", {}}},
        {"prefixed text with a range", {}, QString("quorl-source:a1#5-9"), SourceDrag{"a1", Range{5, 9}}},
        {"text without the prefix", {}, QString("a1"), {}},
        {"the prefix alone", {}, QString("quorl-source:"), {}},
        {"nothing", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        // Each format is set only when the row has one, because an absent format and an empty one
        // are different inputs to the reader.
        if (c.ownText) data.setData(own, *c.ownText);
        if (c.plain) data.setText(*c.plain);
        EXPECT_EQ(SourceDrag::read(data), c.drag);
    }
}

TEST(BuiltInInstrument, CasesRawValuesAndTexts) {
    std::vector<std::string> raw, titles;
    // The walk over all cases collects in declaration order, and the comparisons below are
    // ordered, so reordering the instruments fails here just as renaming one does.
    for (BuiltInInstrument instrument : BuiltInInstrument::allCases) {
        raw.emplace_back(instrument.rawValue());
        titles.push_back(instrument.title());
        EXPECT_EQ(BuiltInInstrument::fromRawValue(instrument.rawValue()), instrument);
        EXPECT_EQ(instrument.id(), instrument.rawValue());
        EXPECT_FALSE(instrument.subtitle().empty());
    }
    EXPECT_EQ(raw, (std::vector<std::string>{"keys", "mavil", "mavilClassic", "tovin", "fenra", "drums", "sampler"}));
    EXPECT_EQ(titles, (std::vector<std::string>{"Quorl Keys", "Mavil 2", "Mavil Classic", "Tovin", "Fenra",
                                                "Quorl Drums", "Sampler"}));
    EXPECT_EQ(BuiltInInstrument(BuiltInInstrument::drums).subtitle(), "Sixteen pads, a sampler on each.");
    EXPECT_EQ(BuiltInInstrument::fromRawValue("mavilClassic"), BuiltInInstrument(BuiltInInstrument::mavilClassic));
    // Raw values match exactly: other capitals or a space at either end give no instrument, with
    // no trimming or case folding.
    for (std::string_view text : {"Keys", "MAVIL", "mavilclassic", " keys", "keys ", ""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(BuiltInInstrument::fromRawValue(text));
    }
}

// Parsing a device text looks its identifier up in the shared catalogue, and the current payload
// is shared too. Both are therefore set to a known state before each test and emptied after it, so
// that nothing leaks into the next one.
class DeviceDrags : public ::testing::Test {
protected:
    // The identifier holds a colon itself, so a parser has to strip the known prefix and keep the
    // rest whole instead of splitting at the last colon.
    static PluginComponent eq() { return {"builtin:eq", "EQ", "Quorl", PluginFormat::stock, PluginRole::effect, {}, {}, ""}; }
    static PluginComponent synth() {
        return {"clap:org.synth", "Synth", "Org", PluginFormat::clap, PluginRole::instrument, {}, {}, ""};
    }
    DeviceDrags() {
        PluginCatalogStore::shared().setComponents({eq(), synth()});
        DeviceDrag::current().reset();
    }
    ~DeviceDrags() override {
        PluginCatalogStore::shared().setComponents({});
        DeviceDrag::current().reset();
    }
};

TEST_F(DeviceDrags, ParseReadsBothPrefixesExactly) {
    using Payload = DeviceDrag::Payload;
    struct Case {
        std::string_view text;
        std::optional<Payload> payload;
    };
    // A device text yields a payload only while the catalogue holds exactly that identifier, so
    // "removed" and "builtin:eq " with its trailing space both give nothing. Texts of other kinds
    // of drag, such as tracks, sources and file addresses, must give nothing as well, or a drop
    // would be taken for a device.
    const std::vector<Case> cases{
        {"quorl-add-instrument:mavilClassic", Payload{BuiltInInstrument(BuiltInInstrument::mavilClassic)}},
        {"quorl-add-instrument:sampler", Payload{BuiltInInstrument(BuiltInInstrument::sampler)}},
        {"quorl-add-device:builtin:eq", Payload{eq()}},
        {"quorl-add-device:clap:org.synth", Payload{synth()}},
        {"quorl-add-instrument:Keys", {}},
        {"quorl-add-instrument:keys\n", {}},
        {"quorl-add-device:builtin:eq ", {}},
        {"quorl-add-device:removed", {}},
        {"quorl-add-device:keys", {}}, // a device text is never tried as an instrument
        {"track:t1", {}},
        {"quorl-source:a1", {}},
        {"quorl-device:d1", {}},
        {"file:///home/me/kick.wav", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DeviceDrag::parse(c.text), c.payload);
        // For texts that parse, writing the payload must give back the very same text.
        if (c.payload) {
            EXPECT_EQ(DeviceDrag::text(*c.payload), c.text);
        }
    }
}

TEST_F(DeviceDrags, AnInstrumentDragCarriesItsTextAndIsCurrentWhileItRuns) {
    // The caller owns the returned data. Making it also sets the current payload, which the
    // fixture had cleared.
    std::unique_ptr<QMimeData> data(quorlInstrument(BuiltInInstrument::tovin));
    EXPECT_EQ(data->text(), "quorl-add-instrument:tovin");
    EXPECT_EQ(DeviceDrag::current(), DeviceDrag::Payload{BuiltInInstrument(BuiltInInstrument::tovin)});
}

TEST_F(DeviceDrags, ACancelledDragLeavesNothingCurrent) {
    // Left set, it would make every later drop of files or sources read as this instrument.
    QWidget source;
    const DeviceDrag::Payload payload{BuiltInInstrument(BuiltInInstrument::keys)};
    // IgnoreAction stands for a cancelled or refused drag and CopyAction for a completed one; the
    // payload must be cleared after both.
    for (Qt::DropAction outcome : {Qt::IgnoreAction, Qt::CopyAction}) {
        SCOPED_TRACE(outcome);
        // The drag takes over the mime data and is itself a child of the source widget, which
        // deletes it at the end of the test.
        auto* drag = new QDrag(&source);
        drag->setMimeData(quorlInstrument(BuiltInInstrument::keys));
        std::optional<DeviceDrag::Payload> during;
        // The last argument takes the place of the platform's drag loop, so the test can look at
        // the state in the middle of a drag and choose its outcome without a pointer.
        const Qt::DropAction result =
            DeviceDrag::run(*drag, payload, Qt::CopyAction, [&](QDrag&, Qt::DropActions) {
                during = DeviceDrag::current(); // a view under the pointer reads it for its feedback
                return outcome;                 // Escape, or refused everywhere; or dropped
            });
        EXPECT_EQ(result, outcome);
        EXPECT_EQ(during, payload);
        EXPECT_FALSE(DeviceDrag::current());
    }
}

TEST_F(DeviceDrags, LoadAnswersAtOnceAndHandsThePayloadOverLater) {
    QObject context;
    std::vector<DeviceDrag::Payload> received;
    const auto handler = [&](const DeviceDrag::Payload& payload) { received.push_back(payload); };

    QMimeData files, instrument, empty;
    files.setUrls({QUrl::fromLocalFile("/home/me/kick.wav")});
    instrument.setText("quorl-add-instrument:drums");
    DeviceDrag::current() = DeviceDrag::Payload{BuiltInInstrument(BuiltInInstrument::drums)};
    // The first item has no text and is passed over, so the answer comes from the second.
    EXPECT_TRUE(DeviceDrag::load({&empty, &instrument}, &context, handler));
    EXPECT_TRUE(received.empty()); // later, not during the drop
    EXPECT_TRUE(DeviceDrag::current());
    // Delivers the queued hand-over; the current payload stays set up to this point and is cleared
    // with it.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], DeviceDrag::Payload{BuiltInInstrument(BuiltInInstrument::drums)});
    EXPECT_FALSE(DeviceDrag::current());

    EXPECT_FALSE(DeviceDrag::load({&empty}, &context, handler));
    QMimeData unknown;
    unknown.setText("quorl-add-device:removed");
    // The answer says that there was a text to read, not that it names a device. This one resolves
    // to nothing, so the load is accepted but the handler does not run and the count stays at one.
    EXPECT_TRUE(DeviceDrag::load({&unknown}, &context, handler));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(received.size(), 1u);

    // Two texts: the first one alone is read.
    QMimeData second;
    second.setText("quorl-add-instrument:keys");
    // No payload is current by now, so the drums that arrive come from the text itself.
    EXPECT_TRUE(DeviceDrag::load({&instrument, &second}, &context, handler));
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1], DeviceDrag::Payload{BuiltInInstrument(BuiltInInstrument::drums)});

    auto gone = std::make_unique<QObject>();
    // The context object dies between the load and its delivery, and the pending hand-over must
    // die with it, so the count stays at two.
    EXPECT_TRUE(DeviceDrag::load({&instrument}, gone.get(), handler));
    gone.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(received.size(), 2u);
}

} // namespace
} // namespace quorl::studio
