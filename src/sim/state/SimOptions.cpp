/*
 * Turns a comma-separated option text into key and value pairs and checks them against the keys
 * the simulator knows. Parse looks only at the form; Validate then tests each pair against the
 * built-in table or, failing that, the keys registered through AllowKey. Those registered keys are
 * shared by the whole process under a mutex, so a module has to register its keys before Validate
 * runs. Text, Int and Hex read the stored strings and convert them at each call.
 */
#include <vartoki/sim/state/SimOptions.h>

#include <charconv>
#include <mutex>

namespace vartoki {

namespace {

// Flag takes no value, Decimal takes one or none, and Hex requires one.
enum class TValueKind { Flag, Decimal, Hex };

struct TKnownOption {
    const char* Key;
    TValueKind Kind;
};

// The built-in faults and settings; docs/simulator.md describes each.
constexpr TKnownOption BuiltInOptions[] = {
    {"number", TValueKind::Decimal},       {"nodsr", TValueKind::Flag},
    {"nak-select", TValueKind::Decimal},   {"ignore-select", TValueKind::Flag},
    {"no-ack", TValueKind::Decimal},       {"nak-all", TValueKind::Flag},
    {"bad-checksum", TValueKind::Decimal}, {"eot", TValueKind::Decimal},
    {"status", TValueKind::Hex},           {"enq-twice", TValueKind::Flag},
    {"no-enq", TValueKind::Flag},          {"silent-after-enq", TValueKind::Flag},
    {"eot-after-ack", TValueKind::Flag},   {"eot-after-enq", TValueKind::Flag},
    {"hangup", TValueKind::Decimal},       {"delay", TValueKind::Decimal},
    {"baud", TValueKind::Decimal},
};

// A key added at run time. Numeric asks for the decimal check, Check for a test of its own, and
// Form completes the message "needs ..." when Check says no.
struct TExtraKey {
    bool Numeric = false;
    TSimOptions::TValueCheck Check = nullptr;
    std::string Form;
};

struct TExtraKeys {
    std::mutex Lock;
    std::map<std::string, TExtraKey, std::less<>> Keys;
};

// Created at the first call, so AllowKey also works while other static objects are still being
// initialised.
TExtraKeys& ExtraKeys()
{
    static TExtraKeys keys;
    return keys;
}

// The whole text must be a number that fits 64 bits: "12x", "+5" and, in base 16, "0x1F" fail.
// After a failure value may still have changed ("12x" leaves 12), so use it only when the result
// is true.
bool ParseNumber(std::string_view text, int base, std::int64_t& value)
{
    if (text.empty()) {
        return false;
    }
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    return ec == std::errc() && ptr == end && value >= 0;
}

bool CheckValue(const std::string& key, const std::string& value, TValueKind kind, std::string& error)
{
    // Only receives the parsed value; the check needs just the success.
    std::int64_t number = 0;
    switch (kind) {
    case TValueKind::Flag:
        if (!value.empty()) {
            error = "sim option \"" + key + "\" takes no value";
            return false;
        }
        return true;
    case TValueKind::Decimal:
        // A key without a value passes; Int then gives its reader the fallback.
        if (!value.empty() && !ParseNumber(value, 10, number)) {
            error = "sim option \"" + key + "\" needs a decimal number, not \"" + value + "\"";
            return false;
        }
        return true;
    case TValueKind::Hex:
        // Four digits limit the value to FFFF.
        if (value.empty() || value.size() > 4 || !ParseNumber(value, 16, number)) {
            error = "sim option \"" + key + "\" needs up to 4 hexadecimal digits, not \"" + value + "\"";
            return false;
        }
        return true;
    }
    return true;
}

} // namespace

bool TSimOptions::Parse(std::string_view text, std::string& error)
{
    // Earlier options are dropped even if the new text fails, and after a failure the items before
    // the bad one remain stored.
    values.clear();
    while (!text.empty()) {
        std::size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        // A comma at the very end leaves nothing to parse and ends the loop, whereas "a,,b" and
        // ",a" produce an empty item and fail.
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (item.empty()) {
            error = "empty sim option";
            return false;
        }
        std::size_t equals = item.find('=');
        std::string key(item.substr(0, equals));
        // Splits at the first "=" only, so "a=b=c" has the value "b=c". "a" and "a=" are both
        // stored with an empty value.
        std::string value(equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1));
        if (key.empty()) {
            error = "sim option without a name: \"" + std::string(item) + "\"";
            return false;
        }
        if (values.count(key) != 0) {
            error = "sim option \"" + key + "\" given twice";
            return false;
        }
        values[key] = value;
    }
    return true;
}

