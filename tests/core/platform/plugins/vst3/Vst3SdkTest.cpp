// The host-side VST3 helpers: class ids, text conversion, parameter changes, event lists,
// memory streams and the host application, through the same binary interface a plug-in uses.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/platform/plugins/vst3/Vst3Class.h"
#include "core/platform/plugins/vst3/Vst3Host.h"
#include "core/platform/plugins/vst3/Vst3Sdk.h"
#include "travesty/audio_processor.h"
#include "travesty/bstream.h"
#include "travesty/events.h"
#include "travesty/host.h"
#include "travesty/message.h"

namespace quorl::platform::vst3 {
namespace {

// Calls the host's VST3 objects through their function tables, as a plug-in would, and checks the
// answers, limits and refusals. An interface is a pointer to a pointer to its table, so tableOf
// follows it twice, and each call then passes the interface itself as its first argument. Own and
// PluginRef hold the objects' references while a test uses them. The class ID and text helpers
// have no table and are called directly.
template <typename Table> Table& tableOf(void* object) { return **static_cast<Table**>(object); }

TEST(Vst3Uid, TextIsTheBytesInMemoryOrder) {
    const std::uint8_t bytes[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                    0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    // Byte 0 comes first and no group is swapped, unlike the usual text form of a Windows GUID.
    // Reading back accepts lower-case digits too.
    EXPECT_EQ(UID(bytes).toString(), "0123456789ABCDEF0011223344556677");
    const auto back = UID::fromString("0123456789abcdef0011223344556677");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, UID(bytes));
}

TEST(Vst3Uid, LengthMustBe32AndBadPairsReadAsZero) {
    // One character too few, then one too many; only these wrong lengths are refused outright.
    EXPECT_FALSE(UID::fromString("0123456789ABCDEF001122334455667"));
    EXPECT_FALSE(UID::fromString("0123456789ABCDEF00112233445566778"));
    // One bad character spoils its whole pair: "ZZ" reads as 00, and so does "6G", although 6
    // alone is a valid digit.
    const auto odd = UID::fromString("ZZ23456789ABCDEF0011223344556G77");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->toString(), "0023456789ABCDEF0011223344550077");
}

struct Utf16Case {
    std::vector<std::int16_t> units;
    std::string utf8;
};
class Vst3StringConvert : public ::testing::TestWithParam<Utf16Case> {};
TEST_P(Vst3StringConvert, DecodesUpToTheFirstZero) {
    auto units = GetParam().units;
    // The size is the capacity, not the length of the text: "Gain" ends at its zero and the "x"
    // behind it is ignored.
    EXPECT_EQ(StringConvert::toUtf8(units.data(), units.size()), GetParam().utf8);
}
// The unpaired surrogate becomes U+FFFD, the bytes EF BF BD, and decoding goes on with the "a"
// after it. That "a" stands in a literal of its own because it would otherwise be read as another
// hexadecimal digit of the escape before it.
INSTANTIATE_TEST_SUITE_P(
    Texts, Vst3StringConvert,
    ::testing::Values(Utf16Case{{'G', 'a', 'i', 'n', 0, 'x'}, "Gain"},
                      Utf16Case{{0x00E9, 0x20AC, 0}, "\xC3\xA9\xE2\x82\xAC"},
                      // A surrogate pair (U+1F3B9) and an unpaired high surrogate.
                      Utf16Case{{std::int16_t(0xD83C), std::int16_t(0xDFB9), std::int16_t(0xD800), 'a', 0},
                                "\xF0\x9F\x8E\xB9\xEF\xBF\xBD" "a"},
                      // No terminator within the capacity: the capacity ends the text.
                      Utf16Case{{'a', 'b', 'c'}, "abc"}));

TEST(Vst3StringConvert, EncodingRefusesWhatDoesNotFitOrIsMalformed) {
    std::int16_t out[6];
    // Five letters and the terminator fill the six units exactly; a sixth letter is one too many.
    EXPECT_TRUE(StringConvert::toUtf16("Quorl", out, 6));
    EXPECT_EQ(StringConvert::toUtf8(out, 6), "Quorl");
    EXPECT_FALSE(StringConvert::toUtf16("Quorls", out, 6));  // no room for the terminator
    // A refused text leaves an empty string behind, not a cut one.
    EXPECT_EQ(out[0], 0);
    EXPECT_FALSE(StringConvert::toUtf16("\xC3", out, 6));     // cut sequence
    // These bytes would decode to U+D800, a surrogate, which UTF-8 does not allow.
    EXPECT_FALSE(StringConvert::toUtf16("\xED\xA0\x80", out, 6));  // an encoded surrogate
    EXPECT_TRUE(StringConvert::toUtf16("\xF0\x9F\x8E\xB9", out, 6));
    // U+1F3B9 less 0x10000 is 0xF3B9; its upper ten bits, 0x3C, give D83C and its lower ten,
    // 0x3B9, give DFB9.
    EXPECT_EQ(out[0], std::int16_t(0xD83C));
    EXPECT_EQ(out[1], std::int16_t(0xDFB9));
}

// Reads a list back through its binary interface, as a plug-in does.
std::vector<std::pair<std::uint32_t, std::vector<std::pair<int, double>>>> readBack(ParameterChanges& changes) {
    // The table is found through the list, and every call takes the list again, since the
    // functions are plain C calls without an object of their own.
    auto** list = static_cast<v3_param_changes**>(changes.interface());
    auto& calls = tableOf<v3_param_changes_cpp>(list).changes;
    std::vector<std::pair<std::uint32_t, std::vector<std::pair<int, double>>>> out;
    for (int i = 0; i < calls.get_param_count(list); ++i) {
        v3_param_value_queue** queue = calls.get_param_data(list, i);
        // Each queue has a table of its own, so its calls need the queue pointer and not the list.
        auto& q = tableOf<v3_param_value_queue_cpp>(queue).queue;
        std::vector<std::pair<int, double>> points;
        for (int k = 0; k < q.get_point_count(queue); ++k) {
            int32_t offset = 0;
            double value = 0;
            EXPECT_EQ(q.get_point(queue, k, &offset, &value), V3_OK);
            points.emplace_back(offset, value);
        }
        out.emplace_back(q.get_param_id(queue), points);
    }
    return out;
}

TEST(Vst3ParameterChanges, PointsStayAscendingAndAnEqualOffsetReplaces) {
    // Room for four parameters with three points each; the third distinct offset fills the queue
    // of parameter 7.
    Own<ParameterChanges> changes(new ParameterChanges(4, 3));
    EXPECT_TRUE(changes->addPoint(7, 64, 0.5));
    EXPECT_TRUE(changes->addPoint(7, 0, 0.1));   // before the existing point
    EXPECT_TRUE(changes->addPoint(7, 64, 0.75)); // replaces
    EXPECT_TRUE(changes->addPoint(7, 32, 0.3));
    EXPECT_FALSE(changes->addPoint(7, 96, 0.9)); // full: the newest is dropped
    EXPECT_TRUE(changes->addPoint(7, 32, 0.35)); // still replaces when full
    EXPECT_TRUE(changes->addPoint(2, 0, 1.0));
    const auto back = readBack(*changes);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].first, 7u);
    EXPECT_EQ(back[0].second, (std::vector<std::pair<int, double>>{{0, 0.1}, {32, 0.35}, {64, 0.75}}));
    // Parameters stay in the order they were first added, 7 before 2; only the points within a
    // queue are sorted.
    EXPECT_EQ(back[1].first, 2u);
    changes->clear();
    EXPECT_EQ(changes->count(), 0u);
}

