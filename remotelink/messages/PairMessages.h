#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorl::remotelink {

// What a companion sends, once, to ask the studio for a device key.
struct PairRequest {
    std::string device;
    std::string name;
    std::string model;
    std::string system;
    // Standard base64 of the proof made with the pairing key over this session's secret.
    std::string proof;
    std::int64_t protocolVersion = 1;
    bool operator==(const PairRequest&) const = default;
};

// The studio's answer. The optional members are left out of the line when they hold nothing.
struct PairReply {
    bool accepted = false;
    std::optional<std::string> reason;
    std::optional<std::string> mac;
    std::optional<std::string> macName;
    std::optional<std::string> key;
    std::optional<std::string> access;
    bool operator==(const PairReply&) const = default;
};

namespace PairMessages {

// {"pair": request} and {"paired": reply} without the newline; nothing when a text member is not
// valid UTF-8 and so cannot be written as JSON.
std::optional<std::string> requestLine(const PairRequest& request);
std::optional<std::string> replyLine(const PairReply& reply);

// The record under "pair" (or "paired"). The line is read as a map from member name to record,
// so any member that is not a valid record fails the whole line; nothing also when the line is
// not a JSON object or lacks the member.
std::optional<PairRequest> decodeRequestLine(std::string_view line);
std::optional<PairReply> decodeReplyLine(std::string_view line);

} // namespace PairMessages

} // namespace quorl::remotelink