bool TSimOptions::Validate(std::string& error) const
{
    for (const auto& [key, value] : values) {
        bool known = false;
        // Built-in keys are tried first, so registering the same key with AllowKey does not change
        // how it is checked.
        for (const TKnownOption& option : BuiltInOptions) {
            if (key == option.Key) {
                if (!CheckValue(key, value, option.Kind, error)) {
                    return false;
                }
                known = true;
                break;
            }
        }
        if (known) {
            continue;
        }
        TExtraKeys& extra = ExtraKeys();
        // Held while Check runs too. The mutex is not recursive, so a Check function must not call
        // AllowKey.
        std::lock_guard<std::mutex> guard(extra.Lock);
        auto found = extra.Keys.find(key);
        if (found == extra.Keys.end()) {
            error = "unknown sim option \"" + key + "\"";
            return false;
        }
        if (found->second.Numeric && !CheckValue(key, value, TValueKind::Decimal, error)) {
            return false;
        }
        // Check also gets the empty value of a key given alone and decides whether that is
        // acceptable.
        if (found->second.Check != nullptr && !found->second.Check(value)) {
            error = "sim option \"" + key + "\" needs " + found->second.Form + ", not \"" + value + "\"";
            return false;
        }
    }
    // An absent or empty number counts as 1. Negative values were already refused by ParseNumber,
    // which leaves only the upper bound to test.
    std::int64_t number = Int("number", 1);
    if (number > 999999) {
        error = "sim option \"number\" must be 0..999999";
        return false;
    }
    return true;
}

std::string TSimOptions::Text(const std::string& key) const
{
    auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
}

std::int64_t TSimOptions::Int(const std::string& key, std::int64_t fallback) const
{
    std::int64_t value = 0;
    auto found = values.find(key);
    // The fallback stands for an absent key, an empty value and an unreadable one alike. A reader
    // that must tell absent from empty asks Has first, as FaultsOf does.
    return found != values.end() && ParseNumber(found->second, 10, value) ? value : fallback;
}

std::int64_t TSimOptions::Hex(const std::string& key, std::int64_t fallback) const
{
    std::int64_t value = 0;
    auto found = values.find(key);
    // Reads the digits in base 16 without a prefix: "0110" gives 272. The four-digit limit is set
    // by CheckValue, not here.
    return found != values.end() && ParseNumber(found->second, 16, value) ? value : fallback;
}

void TSimOptions::AllowKey(const std::string& key, bool numeric)
{
    TExtraKeys& extra = ExtraKeys();
    std::lock_guard<std::mutex> guard(extra.Lock);
    // Registering a key again replaces its earlier entry, so installing the same handlers twice
    // does no harm.
    extra.Keys[key] = TExtraKey{numeric, nullptr, std::string()};
}

void TSimOptions::AllowKey(const std::string& key, TValueCheck check, const std::string& form)
{
    TExtraKeys& extra = ExtraKeys();
    std::lock_guard<std::mutex> guard(extra.Lock);
    // Numeric stays false, so the value is judged by check alone.
    extra.Keys[key] = TExtraKey{false, check, form};
}

} // namespace vartoki
