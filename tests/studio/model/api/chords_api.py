"""A chords subscriber on the real studio: nothing comes while the project has no Harmel, and
once a Harmel hears a C major triad on another track one chords event names its key and chord.

Starts QuorlMac on the offscreen platform with a private home whose preferences already grant
"ci" control, so no approval prompt opens, and talks to it one request per line. Time is paced
by metronome switches, each answered by one transport event on a later tick: the chords topic
is looked at every 15th tick, so 20 switches are enough for it to have had its turn.

Usage: chords_api.py PATH_TO_QUORLMAC. Prints "N passed, N failed" and exits 1 on a failure.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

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
    studio = sys.argv[1]
    home = tempfile.mkdtemp(prefix="quorl-chords-")
    folder = os.path.join(home, "api")
    os.mkdir(folder, 0o700)
    path = os.path.join(folder, "api.sock")
    env = dict(os.environ)
    env.update({
        "QT_QPA_PLATFORM": "offscreen", "HOME": home, "QUORL_API_SOCKET": path, "QUORL_RENDER_CACHE": "",
        "XDG_RUNTIME_DIR": os.path.join(home, "run"), "ASAN_OPTIONS": "detect_leaks=0",
    })
    for name in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"):
        env[name] = os.path.join(home, name)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    config = os.path.join(env["XDG_CONFIG_HOME"], "Quorl")
    os.makedirs(config)
    grants = json.dumps({"ci": "control"})
    with open(os.path.join(config, "Quorl.ini"), "w") as out:
        out.write("[General]\napiGrants=\"%s\"\n" % grants.replace("\\", "\\\\").replace('"', '\\"'))
    log = open(os.path.join(home, "studio.log"), "wb")
    process = subprocess.Popen([studio], env=env, stdout=log, stderr=subprocess.STDOUT)
    results = []

    def check(name, condition, detail):
        results.append((name, bool(condition), detail))

    try:
        deadline = time.monotonic() + 120
        while not os.path.exists(path):
            if process.poll() is not None or time.monotonic() > deadline:
                log.flush()
                print(open(os.path.join(home, "studio.log"), errors="replace").read()[-4000:])
                print("0 passed, 1 failed")
                return 1
            time.sleep(0.1)  # waiting for another process to start, not synchronising our own
        conversation(path, check)
    except Exception as error:  # a broken reply fails the run
        check("the conversation", False, "%s: %s" % (type(error).__name__, error))
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        log.close()
        with open(os.path.join(home, "studio.log"), errors="replace") as output:
            reports = [line.rstrip() for line in output if "runtime error:" in line or "AddressSanitizer" in line]
        for line in reports[:10]:
            check("studio output", False, line)
        shutil.rmtree(home, ignore_errors=True)
    for name, passed, detail in results:
        print(("PASS " if passed else "FAIL ") + name + ("" if passed else ": %r" % (detail,)))
    failed = sum(1 for _, passed, _ in results if not passed)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
