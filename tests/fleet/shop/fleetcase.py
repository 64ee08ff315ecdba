"""A fleet of one broker, shop gateways and a head office for each test.

The broker is tests/fleet/broker.py's (a real mosquitto with the shipped
configuration); the gateways are real vartoki-gateway processes with a
[fleet] section; the head office is a paho-mqtt client of MQTT 5."""

import json
import os
import socket
import sys
import tempfile
import threading
import time
import unittest

import paho.mqtt.client as mqtt
from paho.mqtt.packettypes import PacketTypes
from paho.mqtt.properties import Properties

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "gateway"))
import asyncapi  # noqa: E402
import broker as brokers  # noqa: E402
import gwtest  # noqa: E402

WAIT = 60
PASSWORDS = {"head-office": "office-secret-1", "shop1": "shop1-secret-2", "shop2": "shop2-secret-3"}
REGISTERS = """[fast]
port = sim:fast,number=4
number = 4

[fast2]
port = sim:fast,number=5
number = 5

[stuck]
port = sim:number=3,no-ack
number = 3
"""
READ = "/XU/T31/AADE/Fart.txt"


def deadline_in(seconds):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + seconds))


class Client:
    """An MQTT 5 client (the head office, or a shop in the access tests) that keeps what it receives."""

    def __init__(self, port, user, password=None, subscribe=(), clean=True, session=0):
        self.messages = []
        self.acks = {}
        self.cond = threading.Condition()
        self.connected = threading.Event()
        self.client = mqtt.Client(client_id=user, protocol=mqtt.MQTTv5)
        self.client.username_pw_set(user, PASSWORDS[user] if password is None else password)
        self.client.on_message = self._message
        self.client.on_publish = lambda c, u, mid: None
        self.client.on_connect = self._connect
        self.subscribed = threading.Semaphore(0)
        self.client.on_subscribe = lambda c, u, mid, codes, props: self.subscribed.release()
        self.subscribe_to = list(subscribe)
        props = Properties(PacketTypes.CONNECT)
        props.SessionExpiryInterval = session
        self.client.connect("127.0.0.1", port, keepalive=30, clean_start=clean, properties=props)
        self.client.loop_start()
        if not self.connected.wait(WAIT):
            raise AssertionError("%s did not connect to the broker" % user)
        for topic in self.subscribe_to:
            if not self.subscribed.acquire(timeout=WAIT):
                raise AssertionError("%s did not subscribe to %s" % (user, topic))

    def _connect(self, client, userdata, flags, reason, props):
        for topic in self.subscribe_to:
            client.subscribe(topic, qos=1)
        self.connected.set()

    def _message(self, client, userdata, message):
        with self.cond:
            self.messages.append(message)
            self.cond.notify_all()

    def publish(self, topic, payload, qos=1, retain=False, expiry=None, response=None, correlation=None):
        props = Properties(PacketTypes.PUBLISH)
        if expiry is not None:
            props.MessageExpiryInterval = expiry
        if response:
            props.ResponseTopic = response
        if correlation:
            props.CorrelationData = correlation.encode()
        if isinstance(payload, (dict, list)):
            payload = json.dumps(payload)
        info = self.client.publish(topic, payload, qos=qos, retain=retain, properties=props)
        info.wait_for_publish(WAIT)
        return info

    def mark(self):
        """Where the messages received so far end (for wait's after)."""
        with self.cond:
            return len(self.messages)

    def wait(self, predicate, what, seconds=WAIT, after=0):
        """The first message (from the after-th on) that predicate(topic, payload as JSON or None) takes."""
        deadline = time.monotonic() + seconds
        with self.cond:
            while True:
                for m in self.messages[after:]:
                    if predicate(m.topic, self.decode(m)):
                        return self.decode(m)
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("no message: %s; had %s" % (what, [(m.topic, m.payload[:200])
                                                                         for m in self.messages]))
                self.cond.wait(left)

    def matching(self, predicate):
        with self.cond:
            return [self.decode(m) for m in self.messages if predicate(m.topic, self.decode(m))]

    @staticmethod
    def decode(message):
        try:
            return json.loads(message.payload)
        except ValueError:
            return None

    def close(self):
        self.client.disconnect()
        self.client.loop_stop()


