"""The OpenAPI description against what the server does: every documented operation is served, and
the answers of real calls fit their documented schemas."""

import json
import os
import re
import unittest

from gwtest import GatewayCase

SOURCE = os.path.abspath(os.environ.get("VARTOKI_SOURCE_DIR", "../.."))
DESCRIPTION = os.path.join(SOURCE, "src", "frontends", "gateway", "openapi.json")


class Schemas:
    """Checks a value against the OpenAPI 3.0 schema subset the description uses."""

    def __init__(self, api):
        self.api = api

    def resolve(self, schema):
        while "$ref" in schema:
            node = self.api
            for part in schema["$ref"].lstrip("#/").split("/"):
                node = node[part]
            schema = node
        return schema

    def errors(self, value, schema, where="$"):
        schema = self.resolve(schema)
        if value is None:
            return [] if schema.get("nullable") else ["%s: null where it may not be" % where]
        found = []
        if "allOf" in schema:
            for part in schema["allOf"]:
                found += self.errors(value, part, where)
        if "oneOf" in schema:
            fits = [part for part in schema["oneOf"] if not self.errors(value, part, where)]
            if len(fits) != 1:
                found.append("%s: fits %d of oneOf" % (where, len(fits)))
        kind = schema.get("type")
        types = {"object": dict, "array": list, "string": str, "boolean": bool}
        if kind in types and not isinstance(value, types[kind]):
            return found + ["%s: %r is not %s" % (where, value, kind)]
        if kind in ("integer", "number") and (isinstance(value, bool) or not isinstance(value, (int, float))):
            return found + ["%s: %r is not %s" % (where, value, kind)]
        if kind == "integer" and not isinstance(value, int):
            found.append("%s: %r is not an integer" % (where, value))
        if "enum" in schema and value not in schema["enum"]:
            found.append("%s: %r not in %r" % (where, value, schema["enum"]))
        if "pattern" in schema and not re.search(schema["pattern"], value):
            found.append("%s: %r does not match %s" % (where, value, schema["pattern"]))
        if kind == "object":
            for name in schema.get("required", []):
                if name not in value:
                    found.append("%s: no %s" % (where, name))
            properties = schema.get("properties", {})
            extra = schema.get("additionalProperties", True)
            for name, item in value.items():
                if name in properties:
                    found += self.errors(item, properties[name], "%s.%s" % (where, name))
                elif extra is False:
                    found.append("%s: %s is not documented" % (where, name))
                elif isinstance(extra, dict):
                    found += self.errors(item, extra, "%s.%s" % (where, name))
            if properties and extra is True and "oneOf" not in schema:
                # Every field the server sends is documented.
                for name in value:
                    if name not in properties:
                        found.append("%s: %s is not documented" % (where, name))
        if kind == "array":
            for i, item in enumerate(value):
                found += self.errors(item, schema.get("items", {}), "%s[%d]" % (where, i))
        return found


