#!/usr/bin/env python3
"""Hostile and careless clients against the real studio's local API.

Starts QuorlMac on the offscreen platform with its socket in a private temporary folder, then
throws at it what a broken or hostile program might send. After each case a fresh client's
"describe" must still be answered (with its result, or with "Unknown method" while the method
table is not built) and, where the server can say, the project's head is unchanged.

Usage: hostile_api.py PATH_TO_QUORLMAC. Prints "N passed, N failed" and exits 1 on a failure.
"""

import json
import os
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

TIMEOUT = 60.0


class Line:
    """A blocking line client with a deadline on every read."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(TIMEOUT)
        self.sock.connect(path)
        self.buffer = b""

    def send(self, data):
        self.sock.sendall(data)

    def line(self):
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                return None
            self.buffer += chunk
        line, _, self.buffer = self.buffer.partition(b"\n")
        return line

    def reply(self):
        line = self.line()
        return None if line is None else json.loads(line)

    def close(self):
        self.sock.close()


def probe(path, ident):
    """A fresh client's describe: the reply, which must carry our id."""
    client = Line(path)
    try:
        client.send(json.dumps({"jsonrpc": "2.0", "id": ident, "method": "describe"}).encode() + b"\n")
        return client.reply()
    finally:
        client.close()


def head(path):
    """The project's head through hello and state.get, or None while those are not served."""
    client = Line(path)
    try:
        client.send(b'{"id":1,"method":"hello","params":{"name":"hostile-suite"}}\n')
        hello = client.reply()
        if hello is None or "error" in hello:
            return None
        client.send(b'{"id":2,"method":"state.get"}\n')
        state = client.reply()
        if state is None or "error" in state:
            return None
        result = state["result"]
        return result.get("head", result.get("revision"))
    finally:
        client.close()


def alive(path, ident, before):
    reply = probe(path, ident)
    if reply is None or reply.get("id") != ident:
        return "describe went unanswered: %r" % (reply,)
    if "error" in reply and reply["error"].get("code") != -32601:
        return "describe failed: %r" % (reply,)
    after = head(path)
    if after != before:
        return "the head moved from %r to %r" % (before, after)
    return None


# ---------------------------------------------------------------- the cases


def deep_nesting(path):
    client = Line(path)
    depth = 100000
    client.send(b"[" * depth + b"]" * depth + b"\n")
    reply = client.reply()
    client.close()
    if reply is None or reply.get("error", {}).get("message") != "Parse error":
        return "a 200 KB tower got %r" % (reply,)
    return None


def invalid_utf8(path):
    client = Line(path)
    client.send(b'{"id":1,"method":"describe\xff\xfe"}\n')
    reply = client.reply()
    if reply is None or reply.get("error", {}).get("code") != -32700:
        return "bytes that are not UTF-8 got %r" % (reply,)
    client.send(b'{"id":2,"method":"describe"}\n')  # the same connection carries on
    reply = client.reply()
    client.close()
    if reply is None or reply.get("id") != 2:
        return "the connection did not carry on: %r" % (reply,)
    return None


def never_reading_peer(path):
    """Requests pipelined without ever reading the replies: the peer loses its connection."""
    flood = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    flood.connect(path)
    flood.settimeout(TIMEOUT)
    lines = b'{"id":1,"method":"describe","params":{}}\n' * 20000
    closed = False
    deadline = time.monotonic() + TIMEOUT
    try:
        while time.monotonic() < deadline:
            flood.sendall(lines)
    except (BrokenPipeError, ConnectionResetError):
        closed = True
    except socket.timeout:
        closed = False
    # Meanwhile another client is served.
    reply = probe(path, 77)
    flood.close()
    if reply is None or reply.get("id") != 77:
        return "another client went unanswered during the flood: %r" % (reply,)
    if not closed:
        return "the never-reading peer kept its connection"
    return None


def thousand_connections(path):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4096)), hard))
    clients = []
    try:
        deadline = time.monotonic() + TIMEOUT
        while len(clients) < 1000:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.settimeout(TIMEOUT)
            try:
                s.connect(path)
            except BlockingIOError:
                # The listen queue is full until the studio's loop turns: try again.
                s.close()
                if time.monotonic() > deadline:
                    return "only %d connections got through" % len(clients)
                time.sleep(0.01)
                continue
            clients.append(s)
        # Only the newest 32 that have not said hello are kept: the oldest were cut as new ones
        # came, so that one program cannot take every descriptor the studio has. The kept ones
        # are answered in turn.
        ok = 0
        for i, s in enumerate(clients[-32:]):
            s.sendall(json.dumps({"id": i, "method": "describe"}).encode() + b"\n")
            data = b""
            while b"\n" not in data:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
            ok += json.loads(data.partition(b"\n")[0]).get("id") == i if data else 0
        cut = 0
        for s in clients[:50]:
            try:
                cut += s.recv(1) == b""
            except OSError:
                cut += 1
    finally:
        for s in clients:
            s.close()
    if ok != 32:
        return "only %d of the newest 32 connections were answered" % ok
    if cut != 50:
        return "%d of the oldest 50 connections were kept" % (50 - cut)
    return None