TEST(Vst3ParameterChanges, APluginAddsThroughTheInterfaceAndAFullListRefusesNewIds) {
    // Two parameters at most, so the third ID below has no queue to go to.
    Own<ParameterChanges> changes(new ParameterChanges(2, 4));
    auto** list = static_cast<v3_param_changes**>(changes->interface());
    auto& calls = tableOf<v3_param_changes_cpp>(list).changes;
    for (v3_param_id id : {10u, 11u}) {
        int32_t index = -1;
        v3_param_value_queue** queue = calls.add_param_data(list, &id, &index);
        ASSERT_NE(queue, nullptr);
        // Queues are numbered as they are added: ID 10 gets index 0 and ID 11 index 1.
        EXPECT_EQ(index, static_cast<int32_t>(id - 10));
        int32_t at = -1;
        EXPECT_EQ(tableOf<v3_param_value_queue_cpp>(queue).queue.add_point(queue, 5, 0.25, &at), V3_OK);
        EXPECT_EQ(at, 0);
    }
    v3_param_id third = 12;
    int32_t index = -1;
    // A full list answers with a null queue, which the caller has to check before adding points.
    EXPECT_EQ(calls.add_param_data(list, &third, &index), nullptr);
    // Adding the same id again finds its queue.
    v3_param_id again = 11;
    EXPECT_NE(calls.add_param_data(list, &again, &index), nullptr);
    // The list is full, yet the known ID 11 is found at index 1, as no new queue is needed.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(calls.get_param_data(list, 2), nullptr);
    // The queue's reference counting goes to the list.
    v3_param_value_queue** queue = calls.get_param_data(list, 0);
    const std::uint32_t before = changes->references();
    tableOf<v3_funknown>(queue).ref(queue);
    EXPECT_EQ(changes->references(), before + 1);
    // Gives back the reference taken above, so the count is balanced when Own lets go of the list.
    tableOf<v3_funknown>(queue).unref(queue);
}

