"""The fleet's AsyncAPI description (src/frontends/fleet/protocol/asyncapi.json)
against messages as they travel: which channel a topic is, and whether a
payload fits that channel's schema.

    errors = check(topic, payload_bytes)   # [] when it fits
"""

import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("VARTOKI_SOURCE_DIR") or os.path.dirname(os.path.dirname(HERE))
DESCRIPTION = os.path.join(SOURCE, "src", "frontends", "fleet", "protocol", "asyncapi.json")
sys.path.insert(0, os.path.join(SOURCE, "tests", "gateway"))
from test_openapi import Schemas  # noqa: E402

with open(DESCRIPTION) as f:
    DOC = json.load(f)
SCHEMAS = Schemas(DOC)


def _channel_regex(name, channel):
    pattern = "^"
    for part in re.split(r"(\{[a-z0-9]+\})", name):
        if part.startswith("{"):
            ref = channel["parameters"][part[1:-1]]
            param = SCHEMAS.resolve(ref)
            pattern += "(" + param["schema"]["pattern"].strip("^$") + ")"
        else:
            pattern += re.escape(part)
    return re.compile(pattern + "$")


CHANNELS = [(_channel_regex(name, channel), name, channel) for name, channel in DOC["channels"].items()]


def channel_of(topic):
    """The channel's name and description for a topic; (None, None) for a topic of no channel."""
    for regex, name, channel in CHANNELS:
        if regex.match(topic):
            return name, channel
    return None, None


def check(topic, payload):
    name, channel = channel_of(topic)
    if not name:
        return ["%s is no channel of the description" % topic]
    operation = channel.get("publish") or channel.get("subscribe")
    message = operation["message"]
    if message.get("contentType") == "application/octet-stream":
        return []
    try:
        value = json.loads(payload)
    except ValueError:
        return ["%s: the payload is not JSON" % topic]
    return ["%s: %s" % (topic, e) for e in SCHEMAS.errors(value, message["payload"])]
