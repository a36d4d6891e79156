"""A chords subscriber on the real studio: nothing comes while the project has no Harmel, and
once a Harmel hears a C major triad on another track one chords event names its key and chord.

Starts QuorlMac on the offscreen platform with a private home whose preferences already grant
"ci" control, so no approval prompt opens, and talks to it one request per line. Time is paced
by metronome switches, each answered by one transport event on a later tick: the chords topic
is looked at every 15th tick, so 20 switches are enough for it to have had its turn.

Usage: chords_api.py PATH_TO_QUORLMAC. Prints "N passed, N failed" and exits 1 on a failure.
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


def pace(listener, editor, ticks=20):
    """Lets the event tick run `ticks` times, without changing the project. Each switch waits for
    its own event, so two never fall into one tick (which would send none); transport events
    already received are from before and are dropped."""
    listener.events = [e for e in listener.events if e.get("topic") != "transport"]
    for turn in range(ticks):
        on = turn % 2 == 0
        editor.request("transport.setMetronome", {"enabled": on})
        listener.event("transport", lambda data, on=on: data.get("metronome") == on)


def conversation(path, check):
    listener = Connection(path)
    editor = Connection(path)
    try:
        for connection in (listener, editor):
            hello = connection.request("hello", {"client": "ci", "access": "control"})
            check("hello with a remembered grant", hello.get("result", {}).get("granted") == "control", hello)
        editor.request("transport.setMetronome", {"enabled": False})
        listener.request("subscribe", {"topics": ["chords", "transport"]})
        listener.event("transport")  # the first tick's, with the metronome off
        pace(listener, editor)
        check("no chords event without a Harmel", not [e for e in listener.events if e.get("topic") == "chords"],
              listener.events)
        check("chords.get lists nothing", editor.request("chords.get", {}).get("result") == [], None)

        keys = editor.request("track.add", {"kind": "instrument", "name": "Keys"})["result"]["id"]
        lead = editor.request("track.add", {"kind": "instrument", "name": "Lead"})["result"]["id"]
        clip = editor.request("midi.createClip", {"trackId": keys, "startTicks": 0, "lengthTicks": 3840})["result"]["id"]
        editor.request("midi.writeNotes", {"clipId": clip, "notes": [
            {"pitch": pitch, "start": 0, "length": 3840} for pitch in (60, 64, 67)]})
        added = editor.request("device.addPlugin", {"trackId": lead, "plugin": "stock:note-effect:harmel"})
        check("a Harmel is added", "result" in added, added)

        chords = listener.event("chords", lambda data: bool(data) and bool(data[0].get("chords")))
        # Readings of the device before it heard the triad may have come first.
        listener.events = [e for e in listener.events if e.get("topic") != "chords"]
        reading = chords[0]
        check("the chords event names the device, its track and the key",
              reading.get("trackId") == lead and reading.get("key") == {"tonic": 0, "minor": False, "name": "C major"},
              reading)
        check("and the chord it heard", [c.get("name") for c in reading["chords"]] == ["C"], reading)
        pace(listener, editor)
        later = [e for e in listener.events if e.get("topic") == "chords"]
        check("one chords event while the reading stays the same", not later, later)
        got = editor.request("chords.get", {}).get("result")
        check("chords.get gives the same reading", got == chords, got)
    finally:
        listener.close()
        editor.close()


def main():
    # The studio is started, granted and stopped as the edit methods' script does it.
    from edit_methods_api import main as run_studio
    return run_studio(conversation, "quorl-chords-")


if __name__ == "__main__":
    sys.exit(main())
