/*
 * Calls the tool functions directly in the test process, without the bridge program. For a tool
 * case, toolResult gets a Connection to a FakeStudio that returns a canned answer, and the test
 * then checks both sides: the request the studio recorded and the text handed to the assistant.
 * The other tests cover the tool table, the text format and the size limit. The studio is built
 * before the Connection, and its temporary folder before both, so that the socket is there when a
 * call is made and is gone before the folder is removed.
 */
#include "mcp/Connection.h"
#include "mcp/Tools.h"
#include "tests/mcp/FakeStudio.h"

#include <gtest/gtest.h>

using nlohmann::json;
using quorl::mcp::Connection;
using namespace quorl::mcptest;

namespace {

// A sample project for the overview and state tools, with uneven data on purpose. The first track
// has three midi clips: one gives a noteCount of 5, one lists two notes and one has its count as a
// string, which isn't counted, so the overview must say 7. The second track has just an id and a
// name, to show the defaults. The device's "state" and the track's "sends" are there to be left
// out of the overview.
json state() {
    return {{"document", "Song"},
            {"revision", 7},
            {"tempo", 98},
            {"tempoChanges", json::array({1, 2})},
            {"meter", {3, 4}},
            {"sampleRate", 48000},
            {"ticksPerQuarter", 960},
            {"master", {{"gainDb", -1.5}}},
            {"sources", json::array({1, 2, 3})},
            {"tracks",
             {{{"id", "t1"},
               {"name", "Drums"},
               {"kind", "midi"},
               {"muted", true},
               {"soloed", false},
               {"gainDb", -3},
               {"output", "@master"},
               {"sends", json::array()},
               {"devices", {{{"id", "d1"}, {"name", "Kit"}, {"kind", "instrument"}, {"plugin", "Quorl"}, {"bypassed", false}, {"state", "big"}}}},
               {"clips",
                {{{"kind", "midi"}, {"noteCount", 5}},
                 {{"kind", "midi"}, {"notes", {1, 2}}},
                 {{"kind", "audio"}},
                 {{"kind", "midi"}, {"noteCount", "9"}}}}},
              {{"id", "t2"}, {"name", "Bass"}}}}};
}

// Commits run from oldest to newest, c1 upwards, and the head is the newest one. The tool's
// shortened list has to keep the end of this one.
json history(int commits) {
    json list = json::array();
    for (int i = 1; i <= commits; ++i) list.push_back({{"id", "c" + std::to_string(i)}});
    return {{"head", "c" + std::to_string(commits)}, {"commits", list}, {"checkpoints", json::array()}};
}

// Both ends are included: commitsFrom(6, 25) gives twenty commits.
json commitsFrom(int first, int last) {
    json list = json::array();
    for (int i = first; i <= last; ++i) list.push_back({{"id", "c" + std::to_string(i)}});
    return list;
}

// One row of the table below: a tool call, the request it should cause, and what should come of
// the studio's answer.
struct ToolCase {
    std::string name;
    std::string tool;
    json arguments;
    json sent;   // {"method", "params"} of the one API call, or null when none is made
    json answer; // what the studio answers it
    json text;   // the tool result's text, parsed
    // Has a default so that just the rows for failing calls need to name it.
    bool isError = false;
};

// GoogleTest finds this by its name and argument type. Without it, a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const ToolCase& c, std::ostream* out) { *out << c.name; }

class Tools : public ::testing::TestWithParam<ToolCase> {
protected:
    // The folder has to be declared before the path that is built from it. GoogleTest makes a new
    // fixture for each case, so cases don't share a socket.
    TemporaryFolder folder;
    std::string path = folder.path + "/api.sock";
};

TEST_P(Tools, MapArgumentsOntoOneCallAndShapeTheAnswer) {
    const ToolCase& c = GetParam();
    // The same answer goes to whatever method is asked for, so a wrong request isn't noticed here
    // but in the comparison with c.sent below. The greeting doesn't come this way, as FakeStudio
    // answers it itself. Capturing by reference works because the parameter outlives the studio
    // and its thread.
    FakeStudio studio(path, [&](const json& r) { return Answer{{resultLine(r, c.answer)}}; });
    Connection connection({}, path, 1);
    const json result = quorl::mcp::toolResult(c.tool, c.arguments, connection, 80000);
    EXPECT_EQ(result["isError"], c.isError);
    // Stops the test here if the count is wrong, since the next checks read the first element.
    ASSERT_EQ(result["content"].size(), 1u);
    EXPECT_EQ(result["content"][0]["type"], "text");
    // Compared as parsed JSON, so spacing and key order don't matter here; the ToolText test pins
    // those down.
    EXPECT_EQ(json::parse(result["content"][0]["text"].get<std::string>()), c.text);
    const auto received = studio.received();
    if (c.sent.is_null()) {
        EXPECT_TRUE(received.empty()) << "no API call, not even hello";
    } else {
        // The greeting and then the one call. Anything else ends the test before the second entry
        // is read.
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(received[1]["method"], c.sent["method"]);
        EXPECT_EQ(received[1]["params"], c.sent["params"]);
    }
}

// The last entry has no "method". A filter drops it, while an empty filter returns the list as it
// came, this entry included.
const json methods = {{{"method", "midi.notes"}}, {{"method", "track.add"}}, {{"method", "midi.write"}}, {{"summary", "x"}}};

// Arguments of the wrong type count as absent: "yes" for notes means none, and "3" for last means
// the default of 20, so 25 commits leave c6 to c25. A last of 0 or -5 is raised to 1 and leaves c3
// of three, while "count" still gives the full 3. Bad arguments to quorl_call fail before anything
// is sent. Answers to quorl_call and quorl_batch that are a null, a string or a number are wrapped
// in "value", while the overview fills gaps with defaults such as tempo 120 and meter 4/4.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Tools,
    ::testing::Values(
        ToolCase{"overview", "quorl_overview", json::object(),
                 {{"method", "state.get"}, {"params", {{"notes", "none"}, {"takes", false}, {"automation", false}}}},
                 state(),
                 {{"document", "Song"}, {"revision", 7}, {"tempo", 98}, {"tempoChanges", 2}, {"meter", {3, 4}},
                  {"sampleRate", 48000}, {"ticksPerQuarter", 960}, {"master", {{"gainDb", -1.5}}}, {"sources", 3},
                  {"tracks",
                   {{{"id", "t1"}, {"name", "Drums"}, {"kind", "midi"}, {"muted", true}, {"soloed", false},
                     {"gainDb", -3}, {"output", "@master"},
                     {"devices", {{{"id", "d1"}, {"name", "Kit"}, {"kind", "instrument"}, {"plugin", "Quorl"}, {"bypassed", false}}}},
                     {"audioClips", 1}, {"midiClips", 3}, {"notes", 7}},
                    {{"id", "t2"}, {"name", "Bass"}, {"kind", ""}, {"muted", false}, {"soloed", false},
                     {"gainDb", 0}, {"output", nullptr}, {"devices", json::array()}, {"audioClips", 0},
                     {"midiClips", 0}, {"notes", 0}}}}}},
        ToolCase{"overviewOfNothing", "quorl_overview", json::object(),
                 {{"method", "state.get"}, {"params", {{"notes", "none"}, {"takes", false}, {"automation", false}}}},
                 {{"tracks", {{{"id", "t1"}}, 3}}, {"master", 1}},
                 {{"document", nullptr}, {"revision", 0}, {"tempo", 120}, {"tempoChanges", 0}, {"meter", {4, 4}},
                  {"sampleRate", 48000}, {"ticksPerQuarter", 960}, {"master", {{"gainDb", 0}}}, {"sources", 0},
                  {"tracks", json::array()}}},
        ToolCase{"clipWinsOverTrack", "quorl_state", {{"clipId", "c1"}, {"trackId", "t1"}, {"notes", true}},
                 {{"method", "midi.notes"}, {"params", {{"clipId", "c1"}}}}, {{"notes", {1}}}, {{"notes", {1}}}},
        ToolCase{"emptyClipMeansTrack", "quorl_state", {{"clipId", ""}, {"trackId", "t1"}},
                 {{"method", "state.get"}, {"params", {{"notes", "none"}}}}, state(), state()["tracks"][0]},
        ToolCase{"notesTrueWholeState", "quorl_state", {{"notes", true}},
                 {{"method", "state.get"}, {"params", {{"notes", "all"}}}}, state(), state()},
        ToolCase{"notesNotABoolean", "quorl_state", {{"notes", "yes"}, {"trackId", 5}},
                 {{"method", "state.get"}, {"params", {{"notes", "none"}}}}, 3, json::object()},
        ToolCase{"unknownTrack", "quorl_state", {{"trackId", "t9"}},
                 {{"method", "state.get"}, {"params", {{"notes", "none"}}}}, state(),
                 {{"code", -32004}, {"error", "Unknown track t9"}, {"kind", "notFound"}}, true},
        ToolCase{"describeFiltered", "quorl_describe", {{"filter", "midi."}},
                 {{"method", "describe"}, {"params", json::object()}}, methods,
                 {{{"method", "midi.notes"}}, {{"method", "midi.write"}}}},
        ToolCase{"describeEmptyFilter", "quorl_describe", {{"filter", ""}},
                 {{"method", "describe"}, {"params", json::object()}}, methods, methods},
        ToolCase{"describeNotAList", "quorl_describe", json::object(),
                 {{"method", "describe"}, {"params", json::object()}}, {{"a", 1}}, json::array()},
        ToolCase{"callWithoutParams", "quorl_call", {{"method", "transport.play"}},
                 {{"method", "transport.play"}, {"params", json::object()}}, nullptr, {{"value", nullptr}}},
        ToolCase{"callPassesParams", "quorl_call", {{"method", "track.add"}, {"params", {{"label", "Add"}}}},
                 {{"method", "track.add"}, {"params", {{"label", "Add"}}}}, "track-1", {{"value", "track-1"}}},
        ToolCase{"callParamsAList", "quorl_call", {{"method", "transport.play"}, {"params", {1}}}, nullptr, nullptr,
                 {{"code", -32602}, {"error", "params must be an object"}, {"kind", "invalidParams"}}, true},
        ToolCase{"callWithoutMethod", "quorl_call", {{"method", ""}}, nullptr, nullptr,
                 {{"code", -32602}, {"error", "method is required"}, {"kind", "invalidParams"}}, true},
        ToolCase{"batchWithoutCalls", "quorl_batch", {{"label", ""}},
                 {{"method", "batch"}, {"params", {{"calls", json::array()}}}}, {{"ok", true}}, {{"ok", true}}},
        ToolCase{"batchCallsUnchanged", "quorl_batch", {{"calls", "odd"}, {"label", "Two"}},
                 {{"method", "batch"}, {"params", {{"calls", "odd"}, {"label", "Two"}}}}, 1.5, {{"value", 1.5}}},
        ToolCase{"searchDropsOthers", "quorl_search_library", {{"favorites", true}, {"query", "kick"}},
                 {{"method", "library.search"}, {"params", {{"query", "kick"}}}}, json::array(), json::array()},
        ToolCase{"historyLastZero", "quorl_history", {{"last", 0}},
                 {{"method", "history.get"}, {"params", json::object()}}, history(3),
                 {{"head", "c3"}, {"count", 3}, {"commits", {{{"id", "c3"}}}}, {"checkpoints", json::array()}}},
        ToolCase{"historyLastNegative", "quorl_history", {{"last", -5}},
                 {{"method", "history.get"}, {"params", json::object()}}, history(3),
                 {{"head", "c3"}, {"count", 3}, {"commits", {{{"id", "c3"}}}}, {"checkpoints", json::array()}}},
        ToolCase{"historyFewer", "quorl_history", {{"last", 3}},
                 {{"method", "history.get"}, {"params", json::object()}}, history(2),
                 {{"head", "c2"}, {"count", 2}, {"commits", history(2)["commits"]}, {"checkpoints", json::array()}}},
        ToolCase{"historyDefault", "quorl_history", {{"last", "3"}},
                 {{"method", "history.get"}, {"params", json::object()}}, history(25),
                 {{"head", "c25"}, {"count", 25},
                  {"commits", commitsFrom(6, 25)},
                  {"checkpoints", json::array()}}},
        ToolCase{"historyFractionAndNothing", "quorl_history", {{"last", 1.9}},
                 {{"method", "history.get"}, {"params", json::object()}}, "none",
                 {{"head", ""}, {"count", 0}, {"commits", json::array()}, {"checkpoints", json::array()}}}),
    [](const auto& info) { return info.param.name; });

