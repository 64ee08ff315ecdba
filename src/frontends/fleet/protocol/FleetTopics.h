#pragma once
// The fleet's topics: vartoki/v1/{shop}/{register}/{jobs|cancel|events|results},
// vartoki/v1/{shop}/{status|resend} and vartoki/v1/{shop}/blobs/{sha256}.

#include <string>
#include <string_view>

namespace vartoki {

inline constexpr std::string_view FleetPrefix = "vartoki/v1";

enum class TFleetTopic { Unknown, Jobs, Cancel, Events, Results, Status, Resend, Blob };

std::string FleetJobsTopic(const std::string& shop, const std::string& registerId);
std::string FleetCancelTopic(const std::string& shop, const std::string& registerId);
std::string FleetEventsTopic(const std::string& shop, const std::string& registerId);
std::string FleetResultsTopic(const std::string& shop, const std::string& registerId);
std::string FleetStatusTopic(const std::string& shop);
std::string FleetResendTopic(const std::string& shop);
std::string FleetBlobTopic(const std::string& shop, const std::string& sha256);

// What a topic names; Unknown for any other (or a shop, register or blob id
// that breaks its rule).
struct TFleetTopicName {
    TFleetTopic Kind = TFleetTopic::Unknown;
    std::string Shop;
    std::string Register; // Jobs, Cancel, Events, Results
    std::string Blob;     // Blob
};
TFleetTopicName ParseFleetTopic(std::string_view topic);

} // namespace vartoki
