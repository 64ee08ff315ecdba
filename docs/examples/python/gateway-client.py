#!/usr/bin/env python3
"""Runs one job through vartoki-gateway and saves the job's files.

    gateway-client.py REGISTER PARAMS [NAME=FILE ...]

NAME=FILE uploads the UTF-8 text FILE as NAME into the job's folder. The
gateway's address comes from VARTOKI_GATEWAY (default http://127.0.0.1:8757),
the token from VARTOKI_TOKEN. Prints the result code and message; exits 0
when the job ended with 0000."""

import json
import os
import sys
import urllib.error
import urllib.request

GATEWAY = os.environ.get("VARTOKI_GATEWAY", "http://127.0.0.1:8757")
TOKEN = os.environ["VARTOKI_TOKEN"]


def call(method, path, body=None):
    request = urllib.request.Request(GATEWAY + path, method=method,
                                     data=None if body is None else json.dumps(body).encode(),
                                     headers={"Authorization": "Bearer " + TOKEN,
                                              "Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=330) as response:
            return response.read()
    except urllib.error.HTTPError as error:
        sys.exit("%s %s: %d %s" % (method, path, error.code, json.load(error)["error"]))


def main():
    register, params, uploads = sys.argv[1], sys.argv[2], sys.argv[3:]
    files = {}
    for upload in uploads:
        name, path = upload.split("=", 1)
        with open(path, encoding="utf-8") as f:
            files[name] = {"text": f.read()}
    job = json.loads(call("POST", "/v1/registers/%s/jobs" % register,
                          {"params": params, "files": files, "wait": 300}))
    if job["state"] not in ("done", "cancelled"):
        # Longer than five minutes: the job's event stream ends when the job does.
        call("GET", job["events_url"])
        job = json.loads(call("GET", job["url"]))
    for f in job["files"]:
        if f["name"] not in files:
            with open(f["name"], "wb") as out:
                out.write(call("GET", f["url"]))
            print("saved", f["name"])
    print(job["hex"], job["message"])
    return 0 if job["code"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
