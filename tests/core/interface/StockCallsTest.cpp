/*
 * Exercises the built-in devices through the public C calls: attaching, the catalogue, parameter
 * records, messages, the equaliser's curve and the visual feed. A test attaches a device by its
 * identity, or puts a StockPlugin straight into the engine's livePlugins table, and then calls the
 * interface with the processor id used there. Results are often checked against the device object
 * itself, reached through that same table. Buffers and records are filled with a marker
 * beforehand, so that a refused call can be seen to have written nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/plugins/stock/StockPlugin.h"
#include "core/stock/Eq.h"
#include "core/stock/ParameterRow.h"
#include "tests/core/interface/EngineHandle.h"

namespace {

using quorl::platform::StockPlugin;

// A device whose texts overrun every field of the parameter record, and whose message
// reply is the request repeated.
class LongTexts : public quorl::stock::Device {
public:
    // The texts are 70, 80, 20 and 60 characters long, against 63, 63, 15 and 47 that the
    // parameter record can show. Each is one repeated letter, so a cut or mixed-up field is easy
    // to spot.
    LongTexts()
        : Device({quorl::stock::parameterRow(std::string(70, 'k'), std::string(80, 't'), std::string(20, 'u'),
                                             std::string(60, 'g'), 1, 9, 3)}) {}
    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    void process(std::span<const quorl::instrument::MidiEvent>, float*, float*, std::uint32_t) noexcept override {}
    // Repeating the request makes the reply exactly as long as the test chooses. The word "fail"
    // throws instead, to show what the interface does with a device that fails.
    std::string message(std::string_view text) override {
        if (text == "fail") throw std::runtime_error("no");
        return std::string(text);
    }
};

class StockCalls : public EngineHandle {
protected:
    void attach(const char* processor, const char* device) {
        ASSERT_EQ(quorl_project_attach_stock(project.get(), processor, device, &result), QUORL_STATUS_OK)
            << result.message;
    }
    // The table keeps ownership of the plug-in. at() throws for an id that is not attached, and
    // the cast gives null when the entry is another kind of plug-in.
    StockPlugin* stock(const std::string& id) {
        return dynamic_cast<StockPlugin*>(project->engine.livePlugins.at(id).get());
    }
    // The call is told of capacity bytes, while the buffer has one more. A reply left alone
    // therefore reads back as capacity x's, which differs from an empty reply. length receives
    // what the call returned, which can exceed the text that fitted.
    std::string message(const char* processor, const char* request, std::size_t capacity, std::size_t& length) {
        // One byte past the capacity ends an untouched buffer.
        std::vector<char> reply(capacity + 1, 'x');
        reply[capacity] = '\0';
        length = quorl_stock_message(project.get(), processor, request, reply.data(), capacity);
        return std::string(reply.data());
    }
};

TEST_F(StockCalls, AttachFillsThePluginTableOnce) {
    attach("eq", "stock:effect:eq");
    EXPECT_STREQ(result.message, "Device attached");
    EXPECT_EQ(result.revision, 0u);
    StockPlugin* first = stock("eq");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->transport, project->engine.outputEngine->pluginTransport());
    // Attaching fills the engine's table and is not an edit, so the project's revision stays 0.
    EXPECT_EQ(project->service.revision(), 0u);

    // The processor id decides, not the device: asking for a compressor under an id already in use
    // succeeds and leaves the equaliser in place.
    attach("eq", "stock:effect:compressor");
    EXPECT_STREQ(result.message, "Already attached");
    EXPECT_EQ(stock("eq"), first);

    // Missing arguments give status 1 and an unknown identity gives 6. Identities are
    // case-sensitive, as the capital S in the last row shows.
    struct Case {
        quorl_project* handle;
        const char* processor;
        const char* device;
        quorl_status status;
        const char* message;
    } cases[] = {
        {nullptr, "a", "stock:effect:eq", 1, "Processor and device are required"},
        {project.get(), "", "stock:effect:eq", 1, "Processor and device are required"},
        {project.get(), "a", nullptr, 1, "Processor and device are required"},
        {project.get(), "a", "stock:effect:nope", 6, "No such device: stock:effect:nope"},
        {project.get(), "a", "Stock:effect:eq", 6, "No such device: Stock:effect:eq"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(quorl_project_attach_stock(c.handle, c.processor, c.device, &result), c.status);
        EXPECT_STREQ(result.message, c.message);
        EXPECT_EQ(result.revision, 0u);
    }
    // The refused rows left no entry for "a"; "eq" is still alone in the table.
    EXPECT_EQ(project->engine.livePlugins.size(), 1u);
}

TEST_F(StockCalls, CatalogRecords) {
    ASSERT_EQ(quorl_stock_count(), 17u);
    quorl_stock_device row{};
    ASSERT_EQ(quorl_stock_at(0, &row), 1);
    EXPECT_STREQ(row.identity, "stock:effect:eq");
    EXPECT_STREQ(row.name, "Quorl EQ");
    EXPECT_STREQ(row.category, "EQ");
    EXPECT_EQ(row.role, 0u);
    std::vector<int> roles(3);
    for (std::size_t i = 0; i < 17; ++i) {
        ASSERT_EQ(quorl_stock_at(i, &row), 1);
        // Asserted before the role is used as an index, since roles has three places. The tallies
        // 10, 4 and 3 add up to the 17 devices.
        ASSERT_LE(row.role, 2u);
        ++roles[row.role];
    }
    EXPECT_EQ(roles, (std::vector<int>{10, 4, 3}));
    ASSERT_EQ(quorl_stock_at(15, &row), 1);
    EXPECT_STREQ(row.identity, "stock:note-effect:arp");

    // The marker shows whether the record was written. Index 17 is one past the last device, so
    // the role must still read as the marker byte.
    std::memset(&row, 0x5a, sizeof row);
    EXPECT_EQ(quorl_stock_at(17, &row), 0);
    EXPECT_EQ(row.role, 0x5au);
    EXPECT_EQ(quorl_stock_at(0, nullptr), 0);
}

TEST_F(StockCalls, ParameterRowsAndHelpTexts) {
    attach("eq", "stock:effect:eq");
    attach("arp", "stock:note-effect:arp");
    EXPECT_EQ(quorl_stock_parameter_count(project.get(), "eq"), 171u);
    EXPECT_EQ(quorl_stock_parameter_count(project.get(), "arp"), stock("arp")->device().parameters().size());

    // Set on the device itself, then read through the interface: value follows the live setting
    // while initial stays at 40.
    stock("eq")->device().setPlain(2, 1000.0);
    quorl_stock_parameter_info info{};
    ASSERT_EQ(quorl_stock_parameter(project.get(), "eq", 2, &info), 1);
    EXPECT_STREQ(info.key, "band1.freq");
    EXPECT_STREQ(info.title, "Frequency");
    EXPECT_STREQ(info.units, "Hz");
    EXPECT_STREQ(info.group, "Band 1");
    EXPECT_EQ(info.minimum, 10.0);
    EXPECT_EQ(info.maximum, 22000.0);
    EXPECT_EQ(info.initial, 40.0);
    EXPECT_EQ(info.value, 1000.0);
    EXPECT_EQ(info.scale, 1u);
    ASSERT_EQ(quorl_stock_parameter(project.get(), "arp", 0, &info), 1);
    EXPECT_STREQ(info.key, "mode");
    EXPECT_EQ(info.scale, 2u);

    char text[32];
    const std::string gate = stock("arp")->device().parameter("gate")->description;
    // The cut below proves something only if the description is longer than the 32-byte buffer.
    ASSERT_GT(gate.size(), sizeof text);
    const std::uint32_t gateRow = stock("arp")->device().parameter("gate")->index;
    // Returns the full length even when the text is cut. The buffer gets 31 characters and a
    // terminator, and a null buffer of size 0 asks for the length alone.
    EXPECT_EQ(quorl_stock_parameter_description(project.get(), "arp", gateRow, text, sizeof text), gate.size());
    EXPECT_EQ(std::string(text), gate.substr(0, sizeof text - 1));
    EXPECT_EQ(quorl_stock_parameter_description(project.get(), "arp", gateRow, nullptr, 0), gate.size());

    // Past the table: nothing, record untouched.
    std::memset(&info, 0x5a, sizeof info);
    EXPECT_EQ(quorl_stock_parameter(project.get(), "eq", 171, &info), 0);
    EXPECT_EQ(info.scale, 0x5au);
    EXPECT_EQ(quorl_stock_parameter_description(project.get(), "eq", 171, text, sizeof text), 0u);
    EXPECT_EQ(quorl_stock_parameter(project.get(), "eq", 0, nullptr), 0);
}

TEST_F(StockCalls, LongTextsAreCutAtTheirFields) {
    // Goes into the table directly, as this device has no identity in the catalogue to attach by.
    project->engine.livePlugins["long"] = std::make_unique<StockPlugin>(std::make_unique<LongTexts>());
    quorl_stock_parameter_info info;
    // With the record filled beforehand, zeros in reserved can come only from the call.
    std::memset(&info, 0x5a, sizeof info);
    ASSERT_EQ(quorl_stock_parameter(project.get(), "long", 0, &info), 1);
    // 70 letters become 63, which leaves the last byte of the field for the terminator.
    EXPECT_EQ(std::string(info.key), std::string(63, 'k'));
    EXPECT_EQ(std::string(info.title), std::string(63, 't'));
    EXPECT_EQ(std::string(info.units), std::string(15, 'u'));
    EXPECT_EQ(std::string(info.group), std::string(47, 'g'));
    EXPECT_EQ(info.value, 3.0);
    for (unsigned char byte : info.reserved) EXPECT_EQ(byte, 0u);

    quorl_plugin_parameter parameter;
    std::memset(&parameter, 0x5a, sizeof parameter);
    ASSERT_EQ(quorl_plugin_parameter_at(project.get(), "long", 0, &parameter), QUORL_STATUS_OK);
    EXPECT_EQ(std::string(parameter.key), std::string(63, 'k'));
    EXPECT_EQ(std::string(parameter.units), std::string(20, 'u'));
    // This record joins group and title with a space, and the cut falls on the joined text: 60 + 1
    // + 66 = 127 characters, so 14 of the 80 t's are lost. Its units field is wider, and the 20
    // letters fit whole.
    EXPECT_EQ(std::string(parameter.title), std::string(60, 'g') + " " + std::string(66, 't'));
    for (unsigned char byte : parameter.reserved) EXPECT_EQ(byte, 0u);
}

TEST_F(StockCalls, MessageChannelKeepsTheLastReply) {
    project->engine.livePlugins["long"] = std::make_unique<StockPlugin>(std::make_unique<LongTexts>());
    const std::string request(300, 'r');
    std::size_t length = 0;
    // A capacity of 100 holds 99 letters and the terminator, while the returned length tells the
    // caller that 300 are needed.
    EXPECT_EQ(message("long", request.c_str(), 100, length), std::string(99, 'r'));
    EXPECT_EQ(length, 300u);
    // No request: the kept reply again, whatever the processor id.
    EXPECT_EQ(message(nullptr, nullptr, 400, length), request);
    EXPECT_EQ(length, 300u);

    // A processor without a built-in device: nothing, and the kept reply stays.
    EXPECT_EQ(message("ghost", "hello", 400, length), std::string(400, 'x'));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(message("ghost", nullptr, 400, length), request);

    // A device that fails empties the kept reply.
    EXPECT_EQ(message("long", "fail", 400, length), "");
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(message(nullptr, nullptr, 400, length), "");
    EXPECT_EQ(quorl_stock_message(nullptr, "long", "x", nullptr, 0), 0u);

    attach("harmel", "stock:note-effect:harmel");
    // The spaces before and after the name are not part of the reply.
    EXPECT_EQ(message("harmel", "sources  drums ", 64, length), "drums");
    EXPECT_EQ(length, 5u);
}

TEST_F(StockCalls, EqResponseIsTheEqualisersOwn) {
    attach("eq", "stock:effect:eq");
    attach("comp", "stock:effect:compressor");
    // A cast to a reference throws if the device is not the equaliser, so the test stops here
    // instead of using a wrong object.
    auto& eq = dynamic_cast<quorl::stock::Eq&>(stock("eq")->device());
    // Band 3 a bell of +6 dB at 1 kHz, band 5 a low cut at 80 Hz, +2 dB output.
    eq.setPlain(14, 1);
    // Each band has seven rows: band 3 starts at 2 x 7 = 14 and band 5 at 4 x 7 = 28. The
    // frequency is the third of them, hence 16 and 30, just as row 2 is band 1's. Row 168 = 24 x 7
    // comes after the bands.
    eq.setPlain(16, 1000);
    eq.setPlain(17, 6);
    eq.setPlain(28, 1);
    eq.setPlain(29, 3);
    eq.setPlain(30, 80);
    eq.setPlain(168, 2);

    constexpr std::size_t kPoints = 700;  // more than one piece of the interface's buffers
    std::vector<float> frequencies(kPoints);
    std::vector<double> asked(kPoints);
    // Runs from 20 Hz at the first point to 20 x 1000 = 20000 Hz at the last, in equal ratios. The
    // doubles are taken from the rounded floats, so both calculations start from identical
    // frequencies.
    for (std::size_t i = 0; i < kPoints; ++i)
        asked[i] = frequencies[i] = static_cast<float>(20.0 * std::pow(1000.0, i / double(kPoints - 1)));
    // Bands count from 0 here, so 2 and 4 are the two set above. For -1 and 40, which are no
    // band's index, the interface must still give what response() gives.
    for (int band : {-1, 2, 4, 23, 40}) {
        SCOPED_TRACE(band);
        std::vector<double> expected(kPoints);
        eq.response(asked, expected, band);
        std::vector<float> magnitudes(kPoints, -999.0f);
        ASSERT_EQ(quorl_stock_eq_response(project.get(), "eq", frequencies.data(), magnitudes.data(), kPoints, band),
                  kPoints);
        for (std::size_t i = 0; i < kPoints; ++i) ASSERT_FLOAT_EQ(magnitudes[i], static_cast<float>(expected[i])) << i;
    }

    std::vector<float> untouched(4, -999.0f);
    // A compressor has no equaliser curve, so the answer is 0 points and the buffer keeps its
    // marker, as it does when frequencies are missing.
    EXPECT_EQ(quorl_stock_eq_response(project.get(), "comp", frequencies.data(), untouched.data(), 4, -1), 0u);
    EXPECT_EQ(quorl_stock_eq_response(project.get(), "eq", nullptr, untouched.data(), 4, -1), 0u);
    EXPECT_EQ(quorl_stock_eq_response(project.get(), "eq", frequencies.data(), nullptr, 4, -1), 0u);
    EXPECT_EQ(untouched, std::vector<float>(4, -999.0f));
}

TEST_F(StockCalls, VisualizeCopiesThePublishedFeed) {
    attach("eq", "stock:effect:eq");
    std::vector<float> feed(8192, -1.0f);
    // Nothing has been processed yet, so there is no feed to copy.
    EXPECT_EQ(quorl_plugin_visualize(project.get(), "eq", feed.data(), feed.size()), 0u);
    std::vector<float> left(256, 0.25f), right(256, 0.25f);
    stock("eq")->process({}, left.data(), right.data(), 256);
    // One block of 256 frames is enough to publish the feed, which comes at its full length of
    // 8192 values.
    EXPECT_EQ(quorl_plugin_visualize(project.get(), "eq", feed.data(), feed.size()), 8192u);
    EXPECT_EQ(feed[4095], 0.25f);  // the newest sample before the equaliser
    // A smaller buffer gets as many values as it has room for, and the count returned is the
    // number copied.
    EXPECT_EQ(quorl_plugin_visualize(project.get(), "eq", feed.data(), 10), 10u);
    EXPECT_EQ(quorl_plugin_visualize(project.get(), "eq", nullptr, 10), 0u);
}

} // namespace
