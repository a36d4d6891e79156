"""A subscriber on the real studio's 33 ms event timer: after "subscribe" it is sent a state
event at once, and after an edit made on another connection a state event with its label and
origin and a history event, all without polling.

Starts QuorlMac on the offscreen platform with a private home whose preferences already grant
"ci" control, so no approval prompt opens, and talks to it one request per line.

Usage: events_api.py PATH_TO_QUORLMAC. Prints "N passed, N failed" and exits 1 on a failure.
"""

import json
import socket
import sys

TIMEOUT = 60.0


class Connection:
    """One socket; each request waits for the line that answers it (events are kept)."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(TIMEOUT)
        self.sock.connect(path)
        self.buffer = b""
        self.ident = 0
        self.events = []

    def request(self, method, params):
        self.ident += 1
        line = {"jsonrpc": "2.0", "id": self.ident, "method": method, "params": params}
        self.sock.sendall(json.dumps(line).encode() + b"\n")
        while True:
            while b"\n" not in self.buffer:
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise ConnectionError("the studio closed the connection")
                self.buffer += chunk
            answer, _, self.buffer = self.buffer.partition(b"\n")
            reply = json.loads(answer)
            if reply.get("id") == self.ident:
                return reply
            if reply.get("method") == "event":
                self.events.append(reply.get("params", {}))

    def event(self, topic, accept=lambda data: True):
        """The next event of the topic that `accept` takes, waiting on the socket for it."""
        while True:
            for index, params in enumerate(self.events):
                if params.get("topic") == topic and accept(params.get("data")):
                    del self.events[index]
                    return params.get("data")
            while b"\n" not in self.buffer:
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise ConnectionError("the studio closed the connection")
                self.buffer += chunk
            answer, _, self.buffer = self.buffer.partition(b"\n")
            line = json.loads(answer)
            if line.get("method") == "event":
                self.events.append(line.get("params", {}))

    def close(self):
        self.sock.close()


def conversation(path, check):
    listener = Connection(path)
    editor = Connection(path)
    try:
        hello = listener.request("hello", {"client": "ci", "access": "control"})
        check("hello with a remembered grant", hello.get("result", {}).get("granted") == "control", hello)
        editor.request("hello", {"client": "ci", "access": "control"})

        subscribed = listener.request("subscribe", {"topics": ["state", "history", "state"]})
        check("subscribe answers the sorted topics and the rate",
              subscribed.get("result") == {"topics": ["history", "state"], "hz": 30}, subscribed)
        first = listener.event("state")
        check("the next tick sends one state event", sorted(first) == ["head", "label", "origin", "revision"], first)

        added = editor.request("track.add", {"kind": "audio", "label": "Script: events"})
        revision = added.get("result", {}).get("revision")
        state = listener.event("state", lambda data: data.get("revision") == revision)
        check("an edit on another connection comes as a state event with its label and origin",
              state.get("label") == "Script: events" and state.get("origin") == "api:ci"
              and state.get("head") == added["result"].get("head"), state)
        history = listener.event("history", lambda data: data.get("head") == added["result"].get("head"))
        check("and as a history event", isinstance(history.get("count"), int) and history["count"] >= 1, history)
    finally:
        listener.close()
        editor.close()


def main():
    # The studio is started, granted and stopped as the edit methods' script does it.
    from edit_methods_api import main as run_studio
    return run_studio(conversation, "quorl-events-")


if __name__ == "__main__":
    sys.exit(main())
