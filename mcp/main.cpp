// QuorlMCP: started by an assistant app as a child process; reads JSON-RPC lines on standard
// input, answers on standard output, and turns tool calls into calls of the studio's local API.

#include "core/platform/JsonNesting.h"
#include "mcp/Connection.h"
#include "mcp/Output.h"
#include "mcp/Tools.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

extern char** environ;

namespace {

using nlohmann::json;
using namespace quorl::mcp;

// The serial queue every tool call and client-name change runs on, one at a time in order of
// arrival, so the main thread keeps reading (and answering pings) during a slow call.
class CallQueue {
public:
    CallQueue() : worker_([this] { work(); }) {}
    // The process always leaves through _exit, so the worker is never joined.
    ~CallQueue() { worker_.detach(); }

    void async(std::function<void()> task) {
        {
            const std::lock_guard hold(lock_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock hold(lock_);
                wake_.wait(hold, [this] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::thread worker_;
};

json reply(const json& id, int code, const std::string& message) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

json resultReply(const json& id, json result) { return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}; }

// A reply that cannot be encoded is dropped: no line is written for that request.
void send(Output& output, const json& message) {
    std::string line;
    try {
        line = message.dump();
    } catch (const json::exception&) {
        return;
    }
    output.writeLine(line);
}

Environment processEnvironment() {
    Environment environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string pair = *entry;
        const size_t equals = pair.find('=');
        if (equals != std::string::npos) environment.emplace(pair.substr(0, equals), pair.substr(equals + 1));
    }
    return environment;
}

// The answer to a line nested too deep, read without building it: a parse error unless it is
// a valid object, else invalid parameters with its id; none for a notification.
std::optional<json> refusedAsTooDeep(const std::string& line) {
    using namespace quorl::platform;
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] != '{' || !json::accept(line))
        return reply(nullptr, -32700, "Parse error");
    const auto text = topLevelMember(line, "id");
    if (!text || *text == "null") return std::nullopt;
    json id = nestedDeeperThan(*text, jsonNestingLimit) ? json() : json::parse(*text, nullptr, false);
    if (id.is_discarded()) id = nullptr;
    return reply(id, -32602, "The request is nested more than " + std::to_string(jsonNestingLimit) + " levels deep");
}

json paramsOf(const json& message) {
    const auto found = message.find("params");
    return found != message.end() && found->is_object() ? *found : json::object();
}

} // namespace

int main() {
    const std::vector<std::string> protocolVersions = {"2025-06-18", "2025-03-26", "2024-11-05"};
    const std::string instructions =
        "Quorl is a digital audio workstation; these tools act on the project open in it.\n"
        "Start with quorl_overview, then read what you need: quorl_state with a trackId gives one track (notes left "
        "out; pass notes: true for them), and with a clipId one clip with all its notes.\n"
        "quorl_describe lists every API method with its parameters; quorl_call runs any of them.\n"
        "Units: timeline positions in samples at 48 kHz (methods that take a position also take bar, 1-based, or "
        "seconds); MIDI in ticks, 960 per quarter note, note times relative to the clip's source.\n"
        "Give each change a label the user will recognise in History. Several changes that belong together go in "
        "quorl_batch: one undo step, all or nothing. When a later change needs an earlier one's result (a new track's "
        "id), use quorl_call with group.begin {label}, the calls, then group.end: one undo step too (group.cancel "
        "takes it back). Every change can be undone by the user.\n"
        "Errors carry a kind: invalidParams (fix the request), notFound (look it up again), conflict (not now: ask "
        "the user), forbidden (outside what this client was allowed), failed.\n"
        "Sample packs reuse file names: tell library results apart by folder before importing a path.";
    const json tools = toolTable();
    const Environment environment = processEnvironment();
    Connection quorl(environment);
    int64_t limit = 80000;
    if (const auto set = environment.find("QUORL_MCP_MAX_BYTES"); set != environment.end()) {
        if (const auto bytes = readDecimal(set->second)) limit = std::max<int64_t>(*bytes, 1000);
    }
    std::set<std::string> names;
    for (const json& entry : tools) names.insert(entry["name"].get<std::string>());
    Output output;
    CallQueue calls;

    // A closed pipe or socket then shows as a failed write instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; })) continue;
        // Deeper nesting is refused before anything is built, since copying and writing a
        // parsed value recurse once per level: the studio's own limit, so nothing passed on
        // is refused there. The refusal carries the request's id where the top level gives it.
        if (quorl::platform::nestedDeeperThan(line, quorl::platform::jsonNestingLimit)) {
            if (const auto refusal = refusedAsTooDeep(line)) send(output, *refusal);
            continue;
        }
        // An array at the top level is a parse error here, although one protocol revision
        // allowed batches of messages: none of the revisions offered needs them.
        const json message = json::parse(line, nullptr, false);
        if (message.is_discarded() || !message.is_object()) {
            send(output, reply(nullptr, -32700, "Parse error"));
            continue;
        }
        const auto idMember = message.find("id");
        if (idMember == message.end() || idMember->is_null()) continue; // a notification
        const json& id = *idMember;
        const json params = paramsOf(message);
        const auto methodMember = message.find("method");
        const std::string method =
            methodMember != message.end() && methodMember->is_string() ? methodMember->get<std::string>() : "";

        if (method == "initialize") {
            std::string client;
            if (const auto set = nonEmpty(environment, "QUORL_MCP_CLIENT")) {
                client = *set;
            } else if (const auto info = params.find("clientInfo"); info != params.end() && info->is_object()) {
                const auto name = info->find("name");
                if (name != info->end() && name->is_string()) client = name->get<std::string>();
            }
            if (!client.empty()) calls.async([&quorl, client] { quorl.setClient(client); });
            std::string version = protocolVersions.front();
            if (const auto asked = params.find("protocolVersion"); asked != params.end() && asked->is_string()) {
                if (std::find(protocolVersions.begin(), protocolVersions.end(), asked->get<std::string>()) !=
                    protocolVersions.end())
                    version = asked->get<std::string>();
            }
            send(output, resultReply(id, {{"protocolVersion", version},
                                          {"capabilities", {{"tools", {{"listChanged", false}}}}},
                                          {"serverInfo", {{"name", "quorl"}, {"title", "Quorl"}, {"version", "1.1"}}},
                                          {"instructions", instructions}}));
        } else if (method == "ping") {
            send(output, resultReply(id, json::object()));
        } else if (method == "tools/list") {
            send(output, resultReply(id, {{"tools", tools}}));
        } else if (method == "tools/call") {
            const auto nameMember = params.find("name");
            const std::string name =
                nameMember != params.end() && nameMember->is_string() ? nameMember->get<std::string>() : "";
            if (names.count(name) == 0) {
                send(output, reply(id, -32602, "Unknown tool " + name));
                continue;
            }
            calls.async([raw = line, name, &quorl, limit, &output] {
                const json request = json::parse(raw, nullptr, false);
                const json again = paramsOf(request);
                const auto given = again.find("arguments");
                const json arguments = given != again.end() && given->is_object() ? *given : json::object();
                send(output, resultReply(request["id"], toolResult(name, arguments, quorl, limit)));
            });
        } else {
            send(output, reply(id, -32601, "Unknown method " + method));
        }
    }
    // End of input: the assistant app is done; calls still queued or running are abandoned.
    ::_exit(0);
}
