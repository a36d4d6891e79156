"""A script drags a track's volume live, then lets go: fifty previews and one update make one step.

Starts QuorlMac on the offscreen platform with a private home whose preferences already grant
"ci" control, so no approval prompt opens, and talks to it one request per line.

Usage: mixer_api.py PATH_TO_QUORLMAC. Prints "N passed, N failed" and exits 1 on a failure.
"""

import json
import socket
import sys

TIMEOUT = 60.0


class Connection:
    """One socket; each request waits for the line that answers it (events are skipped)."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(TIMEOUT)
        self.sock.connect(path)
        self.buffer = b""
        self.ident = 0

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

    def close(self):
        self.sock.close()


def conversation(path, check):
    studio = Connection(path)
    try:
        hello = studio.request("hello", {"client": "ci", "access": "control"})
        check("hello with a remembered grant", hello.get("result", {}).get("granted") == "control", hello)

        added = studio.request("track.add", {"kind": "audio"})
        track = added.get("result", {}).get("id")
        check("track.add answers the new id", str(track).startswith("track-"), added)
        steps = len(studio.request("history.get", {}).get("result", {}).get("commits", []))

        previews = [studio.request("track.preview", {"id": track, "gainDb": -40.0 + i * 0.5}) for i in range(50)]
        check("every preview answers the id only", all(p.get("result") == {"id": track} for p in previews),
              [p for p in previews if p.get("result") != {"id": track}][:1])

        update = studio.request("track.update", {"id": track, "gainDb": -15.5, "label": "Drag"})
        check("the update answers with the history position", isinstance(update.get("result", {}).get("revision"), int),
              update)

        after = studio.request("history.get", {}).get("result", {})
        entries = after.get("commits", [])
        check("fifty previews and one update made exactly one step", len(entries) == steps + 1, after)
        check("the step carries the client's label", bool(entries) and [e.get("label") for e in entries[steps:]] == ["Drag"],
              entries[steps:])

        state = studio.request("state.get", {}).get("result", {})
        gains = [t.get("gainDb") for t in state.get("tracks", []) if t.get("id") == track]
        check("the committed volume is the update's", gains == [-15.5], gains)
    finally:
        studio.close()


def main():
    # The studio is started, granted and stopped as the edit methods' script does it.
    from edit_methods_api import main as run_studio
    return run_studio(conversation, "quorl-mixer-")


if __name__ == "__main__":
    sys.exit(main())