// The checks below pick tools by position, so they hold just as long as the order in this list
// does: 0 is quorl_overview, 2 quorl_describe, 3 quorl_call, 4 quorl_batch and 5
// quorl_search_library. A tool added in the middle shifts them.
TEST(ToolTable, NamesOrderSchemasAndAnnotationsAreAsAssistantsSeeThem) {
    const json table = quorl::mcp::toolTable();
    std::vector<std::string> names;
    for (const json& entry : table) names.push_back(entry["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"quorl_overview", "quorl_state", "quorl_describe", "quorl_call",
                                               "quorl_batch", "quorl_search_library", "quorl_history"}));
    // A tool without arguments still needs a schema with an empty "properties" object.
    EXPECT_EQ(table[0]["inputSchema"], json({{"type", "object"}, {"properties", json::object()}}));
    EXPECT_EQ(table[0]["annotations"], json({{"readOnlyHint", true}, {"destructiveHint", false}, {"openWorldHint", false}}));
    // quorl_call passes on whatever method it is given, such as track.add, so it can't be marked
    // as one that just reads.
    EXPECT_EQ(table[3]["annotations"]["readOnlyHint"], false);
    EXPECT_EQ(table[3]["inputSchema"]["required"], json({"method"}));
    EXPECT_EQ(table[4]["inputSchema"]["properties"]["calls"],
              json::parse(R"({"type":"array","items":{"type":"object","properties":{"method":{"type":"string"},
                              "params":{"type":"object"}},"required":["method"]}})"));
    EXPECT_EQ(table[2]["inputSchema"]["properties"]["filter"]["description"],
              "Only methods whose name contains this (\"midi.\", \"device\")");
    EXPECT_EQ(table[5]["inputSchema"]["properties"]["kind"], json({{"type", "string"}, {"enum", {"audio", "preset"}}}));
    for (const json& entry : table) EXPECT_EQ(entry["description"].get<std::string>().back(), '.');
}

