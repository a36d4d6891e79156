"""A script's hello against the real studio, its grants remembered from an earlier run.

Starts QuorlMac on the offscreen platform with a private home whose preferences already hold
"apiGrants", so no approval prompt opens: every hello must be answered at once.

Usage: hello_api.py PATH_TO_QUORLMAC. Prints "N passed, N failed" and exits 1 on a failure.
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


def plain_only(constant):
    """NaN and the infinities are not JSON; Python's reader would take them unless told."""
    raise ValueError("not a JSON number: " + constant)


def call(path, requests):
    """Sends the requests on one connection and returns their replies in order."""
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.settimeout(TIMEOUT)
    sock.connect(path)
    replies, buffer = [], b""
    try:
        for ident, (method, params) in enumerate(requests, 1):
            sock.sendall(json.dumps({"jsonrpc": "2.0", "id": ident, "method": method, "params": params}).encode() + b"\n")
            while b"\n" not in buffer:
                chunk = sock.recv(65536)
                if not chunk:
                    return replies
                buffer += chunk
            line, _, buffer = buffer.partition(b"\n")
            replies.append(json.loads(line, parse_constant=plain_only))
    finally:
        sock.close()
    return replies


def check(results, name, condition, detail):
    results.append((name, condition, detail))


def main():
    studio = sys.argv[1]
    home = tempfile.mkdtemp(prefix="quorl-hello-")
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
    grants = json.dumps({"ci": "control", "watcher": "read", "team/ci": "none"})
    with open(os.path.join(config, "Quorl.ini"), "w") as out:
        out.write("[General]\napiGrants=\"%s\"\n" % grants.replace("\\", "\\\\").replace('"', '\\"'))
    log = open(os.path.join(home, "studio.log"), "wb")
    process = subprocess.Popen([studio], env=env, stdout=log, stderr=subprocess.STDOUT)
    results = []
    try:
        deadline = time.monotonic() + 120
        while not os.path.exists(path):
            if process.poll() is not None or time.monotonic() > deadline:
                log.flush()
                print(open(os.path.join(home, "studio.log"), errors="replace").read()[-4000:])
                print("0 passed, 1 failed")
                return 1
            time.sleep(0.1)  # waiting for another process to start, not synchronising our own

        described, hello = call(path, [("describe", {}), ("hello", {"client": "ci"})])
        result = hello.get("result", {})
        check(results, "a remembered control grant", result.get("granted") == "control"
              and result.get("scope") == {"kind": "project"} and result.get("server") == "Quorl", hello)
        methods = described.get("result", [])
        check(results, "describe lists 121 methods", isinstance(methods, list) and len(methods) == 121, len(methods))
        names = [m.get("method") for m in methods]
        check(results, "describe is sorted by name", names == sorted(names), names[:5])
        by_name = {m.get("method"): m for m in methods}
        check(results, "describe gives access, params and touches", by_name.get("clip.quantize", {}).get("params")
              == "{id, grid | gridTicks, strength?, label?}" and by_name["clip.quantize"]["access"] == "control"
              and by_name["clip.quantize"]["touches"] == "track" and by_name["state.get"]["touches"] == "none",
              by_name.get("clip.quantize"))

        replies = call(path, [("hello", {"client": "ci"}), ("track.add", {"kind": "audio"}), ("state.get", {}),
                              ("state.get", {"notes": "outline", "takes": False, "automation": False}),
                              ("state.get", {"notes": "most"})])
        full, light = replies[2].get("result", {}), replies[3].get("result", {})
        check(results, "state.get reads the whole project", isinstance(full.get("revision"), int)
              and full.get("sampleRate") == 48000 and isinstance(full.get("tracks"), list)
              and full.get("master", {}).get("automation") == [], replies[2])
        tracks = full.get("tracks", [])
        check(results, "state.get lists takes and automation by default",
              all("takes" in t and "automation" in t for t in tracks), tracks[:1])
        check(results, "the light state.get leaves takes and automation out", isinstance(light.get("tracks"), list)
              and len(light["tracks"]) == len(tracks)
              and not any("takes" in t or "automation" in t for t in light["tracks"]), replies[3])
        check(results, "state.get refuses another notes setting",
              replies[4].get("error", {}).get("message") == "notes is all, outline or none", replies[4])

        replies = call(path, [("hello", {"client": "watcher"}), ("track.add", {"kind": "audio"}),
                              ("transport.get", {"bogus": 1})])
        check(results, "a remembered read grant", replies[0].get("result", {}).get("granted") == "read", replies[0])
        check(results, "read refuses control", replies[1].get("error", {}).get("code") == -32003, replies[1])
        check(results, "names are checked", "Unknown parameter \u201cbogus\u201d" in
              replies[2].get("error", {}).get("message", ""), replies[2])

        replies = call(path, [("hello", {"client": "team/ci"}), ("state.get", {})])
        check(results, "a remembered refusal, its name holding a slash",
              replies[0].get("error", {}).get("message") == "The user declined access", replies[0])
        check(results, "refused means unidentified", replies[1].get("error", {}).get("code") == -32001, replies[1])

        replies = call(path, [("hello", {"client": "ci", "scope": "track", "trackId": "no-such-track"}),
                              ("hello", {"client": "ci\u0000x"}), ("hello", {"client": "ci", "scope": "track"})])
        check(results, "a track scope names a known track",
              replies[0].get("error", {}).get("message") == "Unknown track no-such-track", replies[0])
        check(results, "no control characters in names", replies[1].get("error", {}).get("message")
              == "\u201cclient\u201d must not hold control characters", replies[1])
        check(results, "a track scope needs its track", replies[2].get("error", {}).get("message")
              == "\u201ctrackId\u201d must be a string", replies[2])

        # A client confined to one track changes that track and nothing beyond it.
        replies = call(path, [("hello", {"client": "ci"}), ("track.add", {"kind": "audio"}),
                              ("track.add", {"kind": "audio"})])
        own, other = (reply.get("result", {}).get("id") for reply in replies[1:3])
        check(results, "a control client adds two tracks", bool(own) and bool(other) and own != other, replies)
        replies = call(path, [("hello", {"client": "ci", "scope": "track", "trackId": own}),
                              ("midi.createClip", {"trackId": own, "startTicks": 0, "lengthTicks": 960}),
                              ("midi.createClip", {"trackId": other, "startTicks": 0, "lengthTicks": 960}),
                              ("track.remove", {"ids": [other]}), ("state.get", {"notes": "none"})])
        check(results, "a track scope is granted", replies[0].get("result", {}).get("scope")
              == {"kind": "track", "trackId": own}, replies[0])
        check(results, "the own track takes a clip", str(replies[1].get("result", {}).get("id", "")).startswith("clip-"),
              replies[1])
        for index, method in ((2, "midi.createClip"), (3, "track.remove")):
            error = replies[index].get("error", {})
            check(results, "another track is out of reach: " + method, error.get("code") == -32003 and
                  error.get("message", "").endswith(method + " reaches further"), replies[index])
        tracks = {t.get("id"): t for t in replies[4].get("result", {}).get("tracks", [])}
        check(results, "the refused calls changed nothing", other in tracks and not tracks[other].get("clips")
              and len(tracks.get(own, {}).get("clips", [])) == 1, replies[4])
    except Exception as error:  # a broken reply fails the run
        check(results, "the conversation", False, "%s: %s" % (type(error).__name__, error))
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
            check(results, "studio output", False, line)
        shutil.rmtree(home, ignore_errors=True)
    for name, passed, detail in results:
        print(("PASS " if passed else "FAIL ") + name + ("" if passed else ": %r" % (detail,)))
    failed = sum(1 for _, passed, _ in results if not passed)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
