"""Jobs by name and data as JSON records, against a real gateway: the catalogue, a price list
sent as records and read back as records, refusals that name the field, and requests that fit
the description's schemas."""

import json
import unittest

from gwtest import GatewayCase
from test_openapi import Schemas

PRICES = [
    {"A": ["5901234000017"], "D": ["4.20"], "E": ["Chleb żytni"]},
    {"A": ["5901234000024"], "D": ["12.99"], "E": ["Masło ekstra"]},
    {"A": ["5901234000031"], "D": ["0.50"], "E": ["Bułka"]},
]


class NamedJobTest(GatewayCase):
    def post(self, register, body):
        return self.gw.call("POST", "/v1/registers/%s/jobs" % register, body)

    def run_named(self, register, body):
        body = dict(body, wait=120)
        status, job, _ = self.post(register, body)
        self.assertIn(status, (200, 201), job)
        self.assertEqual(job["state"], "done", job)
        return job

    def test_catalogue_lists_every_operation_with_named_fields(self):
        status, catalogue, _ = self.gw.call("GET", "/v1/operations")
        self.assertEqual(status, 200)
        names = [op["name"] for op in catalogue["operations"]]
        self.assertEqual(len(names), 12)
        for name in ("status", "report", "table-read", "table-send", "ram-read", "ram-send", "mixed-read",
                     "mixed-send", "fiscal-read", "standard-parameters", "power-off", "mail"):
            self.assertIn(name, names)
        read = next(op for op in catalogue["operations"] if op["name"] == "table-read")
        self.assertEqual([f["name"] for f in read["fields"]][:4], ["table", "groups", "range", "file"])
        self.assertTrue(all(f["label"]["pl"] and f["label"]["en"] for f in read["fields"]))
        articles = next(t for t in catalogue["tables"] if t["number"] == "31")
        self.assertEqual(articles["preset"], "ADE")
        status, _, _ = self.gw.call("GET", "/v1/operations", token=None)
        self.assertEqual(status, 401)

    def test_price_list_goes_as_records_and_comes_back_as_records(self):
        send = self.run_named("fast", {"operation": "table-send", "table": "31", "groups": "ADE", "file": "ceny.txt",
                                       "files": {"ceny.txt": {"records": PRICES}}})
        self.assertEqual(send["code"], 0, send)
        self.assertTrue(send["ok"])
        self.assertEqual(send["operation"], "table-send")
        self.assertEqual(send["params"], "/XD/T31/AADE/Fceny.txt")
        self.assertEqual(send["items"]["WYS"], 3)
        read = self.run_named("fast", {"operation": "table-read", "table": "31", "groups": "ADE", "file": "art.txt"})
        self.assertEqual(read["code"], 0, read)
        self.assertEqual(read["messages"], [{"level": "info", "code": "0000", "text": "Brak błędu"}])
        status, records, _ = self.gw.call("GET", "/v1/jobs/%s/files/art.txt?as=records" % read["id"])
        self.assertEqual(status, 200, records)
        for price in PRICES:
            self.assertIn(price, records)
        # A file that is no table file's lines has no records.
        other = self.run_named("fast", {"operation": "standard-parameters", "file": "p.txt"})
        status, answer, _ = self.gw.call("GET", "/v1/jobs/%s/files/p.txt?as=records" % other["id"])
        self.assertEqual(status, 422, answer)

    def test_refusals_name_the_field_or_the_record_and_start_nothing(self):
        cases = [
            ({"operation": "table-read", "groups": "ADE", "file": "a.txt"}, "table"),
            ({"operation": "table-read", "table": "31", "groups": "ADE", "file": "a.txt", "speed": 9600}, "speed"),
            ({"operation": "table-read", "table": "31", "groups": "ADE", "file": "../a.txt"}, "file"),
            ({"operation": "status", "params": "/XS"}, "not both"),
            ({"operation": "table-send", "table": "31", "groups": "ADE", "file": "c.txt",
              "files": {"c.txt": {"records": PRICES[:1] + [{"A": ["5901234000024"], "D": ["12.9x"], "E": ["M"]}]}}},
             "record 2, D[0]"),
            ({"operation": "table-send", "table": "31", "groups": "ADE", "file": "c.txt",
              "files": {"c.txt": {"records": [{"A": ["5901234000024"], "D": ["1.00"], "E": ["Znak ☃"]}]}}},
             "record 1, E[0]"),
        ]
        _, before, _ = self.gw.call("GET", "/v1/jobs")
        for body, field in cases:
            status, answer, _ = self.post("fast", body)
            self.assertEqual(status, 400, (body, answer))
            self.assertIn(field, json.dumps(answer, ensure_ascii=False), answer)
        _, after, _ = self.gw.call("GET", "/v1/jobs")
        self.assertEqual(after, before)

    def test_a_refused_line_comes_back_as_a_record_with_its_message(self):
        bad = " 5901234000017,     4.2x,Chleb razowy    ,\r\n"
        job = self.run_named("fast", {"operation": "table-send", "table": "31", "groups": "ADE", "file": "zly.txt",
                                      "files": {"zly.txt": {"text": bad}}})
        self.assertEqual(job["hex"], "1110", job)
        self.assertFalse(job["ok"])
        self.assertEqual(job["refused_line"]["number"], 1)
        self.assertEqual(job["refused_line"]["record"], {"A": ["5901234000017"], "D": ["4.2x"], "E": ["Chleb razowy"]})
        self.assertIn({"level": "error", "code": "1110", "text": "Nieprawidłowe dane w pliku wejściowym"},
                      job["messages"])

    def test_requests_fit_the_described_schemas(self):
        status, api, _ = self.gw.call("GET", "/v1/openapi.json")
        self.assertEqual(status, 200)
        schemas = Schemas(api)
        request = {"$ref": "#/components/schemas/JobRequest"}
        good = [
            {"params": "/XS"},
            {"operation": "status", "no-status": True},
            {"operation": "table-read", "table": "31", "groups": "ADE", "file": "a.txt", "title": "Ceny"},
            {"operation": "table-send", "table": "31", "groups": "ADE", "file": "c.txt", "records-per-message": 10,
             "files": {"c.txt": {"records": PRICES}}},
        ]
        bad = [
            {"operation": "status", "speed": 9600},
            {"operation": "table-read", "table": "31", "file": "a.txt"},
            {"operation": "table-red", "table": "31"},
            {"operation": "status", "params": "/XS"},
        ]
        for body in good:
            self.assertEqual(schemas.errors(body, request), [], body)
            status, answer, _ = self.post("fast", dict(body, wait=60))
            self.assertIn(status, (200, 201), (body, answer))
        for body in bad:
            self.assertNotEqual(schemas.errors(body, request), [], body)
            status, answer, _ = self.post("fast", body)
            self.assertEqual(status, 400, (body, answer))


if __name__ == "__main__":
    unittest.main()
