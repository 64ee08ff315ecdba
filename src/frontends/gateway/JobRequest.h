#pragma once
// The JSON body of a job's POST: params or an operation with its fields, title, files,
// request_id and wait.

#include <string>

#include "frontends/gateway/Gateway.h"

namespace vartoki {

// Reads the body into a request and the seconds to wait for its end; false
// with the reason (a 400 for the caller).
bool ReadJobRequest(const std::string& body, TJobRequest& request, double& wait, std::string& error);

} // namespace vartoki
