/*
 * Turns pairing records into one-member JSON objects and back. Writing builds the inner object,
 * wraps it under its name and dumps it; reading parses the line, runs the same record reader over
 * every member and returns the one under the wanted name. Failures of either direction come back
 * as an empty optional and not as an exception, so callers have a single case to check. No state
 * is kept between calls.
 */
#include "remotelink/messages/PairMessages.h"

#include <nlohmann/json.hpp>

namespace quorl::remotelink {

namespace pair_messages_detail {

using nlohmann::json;

// dump() throws when a string holds invalid UTF-8; the catch turns that into an empty result.
std::optional<std::string> dumped(const json& value) {
    try {
        return value.dump();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::optional<json> parsedObject(std::string_view line) {
    // The last argument turns exceptions off: malformed text gives a discarded value, which the
    // next line tests.
    json value = json::parse(line.begin(), line.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

std::optional<PairRequest> requestOf(const json& value) {
    if (!value.is_object()) return std::nullopt;
    PairRequest request;
    // Pairs each JSON name with the field it fills, so a new text member needs one entry here and
    // one in requestLine. Members with other names are ignored.
    const std::pair<const char*, std::string*> texts[] = {
        {"device", &request.device}, {"name", &request.name},     {"model", &request.model},
        {"system", &request.system}, {"proof", &request.proof},
    };
    for (const auto& [key, field] : texts) {
        const auto found = value.find(key);
        if (found == value.end() || !found->is_string()) return std::nullopt;
        *field = found->get<std::string>();
    }
    const auto version = value.find("protocolVersion");
    // The parser stores non-negative integers as unsigned, and is_number_integer accepts both
    // kinds. 1.0 is a floating-point number and is refused.
    if (version == value.end() || !version->is_number_integer()) return std::nullopt;
    // An unsigned value beyond the signed range is not a version this side can hold.
    if (version->is_number_unsigned() && version->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
    // The range test above makes this conversion exact: 9223372036854775807 gets here,
    // 9223372036854775808 does not.
    request.protocolVersion = version->get<std::int64_t>();
    return request;
}

std::optional<PairReply> replyOf(const json& value) {
    if (!value.is_object()) return std::nullopt;
    PairReply reply;
    const auto accepted = value.find("accepted");
    if (accepted == value.end() || !accepted->is_boolean()) return std::nullopt;
    reply.accepted = accepted->get<bool>();
    const std::pair<const char*, std::optional<std::string>*> texts[] = {
        {"reason", &reply.reason}, {"mac", &reply.mac},       {"macName", &reply.macName},
        {"key", &reply.key},       {"access", &reply.access},
    };
    for (const auto& [key, field] : texts) {
        const auto found = value.find(key);
        // An explicit null counts as absent, while a value of another type, such as a number,
        // fails the reply.
        if (found == value.end() || found->is_null()) continue;
        if (!found->is_string()) return std::nullopt;
        *field = found->get<std::string>();
    }
    return reply;
}

// Every member must decode as a record; the wanted one must be among them.
template <typename Record, typename Reader>
std::optional<Record> memberOf(std::string_view line, const char* wanted, Reader read) {
    const auto object = parsedObject(line);
    if (!object) return std::nullopt;
    std::optional<Record> result;
    for (const auto& [name, member] : object->items()) {
        auto record = read(member);
        // {"paired": reply, "x": 1} yields nothing, even though the reply itself is good, because
        // 1 is no record.
        if (!record) return std::nullopt;
        if (name == wanted) result = std::move(record);
    }
    return result;
}

} // namespace pair_messages_detail

namespace PairMessages {

using namespace pair_messages_detail;

std::optional<std::string> requestLine(const PairRequest& request) {
    json body = {
        {"device", request.device}, {"name", request.name},   {"model", request.model},
        {"system", request.system}, {"proof", request.proof}, {"protocolVersion", request.protocolVersion},
    };
    // A list whose elements are pairs led by a string becomes a JSON object, here with a single
    // member.
    return dumped(json{{"pair", std::move(body)}});
}

std::optional<std::string> replyLine(const PairReply& reply) {
    json body = {{"accepted", reply.accepted}};
    const std::pair<const char*, const std::optional<std::string>*> texts[] = {
        {"reason", &reply.reason}, {"mac", &reply.mac},       {"macName", &reply.macName},
        {"key", &reply.key},       {"access", &reply.access},
    };
    // Tests whether the optional is engaged, not its text: an empty string is written as "" and
    // reads back as engaged.
    for (const auto& [key, field] : texts)
        if (*field) body[key] = **field;
    return dumped(json{{"paired", std::move(body)}});
}

std::optional<PairRequest> decodeRequestLine(std::string_view line) {
    return memberOf<PairRequest>(line, "pair", requestOf);
}

std::optional<PairReply> decodeReplyLine(std::string_view line) {
    return memberOf<PairReply>(line, "paired", replyOf);
}

} // namespace PairMessages

} // namespace quorl::remotelink
