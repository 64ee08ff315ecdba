#include "frontends/fleet/office/Inventory.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <ini.h>
#include <set>
#include <sstream>

#include "frontends/fleet/protocol/FleetIds.h"

namespace vartoki {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : text + " ") {
        if (c == ' ' || c == '\t' || c == ',') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

bool TakeNumber(const std::string& text, std::uint32_t low, std::uint32_t high, std::uint32_t& number)
{
    auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    return ec == std::errc() && stop == text.data() + text.size() && !text.empty() && number >= low &&
           number <= high;
}

struct TReadState {
    TInventory* Inventory = nullptr;
    fs::path Folder;
    std::set<std::string> Keys;
    std::string Error;
};

std::string InFolder(const fs::path& folder, const std::string& value)
{
    if (value.empty() || fs::path(value).is_absolute()) return value;
    return (folder / value).lexically_normal().string();
}

int OnEntry(void* user, const char* sectionText, const char* nameText, const char* valueText)
{
    auto& state = *static_cast<TReadState*>(user);
    TInventory& inv = *state.Inventory;
    const std::string section(sectionText), key(nameText), value(valueText);
    const std::string where = "[" + section + "] " + key + " =";
    if (!state.Keys.insert(section + "\n" + key).second) {
        state.Error = where + " is given twice";
        return 0;
    }
    auto fail = [&](const std::string& reason) {
        state.Error = where + " " + reason;
        return 0;
    };
    if (section == "broker") {
        TBrokerSettings& b = inv.Broker;
        if (key == "url") {
            b.Url = value;
            std::string reason;
            if (!ParseMqttUrl(value, b.Address, reason)) return fail(reason + ", not \"" + value + "\"");
        } else if (key == "user") {
            if (value.empty() || value.size() > 64) return fail("needs the head office's user name");
            b.User = value;
        } else if (key == "password") {
            return fail("is refused: a password never goes in the inventory; put it in a file of its own "
                        "(mode 0600) and name that file with password_file =");
        } else if (key == "password_file") {
            b.PasswordFile = InFolder(state.Folder, value);
        } else if (key == "ca") {
            b.Ca = InFolder(state.Folder, value);
        } else if (key == "cert") {
            b.Cert = InFolder(state.Folder, value);
        } else if (key == "key") {
            b.Key = InFolder(state.Folder, value);
        } else if (key == "keepalive") {
            if (!TakeNumber(value, 5, 3600, b.KeepaliveSeconds))
                return fail("needs seconds from 5 to 3600, not \"" + value + "\"");
        } else if (key == "session_expiry") {
            if (!TakeNumber(value, 60, 365 * 24 * 3600, b.SessionExpirySeconds))
                return fail("needs seconds from 60 to a year, not \"" + value + "\"");
        } else {
            return fail("is no key of [broker] (url, user, password_file, ca, cert, key, keepalive, "
                        "session_expiry)");
        }
        return 1;
    }
    if (section == "office") {
        if (key == "ledger") {
            if (value.empty()) return fail("needs the ledger's file");
            inv.Ledger = InFolder(state.Folder, value);
        } else if (key == "deadline") {
            if (!ParseDuration(value, inv.DeadlineSeconds) || inv.DeadlineSeconds < 10)
                return fail("needs a time such as 6h, 90m or 3600, not \"" + value + "\"");
        } else if (key == "resend_after") {
            if (!ParseDuration(value, inv.ResendAfterSeconds) || inv.ResendAfterSeconds < 1)
                return fail("needs a time such as 10m or 600, not \"" + value + "\"");
        } else {
            return fail("is no key of [office] (ledger, deadline, resend_after)");
        }
        return 1;
    }
    if (section.rfind("shop ", 0) == 0) {
        const std::string id = section.substr(5);
        if (!IsShopId(id)) {
            state.Error =
                "[" + section + "] is no shop id (a-z 0-9 _ -, up to 63, beginning with a-z or 0-9)";
            return 0;
        }
        if (inv.Shops.empty() || inv.Shops.back().Id != id) {
            if (inv.FindShop(id)) {
                state.Error = "[" + section + "] is given twice";
                return 0;
            }
            inv.Shops.push_back({id, {}, {}, {}});
        }
        TShop& shop = inv.Shops.back();
        if (key == "registers") {
            for (const std::string& reg : Words(value)) {
                if (!IsRegisterId(reg)) return fail("has \"" + reg + "\", which is no register id");
                if (std::find(shop.Registers.begin(), shop.Registers.end(), reg) != shop.Registers.end())
                    return fail("names " + reg + " twice");
                shop.Registers.push_back(reg);
            }
            if (shop.Registers.empty()) return fail("needs the shop's register ids");
        } else if (key == "groups") {
            for (const std::string& group : Words(value)) {
                if (!IsShopId(group)) return fail("has \"" + group + "\", which is no group name");
                shop.Groups.push_back(group);
            }
        } else if (key == "title") {
            shop.Title = value;
        } else {
            return fail("is no key of a shop (registers, groups, title)");
        }
        return 1;
    }
    if (section.rfind("group ", 0) == 0) {
        const std::string name = section.substr(6);
        if (!IsShopId(name) || name == "all") {
            state.Error = "[" + section + "] is no group name (a-z 0-9 _ -, not \"all\")";
            return 0;
        }
        if (key != "members") return fail("is no key of a group (members)");
        inv.Groups.push_back({name, Words(value)});
        return 1;
    }
    state.Error =
        "[" + section + "] is no section of the inventory ([broker], [office], [shop ID], [group NAME])";
    return 0;
}

bool Check(TInventory& inv, std::string& error)
{
    if (inv.Broker.Url.empty()) {
        error = "[broker] url = is missing: name the broker (mqtts://HOST:PORT)";
        return false;
    }
    if (inv.Broker.Cert.empty() != inv.Broker.Key.empty()) {
        error = "[broker] cert = and key = go together: give both or neither";
        return false;
    }
    if (inv.Ledger.empty()) {
        error = "[office] ledger = is missing: name the ledger's file";
        return false;
    }
    if (inv.Shops.empty()) {
        error = "the inventory has no [shop ID] section";
        return false;
    }
    for (const TShop& shop : inv.Shops) {
        if (shop.Registers.empty()) {
            error = "[shop " + shop.Id + "] registers = is missing";
            return false;
        }
        for (const std::string& group : shop.Groups)
            if (inv.FindShop(group)) {
                error = "[shop " + shop.Id + "] groups = names " + group + ", which is a shop";
                return false;
            }
    }
    for (const TGroup& group : inv.Groups) {
        if (inv.FindShop(group.Name)) {
            error = "[group " + group.Name + "] has the name of a shop";
            return false;
        }
        std::vector<TTarget> targets;
        for (const std::string& member : group.Members) {
            std::string reason;
            if (member == group.Name || !inv.Resolve(member, targets, reason) ||
                (member.find('/') == std::string::npos && !inv.FindShop(member))) {
                error = "[group " + group.Name + "] members = has \"" + member +
                        "\", which is no shop or SHOP/REGISTER";
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool ParseDuration(const std::string& text, std::uint32_t& seconds)
{
    if (text.empty()) return false;
    std::uint32_t unit = 1;
    std::string digits = text;
    switch (text.back()) {
    case 's':
        unit = 1;
        digits.pop_back();
        break;
    case 'm':
        unit = 60;
        digits.pop_back();
        break;
    case 'h':
        unit = 3600;
        digits.pop_back();
        break;
    case 'd':
        unit = 86400;
        digits.pop_back();
        break;
    default:
        break;
    }
    std::uint32_t count = 0;
    if (!TakeNumber(digits, 0, 366u * 86400u / unit, count)) return false;
    seconds = count * unit;
    return true;
}

const TShop* TInventory::FindShop(const std::string& id) const
{
    for (const TShop& shop : Shops)
        if (shop.Id == id) return &shop;
    return nullptr;
}

bool TInventory::Resolve(const std::string& name, std::vector<TTarget>& targets, std::string& error) const
{
    std::set<TTarget> chosen(targets.begin(), targets.end());
    auto add = [&](const TTarget& target) {
        if (chosen.insert(target).second) targets.push_back(target);
    };
    const auto slash = name.find('/');
    if (slash != std::string::npos) {
        const TShop* shop = FindShop(name.substr(0, slash));
        const std::string reg = name.substr(slash + 1);
        if (!shop) {
            error = "no shop " + name.substr(0, slash) + " in the inventory";
            return false;
        }
        if (std::find(shop->Registers.begin(), shop->Registers.end(), reg) == shop->Registers.end()) {
            error = "the shop " + shop->Id + " has no register " + reg + " in the inventory";
            return false;
        }
        add({shop->Id, reg});
        return true;
    }
    if (const TShop* shop = FindShop(name)) {
        for (const std::string& reg : shop->Registers)
            add({shop->Id, reg});
        return true;
    }
    bool known = name == "all";
    // The group's shops and members in the inventory's order.
    std::set<std::string> memberShops, memberRegisters;
    for (const TGroup& group : Groups)
        if (group.Name == name) {
            known = true;
            for (const std::string& member : group.Members)
                (member.find('/') == std::string::npos ? memberShops : memberRegisters).insert(member);
        }
    for (const TShop& shop : Shops) {
        const bool whole = name == "all" || memberShops.count(shop.Id) ||
                           std::find(shop.Groups.begin(), shop.Groups.end(), name) != shop.Groups.end();
        if (whole) known = true;
        for (const std::string& reg : shop.Registers)
            if (whole || memberRegisters.count(shop.Id + "/" + reg)) add({shop.Id, reg});
    }
    if (!known) {
        error = "\"" + name + "\" is no group, shop or SHOP/REGISTER of the inventory";
        return false;
    }
    return true;
}

bool ParseInventory(const std::string& text, const std::string& name, TInventory& inventory,
                    std::string& error)
{
    inventory = {};
    TReadState state;
    state.Inventory = &inventory;
    state.Folder = fs::path(name).parent_path();
    const int line = ini_parse_string(text.c_str(), OnEntry, &state);
    if (line != 0) {
        error = name + ":" + std::to_string(line) + ": " +
                (state.Error.empty() ? "is no line of an INI file ([section] or key = value)" : state.Error);
        return false;
    }
    if (!Check(inventory, error)) {
        error = name + ": " + error;
        return false;
    }
    return true;
}

bool LoadInventory(const std::string& path, TInventory& inventory, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the inventory " + path + ": give it with --inventory FILE";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string absolute = fs::absolute(path).lexically_normal().string();
    return ParseInventory(text.str(), absolute, inventory, error);
}

} // namespace vartoki
