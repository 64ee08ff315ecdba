#!/usr/bin/env python3
"""Light shops for the head office's tests and benchmark: each speaks the fleet's
messages (MQTT 5, persistent session, retained status with a last will, jobs by
request id, blobs checked by SHA-256) and runs a job by waiting, without a register.

  lightshop.py --port P --password-file F --state DIR [--job-ms N] [--fail SHOP/REG]...
               SHOP:REG,REG [SHOP:REG...]

Prints "ready SHOP" once a shop's status is out, and "result SHOP/REG JOB" for each
result it publishes. A job's result is kept in DIR/SHOP.json, so a job delivered
again answers with its first result and never runs twice.
"""
import argparse
import base64
import hashlib
import json
import os
import sys
import threading
import time

import paho.mqtt.client as mqtt
from paho.mqtt.packettypes import PacketTypes
from paho.mqtt.properties import Properties

P = "vartoki/v1"
print_lock = threading.Lock()


def say(text):
    with print_lock:
        print(text, flush=True)


def now_iso():
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())


class Shop:
    def __init__(self, args, shop, registers, password):
        self.args = args
        self.shop = shop
        self.registers = registers
        self.lock = threading.Lock()
        self.state_path = os.path.join(args.state, shop + ".json")
        self.results = {}
        if os.path.exists(self.state_path):
            with open(self.state_path) as f:
                self.results = json.load(f)
        self.blobs = {}
        self.waiting = {}  # sha -> [job messages waiting for the blob]
        self.pending = {}  # key -> timer
        self.runs = 0
        self.client = mqtt.Client(client_id=shop, protocol=mqtt.MQTTv5)
        self.client.username_pw_set(shop, password)
        will = json.dumps({"v": 1, "shop": shop, "online": False})
        self.client.will_set(f"{P}/{shop}/status", will, qos=1, retain=True)
        self.client.on_connect = self.on_connect
        self.client.on_message = self.on_message
        self.client.reconnect_delay_set(0.2, 2)

    def start(self):
        props = Properties(PacketTypes.CONNECT)
        props.SessionExpiryInterval = 7 * 24 * 3600
        self.client.connect_async("127.0.0.1", self.args.port, keepalive=30, clean_start=False, properties=props)
        self.client.loop_start()

    def status(self, session_present):
        regs = [{"id": r, "state": "idle", "health": {"health": "ok", "reason": "its last jobs ended well"}}
                for r in self.registers]
        return json.dumps({"v": 1, "shop": self.shop, "online": True, "session_present": session_present,
                           "since": now_iso(), "version": "light", "registers": regs})

    def on_connect(self, client, userdata, flags, rc, properties=None):
        if rc != 0:
            return
        present = bool(flags.get("session present", 0)) if isinstance(flags, dict) else bool(flags.session_present)
        client.subscribe([(f"{P}/{self.shop}/+/jobs", 1), (f"{P}/{self.shop}/+/cancel", 1),
                          (f"{P}/{self.shop}/resend", 1)])
        client.publish(f"{P}/{self.shop}/status", self.status(present), qos=1, retain=True)
        say(f"ready {self.shop} session_present={present}")

    def save(self):
        tmp = self.state_path + ".tmp"
        with open(tmp, "w") as f:
            json.dump(self.results, f)
        os.replace(tmp, self.state_path)

    def publish_result(self, key):
        job, reg = key.split("\n")
        result = self.results[key]
        self.client.publish(f"{P}/{self.shop}/{reg}/results", json.dumps(result), qos=1)
        say(f"result {self.shop}/{reg} {job}")

    def on_message(self, client, userdata, msg):
        parts = msg.topic.split("/")
        try:
            if parts[3] == "blobs":
                self.on_blob(parts[4], msg.payload)
                return
            message = json.loads(msg.payload)
        except (ValueError, IndexError):
            return
        if parts[-1] == "jobs":
            self.on_job(parts[3], message)
        elif parts[-1] == "cancel":
            self.on_cancel(parts[3], message.get("job", ""))
        elif parts[-1] == "resend":
            for item in message.get("jobs", []):
                key = item.get("job", "") + "\n" + item.get("register", "")
                with self.lock:
                    if key in self.results:
                        self.publish_result(key)

    def on_blob(self, sha, payload):
        if hashlib.sha256(payload).hexdigest() != sha:
            return
        with self.lock:
            self.blobs[sha] = len(payload)
            waiting = self.waiting.pop(sha, [])
        self.client.unsubscribe(f"{P}/{self.shop}/blobs/{sha}")
        for reg, message in waiting:
            self.on_job(reg, message)

    def on_job(self, reg, message):
        key = message.get("job", "") + "\n" + reg
        with self.lock:
            if key in self.results:
                self.publish_result(key)
                return
            if key in self.pending:
                return
            for f in message.get("files", []):
                sha = f.get("blob")
                if sha and sha not in self.blobs:
                    first = sha not in self.waiting
                    self.waiting.setdefault(sha, []).append((reg, message))
                    if first:
                        self.client.subscribe(f"{P}/{self.shop}/blobs/{sha}", 1)
                    return
                if sha and self.blobs[sha] != f.get("size"):
                    self.finish(key, "refused", None, "the blob's size is not the job's")
                    return
            deadline = message.get("deadline", "")
            if deadline and deadline < now_iso():
                self.finish(key, "expired", None, "the deadline passed before the job could start")
                return
            self.client.publish(f"{P}/{self.shop}/{reg}/events", json.dumps(
                {"v": 1, "job": message.get("job"), "register": reg, "id": 1, "type": "state", "data": {"state": "running"}}))
            failing = f"{self.shop}/{reg}" in self.args.fail
            timer = threading.Timer(self.args.job_ms / 1000.0, self.done, (key, failing))
            self.pending[key] = timer
            timer.start()

    def done(self, key, failing):
        with self.lock:
            if self.pending.pop(key, None) is None:
                return
            self.runs += 1
            if failing:
                self.finish(key, "done", 0x2301, "Rejestr nie odpowiada")
            else:
                self.finish(key, "done", 0, "Brak błędu")

    def on_cancel(self, reg, job):
        key = job + "\n" + reg
        with self.lock:
            timer = self.pending.pop(key, None)
            if timer is None:
                if key not in self.results:
                    self.finish(key, "cancelled", 0xFFF1, "Przerwane przez użytkownika")
                return
            timer.cancel()
            self.finish(key, "cancelled", 0xFFF1, "Przerwane przez użytkownika")

    def finish(self, key, outcome, code, message):
        job, reg = key.split("\n")
        record = {"id": job, "register": reg, "state": "cancelled" if outcome == "cancelled" else "done",
                  "request_id": job, "code": code, "message": message, "ended": now_iso()}
        result = {"v": 1, "job": job, "shop": self.shop, "register": reg, "outcome": outcome, "record": record,
                  "files": [], "files_truncated": False}
        if outcome in ("refused", "expired"):
            result["reason"] = message
        self.results[key] = result
        self.save()
        self.publish_result(key)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--password-file", required=True, help="a file of SHOP PASSWORD lines")
    parser.add_argument("--state", required=True)
    parser.add_argument("--job-ms", type=int, default=50)
    parser.add_argument("--fail", action="append", default=[])
    parser.add_argument("shops", nargs="+")
    args = parser.parse_args()
    passwords = {}
    with open(args.password_file) as f:
        for line in f:
            if line.strip():
                name, password = line.split(None, 1)
                passwords[name] = password.strip()
    os.makedirs(args.state, exist_ok=True)
    shops = []
    for spec in args.shops:
        shop, regs = spec.split(":")
        shops.append(Shop(args, shop, regs.split(","), passwords[shop]))
    for shop in shops:
        shop.start()
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