class OpenApiTest(GatewayCase):
    def setUp(self):
        super().setUp()
        with open(DESCRIPTION) as f:
            self.api = json.load(f)
        self.schemas = Schemas(self.api)

    def check(self, method, path, status, body, template=None):
        """The answer fits the schema that the description gives for this operation and status."""
        operation = self.api["paths"][template or path][method.lower()]
        self.assertIn(str(status), operation["responses"], "%s %s answered %d, undocumented" % (method, path, status))
        answer = self.schemas.resolve(operation["responses"][str(status)])
        kind = "application/problem+json" if status >= 400 else "application/json"
        schema = answer["content"][kind]["schema"]
        self.assertEqual(self.schemas.errors(body, schema), [], "%s %s %d" % (method, path, status))

    def call(self, method, path, template=None, body=None, **kwargs):
        status, answer, headers = self.gw.call(method, path, body, **kwargs)
        self.check(method, path, status, answer, template)
        return status, answer

    def test_the_server_serves_the_description_in_the_tree(self):
        status, served, headers = self.gw.call("GET", "/v1/openapi.json")
        self.assertEqual((status, headers["Content-Type"]), (200, "application/json"))
        # The tree's description, with a request schema per operation made from the catalogue.
        schemas = served["components"]["schemas"]
        self.assertEqual(schemas.pop("ParamsJobRequest"), self.api["components"]["schemas"]["JobRequest"])
        named = schemas.pop("NamedJobRequest")["oneOf"]
        for ref in named:
            schemas.pop(ref["$ref"].rsplit("/", 1)[1])
        self.assertEqual(len(named), 12)
        schemas["JobRequest"] = self.api["components"]["schemas"]["JobRequest"]
        self.assertEqual(served, self.api)
        self.assertTrue(self.api["openapi"].startswith("3."))

    def test_every_documented_operation_is_served(self):
        job = self.gw.run_job("till1", "/XU/T31/AADE/Fart.txt")
        for template, operations in self.api["paths"].items():
            for method in operations:
                ident = "till1" if template.startswith("/v1/registers/") else job["id"]
                path = template.replace("{id}", ident).replace("{name}", "art.txt")
                status, _, _ = self.gw.call(method.upper(), path, {"params": "/XS"} if method == "post" else None,
                                            raw=True)
                self.assertIn(str(status), operations[method]["responses"], "%s %s" % (method, path))
                self.assertNotEqual(status, 404, "%s %s is not served" % (method, path))
                self.assertNotEqual(status, 401, path)

    def test_answers_fit_their_schemas(self):
        self.call("GET", "/v1/registers")
        status, queued = self.call("POST", "/v1/registers/till1/jobs", "/v1/registers/{id}/jobs",
                                   {"params": "/XU/T31/AADE/Fart.txt", "title": "t", "request_id": "r-1"})
        self.assertEqual(status, 201)
        self.call("GET", "/v1/registers/till1", "/v1/registers/{id}")
        self.call("GET", "/v1/jobs/" + queued["id"], "/v1/jobs/{id}")
        self.gw.wait_state(queued["id"], "done")
        status, _ = self.call("POST", "/v1/registers/till1/jobs", "/v1/registers/{id}/jobs",
                              {"params": "/XU/T31/AADE/Fart.txt", "title": "t", "request_id": "r-1"})
        self.assertEqual(status, 200)
        status, _ = self.call("POST", "/v1/registers/till1/jobs", "/v1/registers/{id}/jobs",
                              {"params": "/XS", "request_id": "r-1"})
        self.assertEqual(status, 409)
        self.call("GET", "/v1/jobs/" + queued["id"], "/v1/jobs/{id}")
        self.call("GET", "/v1/jobs")
        self.call("GET", "/v1/registers")
        self.call("GET", "/v1/catalogue")
        self.assertEqual(self.call("POST", "/v1/jobs/%s/stop" % queued["id"], "/v1/jobs/{id}/stop")[0], 409)
        running = self.gw.post_stuck()[1]
        waiting = self.gw.post_stuck()[1]
        self.gw.wait_state(running["id"], "running")
        self.call("GET", "/v1/jobs/" + waiting["id"], "/v1/jobs/{id}")
        self.call("GET", "/v1/registers/stuck", "/v1/registers/{id}")
        self.assertEqual(self.call("POST", "/v1/jobs/%s/stop" % waiting["id"], "/v1/jobs/{id}/stop")[0], 200)
        self.assertEqual(self.call("POST", "/v1/jobs/%s/stop" % running["id"], "/v1/jobs/{id}/stop")[0], 202)
        for event in self.gw.events(running["id"]):
            if event[1] == "end":
                self.assertEqual(self.schemas.errors(event[2], {"$ref": "#/components/schemas/Job"}), [])
        # Errors of every kind.
        self.assertEqual(self.call("GET", "/v1/jobs/999", "/v1/jobs/{id}")[0], 404)
        self.assertEqual(self.call("GET", "/v1/jobs", token="nope-nope-nope-nope")[0], 401)
        self.assertEqual(self.call("POST", "/v1/registers/till1/jobs", "/v1/registers/{id}/jobs", {"params": 1})[0], 400)
        self.assertEqual(self.call("GET", "/v1/jobs?state=x", "/v1/jobs")[0], 400)

    def test_the_request_schema_is_what_the_server_takes(self):
        request = self.schemas.resolve({"$ref": "#/components/schemas/JobRequest"})
        self.assertEqual(set(request["properties"]), {"params", "title", "files", "request_id", "wait", "trace"})
        # A field beside them is refused, as additionalProperties: false says.
        self.assertEqual(self.gw.post_job("till1", "/XS", extra=1)[0], 400)
        states = self.schemas.resolve({"$ref": "#/components/schemas/JobState"})["enum"]
        for state in states:
            self.assertEqual(self.gw.call("GET", "/v1/jobs?state=" + state)[0], 200)


if __name__ == "__main__":
    unittest.main()