TEST(ToolText, IsCompactSortedAtEveryDepthAndSafeForBadUtf8) {
    // Keys are sorted inside lists too, but the lists keep their own order. A value that is
    // already an object isn't wrapped.
    EXPECT_EQ(quorl::mcp::text(json::parse(R"({"b":{"z":1,"a":[{"y":2,"x":3}]},"a":null})")),
              R"({"a":null,"b":{"a":[{"x":3,"y":2}],"z":1}})");
    // The byte C3 opens a two-byte UTF-8 character that never finishes. It is replaced by U+FFFD
    // (EF BF BD); the JSON library's default would be to throw while writing it out.
    EXPECT_EQ(quorl::mcp::text(json("caf\xC3")), "{\"value\":\"caf\xEF\xBF\xBD\"}");
    EXPECT_EQ(quorl::mcp::text(json(true)), R"({"value":true})");
}

// An answer of a given size against a limit, both in bytes.
struct SizeCase {
    int64_t limit;
    size_t bytes; // of the answer's text
    std::string message; // empty when it passes
};

class SizeLimit : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeLimit, CountsTheBytesOfTheFinalTextAndDropsATooLargeAnswer) {
    // This copies the parameter, and the studio's script refers to the copy, so it has to be
    // declared before the studio to outlive its thread. Capturing such names in a lambda needs
    // C++20.
    const auto [limit, bytes, message] = GetParam();
    TemporaryFolder folder;
    const std::string path = folder.path + "/api.sock";
    // {"value":"…"} adds 12 bytes around the string.
    FakeStudio studio(path, [&](const json& r) { return Answer{{resultLine(r, std::string(bytes - 12, 'a'))}}; });
    Connection connection({}, path, 1);
    // The limit goes in directly, without the minimum or default that the environment setting has
    // in the bridge program.
    const json result = quorl::mcp::toolResult("quorl_call", {{"method", "m"}}, connection, limit);
    const std::string text = result["content"][0]["text"];
    if (message.empty()) {
        EXPECT_EQ(result["isError"], false);
        // The size is counted after wrapping: 80000 bytes here means 79988 letters plus 12.
        EXPECT_EQ(text.size(), bytes);
    } else {
        EXPECT_EQ(result["isError"], true);
        // The text holds the error and nothing else, so no part of the oversized answer slips
        // through.
        EXPECT_EQ(json::parse(text), json({{"code", -32602}, {"kind", "invalidParams"}, {"error", message}}));
    }
}

// The expected message word for word. The sizes are passed in as text rather than worked out, so
// that the rounding is tested and not repeated here.
std::string tooLarge(const std::string& answerKb, const std::string& limitKb) {
    return "That answer is " + answerKb + " KB, more than an assistant can take in at once (the limit is " + limitKb +
           " KB). Ask for less: quorl_overview first, quorl_state with a trackId (notes left out), quorl_state with a "
           "clipId for one clip's notes, quorl_describe with a filter.";
}

// An answer of exactly the limit passes and one byte more fails. A KB is 1000 bytes and the rest
// is dropped: 123456 becomes 123 and 1999 becomes 1. So an answer just over the limit can name the
// same figure twice, as 80001 does with 80 and 80.
INSTANTIATE_TEST_SUITE_P(Limits, SizeLimit,
                         ::testing::Values(SizeCase{80000, 80000, ""}, SizeCase{80000, 80001, tooLarge("80", "80")},
                                           SizeCase{80000, 123456, tooLarge("123", "80")},
                                           SizeCase{1000, 1999, tooLarge("1", "1")}, SizeCase{1000, 1000, ""}));

} // namespace
