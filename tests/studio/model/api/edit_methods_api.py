"""A script builds a track, a MIDI clip and its notes in the real studio, then reads them back.

Starts QuorlMac on the offscreen platform with a private home whose preferences already grant
"ci" control, so no approval prompt opens, and talks to it one request per line.

Usage: edit_methods_api.py PATH_TO_QUORLMAC. Prints "N passed, N failed" and exits 1 on a failure.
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

        added = studio.request("track.add", {"kind": "instrument", "label": "Script: keys"})
        track = added.get("result", {})
        check("track.add answers the new id and position", str(track.get("id", "")).startswith("track-")
              and isinstance(track.get("revision"), int) and isinstance(track.get("head"), str), added)

        made = studio.request("midi.createClip", {"trackId": track.get("id"), "startTicks": 1920,
                                                  "lengthTicks": 3840.0})
        clip = made.get("result", {})
        check("midi.createClip answers the clip", str(clip.get("id", "")).startswith("clip-")
              and clip.get("revision", 0) > track.get("revision", 0), made)

        notes = [{"id": "root", "pitch": 60, "velocity": 96, "start": 0, "length": 480},
                 {"pitch": 64.4, "start": 480, "length": 480, "slide": [{"tick": 0, "semitones": 0},
                                                                         {"tick": 240, "semitones": 1.5}]}]
        wrote = studio.request("midi.writeNotes", {"clipId": clip.get("id"), "notes": notes})
        written = wrote.get("result", {}).get("written", [])
        check("midi.writeNotes lists the ids in order", len(written) == 2 and written[0] == "root"
              and str(written[1]).startswith("note-") and wrote["result"].get("removed") == [], wrote)

        refused = studio.request("midi.writeNotes", {"clipId": clip.get("id"),
                                                     "notes": [{"pitch": 128, "start": 0, "length": 1}]})
        error = refused.get("error", {})
        check("a bad note is refused with its sentence", error.get("code") == -32602
              and error.get("data", {}).get("kind") == "invalidParams" and error.get("message")
              == "Notes need pitch 0\u2013127, velocity 1\u2013127, start 0 or more and length more than 0", refused)

        state = studio.request("state.get", {"notes": "all"})
        project = state.get("result", {})
        check("state.get reads the project after the writes", project.get("revision") == wrote["result"]["revision"],
              state)
        tracks = {t.get("id"): t for t in project.get("tracks", [])}
        shown = tracks.get(track.get("id"), {})
        check("the new track is named by its kind", str(shown.get("name", "")).startswith("Instrument "), shown)
        clips = [c for c in shown.get("clips", []) if c.get("id") == clip.get("id")]
        check("the clip sits on it", len(clips) == 1 and clips[0].get("kind") == "midi"
              and clips[0].get("startTicks") == 1920 and clips[0].get("lengthTicks") == 3840
              and clips[0].get("noteCount") == 2, clips)
        held = {n.get("id"): n for n in (clips[0].get("notes", []) if clips else [])}
        check("the notes are as written", held.get("root", {}).get("velocity") == 96
              and held.get("root", {}).get("timelineTick") == 1920
              and held.get(written[1] if len(written) > 1 else "", {}).get("pitch") == 64
              and held.get(written[1] if len(written) > 1 else "", {}).get("velocity") == 100
              and [p.get("semitones") for p in held.get(written[1] if len(written) > 1 else "", {}).get("slide", [])]
              == [0, 1.5], held)
    finally:
        studio.close()


def main(talk=conversation, prefix="quorl-edit-"):
    """Runs `talk(path, check)` against a fresh studio; other scripts pass their own."""
    studio = sys.argv[1]
    home = tempfile.mkdtemp(prefix=prefix)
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
        talk(path, check)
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
