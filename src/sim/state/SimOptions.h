#pragma once
// Options of the simulated register, as given after "sim:" in the device name
// or on the simulator's command line: "number=42,nak-select=2,nodsr".

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace vartoki {

class TSimOptions {
  public:
    TSimOptions() = default;

    // Splits "a=1,b,c=x" into key -> value pairs ("" for a bare key); false
    // with a message in error for an empty or repeated key.
    bool Parse(std::string_view text, std::string& error);
    // Checks every key against the known options (built-in ones and those added
    // with AllowKey) and number-valued ones for a number; false with a message.
    bool Validate(std::string& error) const;

    bool Has(const std::string& key) const { return values.count(key) != 0; }
    // The value as given, "" when absent or bare.
    std::string Text(const std::string& key) const;
    // The value as a decimal number; fallback when absent, bare or not a number.
    std::int64_t Int(const std::string& key, std::int64_t fallback) const;
    // The value as a hexadecimal number; fallback when absent or not a number.
    std::int64_t Hex(const std::string& key, std::int64_t fallback) const;

    void Set(const std::string& key, const std::string& value) { values[key] = value; }
    void Erase(const std::string& key) { values.erase(key); }
    const std::map<std::string, std::string>& All() const { return values; }

    // Lets a handler set accept a further option (call it from Install*Handlers,
    // which run before Validate). numeric: the value must be a decimal number.
    static void AllowKey(const std::string& key, bool numeric);
    // The same for an option whose value has a form of its own: check tells a
    // good value; form describes it for the message ("P:D with ...").
    using TValueCheck = bool (*)(std::string_view value);
    static void AllowKey(const std::string& key, TValueCheck check, const std::string& form);

  private:
    std::map<std::string, std::string> values;
};

} // namespace vartoki
