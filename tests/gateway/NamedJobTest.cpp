/*
 * Checks how a request with named fields becomes the slash-separated parameter text of a job, and
 * how the catalogue describes those fields. NamedJobParams either fills the parameter text or
 * returns false with the field at fault and a reason. OperationsJson lists the operations, the
 * common fields and the tables.
 */
#include "frontends/gateway/NamedJob.h"

#include <gtest/gtest.h>

namespace vartoki {
namespace {

TEST(NamedJob, RequestFieldsBecomeTheParameterText)
{
    // In the first case table-read gives /XU, then table, groups and file give /T31, /AADE and
    // /Fart.txt. Fields such as title, wait and request_id are accepted but leave no trace in the
    // text, nor does a switch set to false.
    struct TCase {
        const char* Request;
        const char* Params;
    } cases[] = {
        {R"({"operation": "table-read", "table": "31", "groups": "ADE", "file": "art.txt", "title": "t"})",
         "/XU/T31/AADE/Fart.txt"},
        {R"({"operation": "table-send", "table": "31", "groups": "ADE", "file": "a.txt", "records-per-message": 10})",
         "/XD/T31/AADE/Fa.txt/r10"},
        {R"({"operation": "report", "report": "1", "form-30": true, "number-g": 12, "wait": 5})",
         "/XJ/J1/S/G12"},
        {R"({"operation": "status", "no-status": false, "request_id": "r1"})", "/XS"},
    };
    for (const TCase& c : cases) {
        std::string params, field, reason;
        EXPECT_TRUE(NamedJobParams(nlohmann::json::parse(c.Request), params, field, reason))
            << c.Request << reason;
        EXPECT_EQ(params, c.Params);
    }
}

TEST(NamedJob, RefusalsNameTheField)
{
    // Covers wrong types, a missing required field, unknown names and values out of range. Table
    // 31 as a JSON number is refused, since it has to be a string. port and speed are refused too,
    // although the catalogue lists port.
    struct TCase {
        const char* Request;
        const char* Field;
    } cases[] = {
        {R"({"operation": 7})", "operation"},
        {R"({"operation": "table-write"})", "operation"},
        {R"({"operation": "table-read", "table": 31, "groups": "ADE", "file": "a.txt"})", "table"},
        {R"({"operation": "table-read", "groups": "ADE", "file": "a.txt"})", "table"},
        {R"({"operation": "status", "port": "1"})", "port"},
        {R"({"operation": "status", "speed": 9600})", "speed"},
        {R"({"operation": "status", "quiet": "loud"})", "quiet"},
        {R"({"operation": "status", "no-status": 1})", "no-status"},
        {R"({"operation": "status", "status-attempts": -1})", "status-attempts"},
        {R"({"operation": "status", "status-attempts": 1.5})", "status-attempts"},
        {R"({"operation": "status", "colour": "red"})", "colour"},
    };
    for (const TCase& c : cases) {
        std::string params, field, reason;
        // With exceptions off, bad JSON gives a discarded value, so a typing error in a case is
        // reported with its text.
        nlohmann::json request = nlohmann::json::parse(c.Request, nullptr, false);
        ASSERT_FALSE(request.is_discarded()) << c.Request;
        EXPECT_FALSE(NamedJobParams(request, params, field, reason)) << c.Request;
        EXPECT_EQ(field, c.Field) << c.Request << ": " << reason;
        EXPECT_NE(reason.find(field == "operation" ? "operation" : field), std::string::npos) << reason;
    }
}

TEST(NamedJob, TheCatalogueListsEveryOperationWithItsFields)
{
    nlohmann::json catalogue = OperationsJson();
    ASSERT_EQ(catalogue.at("operations").size(), 12U);
    // Read by position, so the order of the operations is fixed here as well as their number.
    const nlohmann::json& read = catalogue["operations"][2];
    EXPECT_EQ(read["name"], "table-read");
    EXPECT_EQ(read["x"], "U");
    EXPECT_EQ(read["data"], "read");
    EXPECT_EQ(read["fields"][0]["name"], "table");
    EXPECT_EQ(read["fields"][0]["kind"], "hex");
    EXPECT_EQ(read["fields"][0]["required"], true);
    // Common fields and tables are searched instead, so their order may change.
    bool port = false;
    for (const nlohmann::json& f : catalogue["common_fields"])
        port = port || (f["name"] == "port" && f["line"] == true);
    EXPECT_TRUE(port);
    bool articles = false;
    // The preset ADE is a part of the groups the layout of table 31 offers, not all of them.
    for (const nlohmann::json& t : catalogue["tables"])
        articles =
            articles || (t["number"] == "31" && t["preset"] == "ADE" && t["layout_groups"] == "ABCDEGIJ");
    EXPECT_TRUE(articles);
}

} // namespace
} // namespace vartoki
