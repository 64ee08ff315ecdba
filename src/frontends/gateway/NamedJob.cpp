/*
 * Publishes the catalogue of operations in two forms and turns job requests into parameter text.
 * OperationsJson describes the catalogue for clients, and WithOperationSchemas writes it into the
 * API description as one request schema per operation. On the request side TakeJobParams either
 * accepts raw "params" or hands a request with "operation" to NamedJobParams, which renders each
 * value as text and leaves the final building to BuildParams. All of it reads the same catalogue,
 * so a new operation or field there reaches the listing, the schemas and the requests together.
 */
#include "frontends/gateway/NamedJob.h"

#include <cstdio>

#include <vartoki/jobcontrol/OperationCatalogue.h>

namespace vartoki {

namespace {

nlohmann::json Words(std::string_view pl, std::string_view en)
{
    return {{"pl", pl}, {"en", en}};
}

// These names are part of the JSON that clients read, so changing one changes the API.
const char* KindName(TFieldKind kind)
{
    switch (kind) {
    case TFieldKind::fkText:
        return "text";
    case TFieldKind::fkHex:
        return "hex";
    case TFieldKind::fkDecimal:
        return "decimal";
    case TFieldKind::fkRange:
        return "range";
    case TFieldKind::fkSwitch:
        return "switch";
    case TFieldKind::fkChoice:
        return "choice";
    case TFieldKind::fkFile:
        return "file";
    }
    // A kind without a case above is presented as plain text.
    return "text";
}

const char* FlowName(TDataFlow flow)
{
    switch (flow) {
    case TDataFlow::dfRead:
        return "read";
    case TDataFlow::dfSend:
        return "send";
    case TDataFlow::dfNone:
        break;
    }
    return "none";
}

nlohmann::json ChoicesJson(std::span<const TFieldChoice> choices)
{
    nlohmann::json list = nlohmann::json::array();
    for (const TFieldChoice& c : choices)
        list.push_back({{"value", c.Value}, {"label", Words(c.LabelPl, c.LabelEn)}});
    return list;
}

nlohmann::json FieldJson(const TJobField& f)
{
    nlohmann::json field = {{"name", f.Name},
                            {"letter", std::string(1, f.Letter)},
                            {"kind", KindName(f.Kind)},
                            {"label", Words(f.LabelPl, f.LabelEn)},
                            {"help", Words(f.HelpPl, f.HelpEn)},
                            {"required", f.Required},
                            {"line", f.Line}};
    // Optional properties are left out when they are empty or zero, so a client tests for the key
    // and not for a special value.
    if (!f.Default.empty()) field["default"] = f.Default;
    if (!f.Example.empty()) field["example"] = f.Example;
    if (f.MaxLength != 0) field["max_length"] = f.MaxLength;
    if (!f.Choices.empty()) field["choices"] = ChoicesJson(f.Choices);
    return field;
}

std::string FileNumberText(std::uint8_t number)
{
    // Two digits and the terminator: a byte is at most FF, and 5 comes out as "05".
    char text[3];
    std::snprintf(text, sizeof text, "%02X", number);
    return text;
}

nlohmann::json FieldSchema(const TJobField& f)
{
    nlohmann::json schema;
    // Gives a text of the form "Label (/L): help", which ties the JSON field to the letter it has
    // in the parameter text.
    const std::string description = std::string(f.LabelEn) + std::string(" (/") + std::string(1, f.Letter) +
                                    std::string("): ") + std::string(f.HelpEn);
    switch (f.Kind) {
    case TFieldKind::fkSwitch:
        // A switch returns here and a decimal just below, so neither gets the maxLength and
        // example added at the end.
        return {{"type", "boolean"}, {"description", description}};
    case TFieldKind::fkDecimal:
        // Both forms that NamedJobParams takes for a decimal are described: a string of digits or
        // a whole number from 0 up.
        return {
            {"oneOf", {{{"type", "string"}, {"pattern", "^[0-9]*$"}}, {{"type", "integer"}, {"minimum", 0}}}},
            {"description", description}};
    case TFieldKind::fkHex:
        schema = {{"type", "string"}, {"pattern", "^[0-9A-Fa-f]+$"}};
        break;
    case TFieldKind::fkRange:
        schema = {{"type", "string"}, {"pattern", "^[-,0-9A-Fa-f]*$"}};
        break;
    case TFieldKind::fkChoice: {
        nlohmann::json values = nlohmann::json::array();
        for (const TFieldChoice& c : f.Choices)
            values.push_back(c.Value);
        schema = {{"type", "string"}, {"enum", values}};
        break;
    }
    case TFieldKind::fkFile:
        // After C++ escaping the pattern excludes slash, backslash and colon, which leaves a name
        // without a path or drive.
        schema = {{"type", "string"}, {"pattern", "^[^/\\\\:]*$"}};
        break;
    case TFieldKind::fkText:
        // A slash introduces the next parameter in the parameter text, so a text value may not
        // contain one.
        schema = {{"type", "string"}, {"pattern", "^[^/]*$"}};
        break;
    }
    // Where the catalogue sets no limit, 255 is documented.
    schema["maxLength"] = f.MaxLength != 0 ? f.MaxLength : 255;
    schema["description"] = description;
    if (!f.Example.empty()) schema["example"] = f.Example;
    return schema;
}

} // namespace

nlohmann::json WithOperationSchemas(nlohmann::json api)
{
    nlohmann::json& schemas = api["components"]["schemas"];
    // This has to be a copy: "JobRequest" is overwritten at the end, while its old content is
    // still needed for the shared properties and as ParamsJobRequest. The description passed in
    // must therefore already hold a JobRequest with "properties".
    const nlohmann::json raw = schemas["JobRequest"];
    nlohmann::json named = nlohmann::json::array();
    for (const TJobOperation& op : JobOperations()) {
        nlohmann::json properties = {{"operation", {{"type", "string"}, {"enum", {op.Name}}}}};
        nlohmann::json required = {"operation"};
        auto add = [&](const TJobField& f) {
            // Line fields stay out, as the registers file supplies them. A name already present is
            // kept, so an operation's own field takes precedence over a common field of the same
            // name because its fields are added first.
            if (f.Line || properties.contains(std::string(f.Name))) return;
            properties[std::string(f.Name)] = FieldSchema(f);
            if (f.Required) required.push_back(f.Name);
        };
        for (const TJobField& f : op.Fields)
            add(f);
        for (const TJobField& f : CommonFields())
            add(f);
        // The request's general keys keep the schema they have in the raw form. "params" is not
        // among them, and with additional properties forbidden a request naming both an operation
        // and "params" fits no named schema, just as TakeJobParams refuses it.
        for (const char* key : {"title", "files", "request_id", "wait", "trace"}) {
            if (raw["properties"].contains(key)) properties[key] = raw["properties"][key];
        }
        const std::string name = std::string("Job_") + std::string(op.Name);
        // An operation called "table-read" gets the schema "Job_table-read", which the oneOf list
        // refers to.
        schemas[name] = {
            {"type", "object"},
            {"description", std::string(op.LabelEn) + std::string(": ") + std::string(op.HelpEn)},
            {"required", required},
            {"additionalProperties", false},
            {"properties", properties}};
        named.push_back({{"$ref", std::string("#/components/schemas/") + name}});
    }
    schemas["ParamsJobRequest"] = raw;
    schemas["NamedJobRequest"] = {{"oneOf", named},
                                  {"description", "A job by the name of its operation (GET /v1/operations)"}};
    // The name JobRequest stays, so references to it elsewhere in the description now reach both
    // forms.
    schemas["JobRequest"] = {{"oneOf",
                              {{{"$ref", "#/components/schemas/ParamsJobRequest"}},
                               {{"$ref", "#/components/schemas/NamedJobRequest"}}}}};
    return api;
}

nlohmann::json OperationsJson()
{
    nlohmann::json operations = nlohmann::json::array();
    for (const TJobOperation& op : JobOperations()) {
        nlohmann::json fields = nlohmann::json::array();
        // Unlike the schemas, this list includes the line fields; their "line" flag lets a client
        // tell them apart.
        for (const TJobField& f : op.Fields)
            fields.push_back(FieldJson(f));
        operations.push_back({{"name", op.Name},
                              {"x", std::string(1, op.X)},
                              {"label", Words(op.LabelPl, op.LabelEn)},
                              {"help", Words(op.HelpPl, op.HelpEn)},
                              {"data", FlowName(op.Flow)},
                              {"fields", std::move(fields)}});
    }
    nlohmann::json common = nlohmann::json::array();
    for (const TJobField& f : CommonFields())
        common.push_back(FieldJson(f));
    nlohmann::json tables = nlohmann::json::array();
    for (const TNamedTable& t : NamedTables()) {
        nlohmann::json table = {{"number", FileNumberText(t.Number)},
                                {"label", Words(t.LabelPl, t.LabelEn)},
                                {"layout_groups", LayoutGroups(t.Number)},
                                {"groups", ChoicesJson(t.Groups)}};
        if (!t.Preset.empty()) table["preset"] = t.Preset;
        tables.push_back(std::move(table));
    }
    return {{"operations", std::move(operations)},
            {"common_fields", std::move(common)},
            {"tables", std::move(tables)}};
}

// The two request forms use this list in opposite ways: with "params" a key outside it is an
// error, with "operation" such a key is taken as a field.
bool IsJobRequestKey(const std::string& key)
{
    return key == "operation" || key == "params" || key == "title" || key == "files" || key == "request_id" ||
           key == "wait" || key == "trace";
}

bool TakeJobParams(const nlohmann::json& request, std::string& params, std::string& error)
{
    if (request.contains("operation")) {
        if (request.contains("params")) {
            error = "give \"operation\" with its fields, or \"params\", not both";
            return false;
        }
        // The field at fault is dropped here without loss, as each reason NamedJobParams gives
        // starts with its name.
        std::string field;
        return NamedJobParams(request, params, field, error);
    }
    // Unknown keys are looked for before "params" is required, so {"parms": "/XS"} is answered
    // with the misspelt key and not with a missing "params".
    for (const auto& [key, value] : request.items()) {
        if (!IsJobRequestKey(key)) {
            error = std::string("unknown field \"") + key +
                    "\" (params or operation, title, files, request_id, wait)";
            return false;
        }
    }
    if (!request.contains("params") || !request["params"].is_string()) {
        error = "\"params\" must be a string, the job's parameter text such as /XS, or name an \"operation\" "
                "(GET /v1/operations)";
        return false;
    }
    params = request["params"].get<std::string>();
    return true;
}

bool NamedJobParams(const nlohmann::json& request, std::string& params, std::string& field,
                    std::string& reason)
{
    // at() throws when the key is absent; callers have to check for "operation" first, as
    // TakeJobParams does.
    const nlohmann::json& name = request.at("operation");
    if (!name.is_string()) {
        field = "operation";
        reason = "operation must be a string, such as \"table-read\" (GET /v1/operations lists them)";
        return false;
    }
    // An unknown operation leaves op null and is not reported here: its fields pass without a kind
    // check, and BuildParams receives the name to look up itself.
    const TJobOperation* op = FindJobOperation(name.get_ref<const std::string&>());
    TFieldValues values;
    for (const auto& [key, value] : request.items()) {
        if (IsJobRequestKey(key)) continue;
        const TJobField* f = op != nullptr ? FindJobField(*op, key) : nullptr;
        // A string is accepted for a field of whatever kind at this point; whether its content
        // fits is left to BuildParams.
        if (value.is_string()) {
            values.emplace_back(key, value.get<std::string>());
        } else if (value.is_boolean() && (f == nullptr || f->Kind == TFieldKind::fkSwitch)) {
            values.emplace_back(key, value.get<bool>() ? "true" : "false");
        } else if (value.is_number_unsigned() && (f == nullptr || f->Kind == TFieldKind::fkDecimal)) {
            // Only unsigned numbers get here, so 12 becomes "12" while -1 or 1.5 is refused. A
            // field known to be of another kind refuses numbers too: a bare 31 for a hexadecimal
            // field would leave open which base was meant.
            values.emplace_back(key, std::to_string(value.get<std::uint64_t>()));
        } else {
            field = key;
            // The message follows the kind the catalogue gives the field; a null, array or object
            // for an unknown field gets the general "must be a string".
            reason = key + (f != nullptr && f->Kind == TFieldKind::fkSwitch ? " must be true or false"
                            : f != nullptr && f->Kind == TFieldKind::fkDecimal
                                ? " must be a whole number or a string of digits"
                                : " must be a string");
            if (f != nullptr && f->Kind == TFieldKind::fkHex)
                reason += " of hexadecimal digits, such as \"31\"";
            return false;
        }
    }
    TCatalogueError error;
    if (!BuildParams(name.get_ref<const std::string&>(), values, false, params, error)) {
        field = error.Field;
        reason = error.Field + ": " + error.Reason;
        return false;
    }
    return true;
}

} // namespace vartoki