class Cut:
    """A TCP relay between a shop and the broker that the test can cut and mend."""

    def __init__(self, target_port):
        self.target = target_port
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(8)
        self.port = self.server.getsockname()[1]
        self.open = True
        self.pairs = []
        self.lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                inner, _ = self.server.accept()
            except OSError:
                return
            if not self.open:
                inner.close()
                continue
            try:
                outer = socket.create_connection(("127.0.0.1", self.target))
            except OSError:
                inner.close()
                continue
            with self.lock:
                self.pairs.append((inner, outer))
            for a, b in ((inner, outer), (outer, inner)):
                threading.Thread(target=self._pump, args=(a, b), daemon=True).start()

    @staticmethod
    def _pump(source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def cut(self):
        self.open = False
        with self.lock:
            for inner, outer in self.pairs:
                for s in (inner, outer):
                    try:
                        s.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass
            self.pairs = []

    def mend(self):
        self.open = True

    def close(self):
        self.cut()
        self.server.close()


class Shop(gwtest.Gateway):
    """A shop's gateway with a [fleet] section."""

    def __init__(self, folder, shop, port, registers=REGISTERS, extra=""):
        os.makedirs(folder, exist_ok=True)
        password = os.path.join(folder, "fleet-password")
        fd = os.open(password, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write(PASSWORDS[shop] + "\n")
        fleet = "[fleet]\nurl = mqtt://127.0.0.1:%d\nshop = %s\npassword_file = %s\n%s\n" % (
            port, shop, password, extra)
        super().__init__(folder, fleet + registers)

    def log(self):
        return "".join(self.errors)

    def wait_refusal(self, count, seconds=WAIT):
        """The count-th line of a refused message, once it is there."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            lines = [line for line in self.errors if "refused a message on" in line]
            if len(lines) >= count:
                return lines[count - 1]
            time.sleep(0.05)
        raise AssertionError("the gateway did not log %d refusals:\n%s" % (count, self.log()))

    def wait_log(self, text, seconds=WAIT):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if text in self.log():
                return
            time.sleep(0.05)
        raise AssertionError("the gateway did not log %r:\n%s" % (text, self.log()))


class FleetCase(unittest.TestCase):
    """A broker, the head office, and shops started by each test."""

    def setUp(self):
        why = brokers.available()
        if why:
            self.skipTest(why)
        self.scratch = tempfile.TemporaryDirectory(prefix="vartoki-fleet-")
        self.broker = brokers.Broker(os.path.join(self.scratch.name, "broker"), PASSWORDS)
        os.makedirs(self.broker.folder, exist_ok=True)
        self.broker.start()
        self.shops = []
        self.clients = []
        self.office = self.client("head-office", subscribe=["vartoki/v1/+/status", "vartoki/v1/+/+/results",
                                                            "vartoki/v1/+/+/events"])

    def tearDown(self):
        for shop in self.shops:
            shop.stop()
        # Whatever the shops sent fits the AsyncAPI description.
        with self.office.cond:
            sent = [(m.topic, m.payload) for m in self.office.messages]
        errors = [e for topic, payload in sent for e in asyncapi.check(topic, payload)
                  if "/blobs/" not in topic]
        for c in self.clients:
            c.close()
        self.broker.stop()
        self.scratch.cleanup()
        self.assertEqual(errors, [], "messages that do not fit the AsyncAPI description")

    def client(self, user, **kw):
        c = Client(self.broker.port, user, **kw)
        self.clients.append(c)
        return c

    def shop(self, shop="shop1", port=None, **kw):
        gw = Shop(os.path.join(self.scratch.name, shop), shop, port or self.broker.port, **kw).start()
        self.shops.append(gw)
        self.office.wait(lambda t, p: t == "vartoki/v1/%s/status" % shop and p and p.get("online"),
                         "%s online" % shop)
        return gw

    def send_job(self, shop, register, job_id, seconds=600, **fields):
        job = {"v": 1, "job": job_id, "deadline": deadline_in(seconds)}
        job.update(fields)
        self.office.publish("vartoki/v1/%s/%s/jobs" % (shop, register), job, expiry=max(1, seconds),
                            response="vartoki/v1/%s/%s/results" % (shop, register), correlation=job_id)
        return job

    def result(self, shop, register, job_id, seconds=WAIT):
        return self.office.wait(lambda t, p: t == "vartoki/v1/%s/%s/results" % (shop, register) and p
                                and p.get("job") == job_id, "the result of %s on %s/%s" % (job_id, shop, register),
                                seconds)

    def results(self, shop, register, job_id):
        return self.office.matching(lambda t, p: t == "vartoki/v1/%s/%s/results" % (shop, register) and p
                                    and p.get("job") == job_id)