def closing_mid_reply(path):
    for _ in range(20):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(path)
        s.sendall(b'{"id":1,"method":"describe"}\n' * 2000)
        s.recv(10)  # take a few bytes of the replies, then go
        s.close()
    return None


def other_user(path, folder):
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        return "skip: needs root and setpriv"
    peer = (
        "import socket,sys\n"
        "s=socket.socket(socket.AF_UNIX,socket.SOCK_STREAM)\n"
        "s.settimeout(30)\n"
        "try:\n"
        "    s.connect(sys.argv[1])\n"
        "except PermissionError:\n"
        "    print('refused'); sys.exit(0)\n"
        "try:\n"
        "    s.sendall(b'{\"id\":1,\"method\":\"describe\"}\\n')\n"
        "    print('closed' if s.recv(65536)==b'' else 'answered')\n"
        "except (ConnectionResetError, BrokenPipeError):\n"
        "    print('closed')\n"
    )

    def run():
        return subprocess.run(
            ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", sys.executable, "-c", peer, path],
            capture_output=True, text=True, timeout=TIMEOUT).stdout.strip()

    # The private folder and socket already keep it out; with both opened up by hand, the
    # server itself still turns the other user away before reading a byte.
    first = run()
    if first != "refused":
        return "another user reached the socket through its permissions: %s" % first
    home = os.path.dirname(folder)
    for each in (home, folder):
        os.chmod(each, 0o711)
    os.chmod(path, 0o666)
    try:
        second = run()
    finally:
        os.chmod(path, 0o600)
        for each in (folder, home):
            os.chmod(each, 0o700)
    if second != "closed":
        return "another user's request was %s" % second
    return None


def main():
    studio = sys.argv[1]
    home = tempfile.mkdtemp(prefix="quorl-hostile-")
    folder = os.path.join(home, "api")
    os.mkdir(folder, 0o700)
    path = os.path.join(folder, "api.sock")
    env = dict(os.environ)
    env.update({
        "QT_QPA_PLATFORM": "offscreen", "HOME": home, "QUORL_API_SOCKET": path, "QUORL_RENDER_CACHE": "",
        "XDG_RUNTIME_DIR": os.path.join(home, "run"),
        "ASAN_OPTIONS": "detect_leaks=0",
    })
    for name in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"):
        env[name] = os.path.join(home, name)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    log = open(os.path.join(home, "studio.log"), "wb")
    process = subprocess.Popen([studio], env=env, stdout=log, stderr=subprocess.STDOUT)
    passed = failed = skipped = 0
    try:
        deadline = time.monotonic() + 120
        while not os.path.exists(path):
            if process.poll() is not None or time.monotonic() > deadline:
                log.flush()
                print(open(os.path.join(home, "studio.log"), errors="replace").read()[-4000:])
                print("0 passed, 1 failed")
                return 1
            time.sleep(0.1)  # waiting for another process to start, not synchronising our own
        before = head(path)
        cases = [
            ("deep nesting", lambda: deep_nesting(path)),
            ("invalid UTF-8", lambda: invalid_utf8(path)),
            ("a never-reading peer", lambda: never_reading_peer(path)),
            ("1,000 connections", lambda: thousand_connections(path)),
            ("a peer closing mid-reply", lambda: closing_mid_reply(path)),
            ("a peer of another user", lambda: other_user(path, folder)),
        ]
        for index, (name, case) in enumerate(cases):
            try:
                problem = case()
            except Exception as error:  # a case that raised failed
                problem = "%s: %s" % (type(error).__name__, error)
            if problem and problem.startswith("skip"):
                print("SKIP %s (%s)" % (name, problem))
                skipped += 1
                continue
            if problem is None:
                problem = alive(path, 1000 + index, before)
            if process.poll() is not None:
                problem = "the studio exited with %s" % process.returncode
            print(("PASS " if problem is None else "FAIL ") + name + ("" if problem is None else ": " + problem))
            passed += problem is None
            failed += problem is not None
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        log.close()
        # A sanitizer's report in the studio's output is a fault even when the case passed.
        with open(os.path.join(home, "studio.log"), errors="replace") as output:
            reports = [line.rstrip() for line in output if "runtime error:" in line or "AddressSanitizer" in line]
        for line in reports[:10]:
            print("FAIL studio output: " + line)
        failed += 1 if reports else 0
        shutil.rmtree(home, ignore_errors=True)
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