TEST(Vst3EventList, HoldsItsCapacityAndRefusesMore) {
    Own<EventList> list(new EventList);
    auto** iface = static_cast<v3_event_list**>(list->interface());
    auto& calls = tableOf<v3_event_list_cpp>(iface).list;
    v3_event event{};
    event.type = V3_EVENT_NOTE_ON;
    // Each event carries its own index as its offset, so reading entry 1023 back shows that the
    // last one was stored in its place.
    for (int i = 0; i < 1024; ++i) {
        event.sample_offset = i;
        ASSERT_EQ(calls.add_event(iface, &event), V3_OK);
    }
    // The event after the 1024th is refused and the count stays, so the stored events are not
    // overwritten.
    EXPECT_NE(calls.add_event(iface, &event), V3_OK);
    EXPECT_EQ(calls.get_event_count(iface), 1024u);
    v3_event read{};
    EXPECT_EQ(calls.get_event(iface, 1023, &read), V3_OK);
    EXPECT_EQ(read.sample_offset, 1023);
    EXPECT_NE(calls.get_event(iface, 1024, &read), V3_OK);
    // The index is signed in the interface, so a negative one must be refused as well as one past
    // the end.
    EXPECT_NE(calls.get_event(iface, -1, &read), V3_OK);
    list->clear();
    EXPECT_EQ(calls.get_event_count(iface), 0u);
}

TEST(Vst3MemoryStream, ReadsWritesAndSeeksWithinItsBytes) {
    Own<MemoryStream> stream(new MemoryStream);
    auto** iface = static_cast<v3_bstream**>(stream->interface());
    // The stream's own functions follow the base interface's in the table, so the pointer is moved
    // past v3_funknown to reach them.
    auto& calls = *reinterpret_cast<v3_bstream*>(reinterpret_cast<std::uint8_t*>(*iface) + sizeof(v3_funknown));
    int32_t done = 0;
    char text[] = "abcdef";
    EXPECT_EQ(calls.write(iface, text, 6, &done), V3_OK);
    EXPECT_EQ(done, 6);
    int64_t at = -1;
    EXPECT_EQ(calls.seek(iface, 2, V3_SEEK_SET, &at), V3_OK);
    EXPECT_EQ(at, 2);
    char read[8] = {};
    EXPECT_EQ(calls.read(iface, read, 8, &done), V3_OK);
    // Eight bytes are asked for from position 2 of 6, so four arrive. A short read is still a
    // success, and the caller must look at the count.
    EXPECT_EQ(done, 4);
    EXPECT_STREQ(read, "cdef");
    EXPECT_EQ(calls.seek(iface, -1, V3_SEEK_SET, &at), V3_INVALID_ARG);
    // Adding this offset to the end would overflow a signed 64-bit integer, so it has to be
    // refused before the sum is made.
    EXPECT_EQ(calls.seek(iface, std::numeric_limits<int64_t>::max(), V3_SEEK_END, &at), V3_INVALID_ARG);
    // Past the end is treated differently from before the start: the position is limited to the
    // size, while a negative one is an error.
    EXPECT_EQ(calls.seek(iface, 100, V3_SEEK_SET, &at), V3_OK);
    EXPECT_EQ(at, 6);  // kept within the bytes
    EXPECT_EQ(calls.seek(iface, 0, 9, &at), V3_INVALID_ARG);
    EXPECT_EQ(calls.read(iface, read, -1, &done), V3_INVALID_ARG);
}

