#pragma once
// Jobs by name: the catalogue of operations as JSON, and a job request's named
// fields ({"operation": "table-read", "table": "31", ...}) as a parameter text.

#include <string>

#include <nlohmann/json.hpp>

namespace vartoki {

// GET /v1/operations: every operation with its fields, the common fields and
// the named register files.
nlohmann::json OperationsJson();

// The keys of a job request that are not fields of an operation.
bool IsJobRequestKey(const std::string& key);

// The parameter text of a job request: "params" as given, or built from
// "operation" and its named fields; false with the reason (a 400).
bool TakeJobParams(const nlohmann::json& request, std::string& params, std::string& error);

// The parameter text of a request that names an operation. false with the
// field at fault (its name, or "operation") and the reason. The line's fields
// (port, speed, register number) are refused: the registers file gives them.
bool NamedJobParams(const nlohmann::json& request, std::string& params, std::string& field,
                    std::string& reason);

// The description with a request schema per operation of the catalogue
// (NamedJobRequest, one of them; JobRequest takes it beside the raw params),
// so the documented fields are the ones the gateway takes.
nlohmann::json WithOperationSchemas(nlohmann::json api);

} // namespace vartoki
