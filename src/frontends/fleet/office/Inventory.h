#pragma once
// The head office's inventory: the broker, the ledger and the chain's shops with
// their registers and groups, in one INI file.
//
//   [broker]
//   url = mqtts://broker.example.net:8883   ; mqtt:// only to 127.0.0.1, ::1 or localhost
//   user = head-office                      ; also the client id
//   password_file = /etc/vartoki-fleet/password
//   ca = /etc/vartoki-fleet/ca.crt          ; optional: the system's CAs otherwise
//   cert = ...  key = ...                   ; optional: a client certificate
//   keepalive = 30                          ; optional, seconds
//   session_expiry = 604800                 ; optional, seconds
//
//   [office]
//   ledger = /var/lib/vartoki-fleet/ledger.sqlite
//   deadline = 6h                           ; a job's default deadline
//   resend_after = 10m                      ; a job with no result by then is sent again
//
//   [shop warszawa-01]
//   registers = till1 till2                 ; the gateway's register ids
//   groups = mazowsze night                 ; optional
//   title = Warszawa Centrum                ; optional
//
//   [group night]                           ; optional: members beside the shops' own groups
//   members = krakow-02/till3 gdansk-01

#include <cstdint>
#include <string>
#include <vector>

#include "frontends/fleet/protocol/MqttUrl.h"

namespace vartoki {

struct TBrokerSettings {
    std::string Url;
    TMqttUrl Address;
    std::string User = "head-office";
    std::string PasswordFile;
    std::string Ca;
    std::string Cert;
    std::string Key;
    std::uint32_t KeepaliveSeconds = 30;
    std::uint32_t SessionExpirySeconds = 7 * 24 * 3600;
};

struct TShop {
    std::string Id;
    std::string Title;
    std::vector<std::string> Registers;
    std::vector<std::string> Groups;
};

struct TGroup {
    std::string Name;
    std::vector<std::string> Members; // SHOP or SHOP/REGISTER
};

struct TTarget {
    std::string Shop;
    std::string Register;
    bool operator==(const TTarget&) const = default;
    auto operator<=>(const TTarget&) const = default;
};

struct TInventory {
    TBrokerSettings Broker;
    std::string Ledger;
    std::uint32_t DeadlineSeconds = 6 * 3600;
    std::uint32_t ResendAfterSeconds = 600;
    std::vector<TShop> Shops;   // in the file's order
    std::vector<TGroup> Groups; // [group] sections only

    const TShop* FindShop(const std::string& id) const;
    // The registers a name stands for: "all", a group, a shop, or SHOP/REGISTER;
    // each register once, in the inventory's order. false with the reason.
    bool Resolve(const std::string& name, std::vector<TTarget>& targets, std::string& error) const;
};

// A span of time as the inventory and --deadline take it: 90, 90s, 15m, 6h, 2d.
bool ParseDuration(const std::string& text, std::uint32_t& seconds);

// false with a message that names the file, the section and the key.
bool LoadInventory(const std::string& path, TInventory& inventory, std::string& error);
bool ParseInventory(const std::string& text, const std::string& name, TInventory& inventory,
                    std::string& error);

} // namespace vartoki