TEST(Vst3HostApplication, NamesItselfAndMakesMessagesAndAttributeLists) {
    QuorlHost* application = host();
    // The host application is one shared object, and each call returns the same one.
    EXPECT_EQ(application, host());
    auto** iface = static_cast<v3_host_application**>(vst3::hostContext());
    auto& calls = tableOf<v3_host_application_cpp>(iface).app;
    v3_str_128 name{};
    EXPECT_EQ(calls.get_name(iface, name), V3_OK);
    EXPECT_EQ(StringConvert::toUtf8(name, 128), "Quorl");

    v3_tuid messageId;
    std::memcpy(messageId, v3_message_iid, 16);
    void* object = nullptr;
    ASSERT_EQ(calls.create_instance(iface, messageId, messageId, &object), V3_OK);
    // The new object arrives with a reference that belongs to the caller; adopt takes it over, so
    // the message is released at the end of the test.
    PluginRef message = PluginRef::adopt(object);
    auto& messageCalls = tableOf<v3_message_cpp>(message.get()).msg;
    messageCalls.set_message_id(message.get(), "levels");
    EXPECT_STREQ(messageCalls.get_message_id(message.get()), "levels");
    // The list is reached through its message and is not released here, so it is used only while
    // the message is held.
    v3_attribute_list** attributes = messageCalls.get_attributes(message.get());
    auto& list = tableOf<v3_attribute_list_cpp>(attributes).attrlist;
    EXPECT_EQ(list.set_int(attributes, "count", 42), V3_OK);
    int64_t count = 0;
    EXPECT_EQ(list.get_int(attributes, "count", &count), V3_OK);
    EXPECT_EQ(count, 42);
    double missing = 0;
    // A value is found only under the kind it was stored as: the integer 42 is not converted to a
    // float.
    EXPECT_NE(list.get_float(attributes, "count", &missing), V3_OK);  // another kind
    const std::uint8_t blob[3] = {1, 2, 3};
    EXPECT_EQ(list.set_binary(attributes, "blob", blob, 3), V3_OK);
    const void* data = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(list.get_binary(attributes, "blob", &data, &size), V3_OK);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(data, blob, 3), 0);
    const std::int16_t text[] = {'h', 'i', 0};
    EXPECT_EQ(list.set_string(attributes, "text", text), V3_OK);
    std::int16_t back[2] = {};
    // The size is in bytes: 4 bytes hold two units, so "hi" is cut to "h" and a terminator, and
    // the call still succeeds.
    EXPECT_EQ(list.get_string(attributes, "text", back, sizeof back), V3_OK);  // cut to fit
    EXPECT_EQ(back[0], 'h');
    EXPECT_EQ(back[1], 0);

    v3_tuid listId;
    std::memcpy(listId, v3_attribute_list_iid, 16);
    ASSERT_EQ(calls.create_instance(iface, listId, listId, &object), V3_OK);
    // The temporary reference ends with this statement, which releases the list at once.
    PluginRef::adopt(object);
    v3_tuid other;
    std::memcpy(other, v3_event_list_iid, 16);
    EXPECT_NE(calls.create_instance(iface, other, other, &object), V3_OK);
    // The pointer still held the address of the list from before, so null shows that a refusal
    // clears it.
    EXPECT_EQ(object, nullptr);
}

} // namespace
} // namespace quorl::platform::vst3
