"""A script lists the plug-ins of the real studio, puts two trims and a built-in effect on a
track and moves the last trim to the front of the effects, reading the order back.

Starts QuorlMac offscreen exactly as edit_methods_api.py does (a private home that already
grants "ci" control). Usage: device_methods_api.py PATH_TO_QUORLMAC. Prints "N passed, N
failed" and exits 1 on a failure.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import edit_methods_api  # noqa: E402  (the studio launcher and the line client)

ROLES = {"effect", "instrument", "note-effect"}
FORMATS = {"Audio Unit", "VST3", "CLAP", "Quorl"}


def conversation(path, check):
    studio = edit_methods_api.Connection(path)
    try:
        hello = studio.request("hello", {"client": "ci", "access": "control"})
        check("hello with a remembered grant", hello.get("result", {}).get("granted") == "control", hello)

        listed = studio.request("plugins.list", {})
        records = listed.get("result", [])
        check("plugins.list answers an array of records", isinstance(records, list) and len(records) > 0, listed)
        check("every record has its keys, a known role and format",
              all(set(r) == {"plugin", "name", "manufacturer", "format", "role", "offered", "formats"}
                  and r["role"] in ROLES and r["format"] in FORMATS and isinstance(r["formats"], list)
                  for r in records), records[:3])
        effects = [r for r in records if r.get("format") == "Quorl" and r.get("role") == "effect" and r.get("offered")]
        check("the built-in effects are listed and offered", len(effects) > 0, records[:3])

        track = studio.request("track.add", {"kind": "audio"}).get("result", {}).get("id")
        first = studio.request("device.addTrim", {"trackId": track}).get("result", {})
        check("device.addTrim answers the track's devices and position",
              len(first.get("devices", [])) == 1 and isinstance(first.get("revision"), int), first)
        effect = effects[0] if effects else {"name": ""}
        # A forgiving name: upper-cased, with punctuation between its words.
        added = studio.request("device.addPlugin", {"trackId": track, "name": "-" + effect["name"].upper() + "!"})
        check("device.addPlugin by a forgiving name", len(added.get("result", {}).get("devices", [])) == 2, added)
        second = studio.request("device.addTrim", {"trackId": track, "label": "Script: trim"}).get("result", {})
        devices = second.get("devices", [])
        check("a second trim comes last", len(devices) == 3, second)

        moved = studio.request("device.move", {"id": devices[-1] if devices else "", "index": 0})
        result = moved.get("result", {})
        check("device.move puts the trim first in its stage",
              result.get("moved") is True and result.get("devices") == [devices[-1]] + devices[:-1]
              and result.get("revision", 0) > second.get("revision", 0), moved)
        again = studio.request("device.move", {"id": devices[-1] if devices else "", "index": 0})
        check("a move to where it is makes no step", again.get("result", {}).get("moved") is False
              and again["result"].get("revision") == result.get("revision"), again)

        history = studio.request("history.get", {}).get("result", {})
        labelled = [e for e in history.get("commits", []) if e.get("label") == "Script: trim"]
        check("the labelled step is the client's", len(labelled) == 1 and labelled[0].get("origin") == "api:ci",
              labelled or history)
    finally:
        studio.close()


if __name__ == "__main__":
    sys.exit(edit_methods_api.main(conversation))
