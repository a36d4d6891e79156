"""A script sends a WAV file to the real studio in 1 MB Base64 chunks and finds it stored whole.

Starts QuorlMac on the offscreen platform with a private home whose preferences already grant
"ci" control, so no approval prompt opens, and talks to it one request per line.

Usage: upload_api.py PATH_TO_QUORLMAC. Prints "N passed, N failed" and exits 1 on a failure.
"""

import base64
import json
import os
import socket
import struct
import sys

TIMEOUT = 60.0
CHUNK = 1 << 20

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


def wav(frames):
    """A mono 16-bit 48 kHz file whose samples count up, so any lost or moved byte shows."""
    data = b"".join(struct.pack("<h", (i * 37) % 65536 - 32768) for i in range(frames))
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, 48000,
                                                                                     96000, 2, 16)
    return header + b"data" + struct.pack("<I", len(data)) + data


def conversation(path, check):
    studio = Connection(path)
    try:
        hello = studio.request("hello", {"client": "ci", "access": "control"})
        check("hello with a remembered grant", hello.get("result", {}).get("granted") == "control", hello)

        sound = wav(1_300_000)  # 2.6 MB: three chunks, the last a short one
        replies = []
        for offset in range(0, len(sound), CHUNK):
            chunk = sound[offset:offset + CHUNK]
            replies.append(studio.request("audio.upload", {
                "name": "Script/Take:1.wav", "data": base64.b64encode(chunk).decode(), "offset": offset,
                "final": offset + CHUNK >= len(sound)}))
        results = [r.get("result", {}) for r in replies]
        check("every chunk is taken in order", len(results) == 3 and all("path" in r for r in results)
              and [r.get("received") for r in results] == [CHUNK, 2 * CHUNK, len(sound)]
              and results[-1].get("final") is True, replies)
        stored = results[-1].get("path", "") if results else ""
        check("the name is made plain", os.path.basename(stored) == "Script-Take-1.wav", stored)
        with open(stored, "rb") as kept:
            check("the stored file is the sent one byte for byte", kept.read() == sound, stored)

        again = studio.request("audio.upload", {"name": "Script/Take:1.wav", "data": "AAAA", "offset": 5})
        check("a chunk out of order is refused with the size", again.get("error", {}).get("message")
              == "Chunks arrive in order: expected offset %d" % len(sound), again)
    finally:
        studio.close()


def main():
    # The studio is started, granted and stopped as the edit methods' script does it.
    from edit_methods_api import main as run_studio
    return run_studio(conversation, "quorl-upload-")


if __name__ == "__main__":
    sys.exit(main())
