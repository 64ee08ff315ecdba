#pragma once
// A byte string of 0 to 255 bytes: appending beyond 255 cuts the text.
// Bytes, not characters; no terminating zero is kept.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vartoki {

class TShortStr {
  public:
    static constexpr std::size_t MaxLength = 255;

    constexpr TShortStr() = default;
    TShortStr(std::string_view text) { Assign(text); } // NOLINT: implicit by design
    TShortStr(const char* text) { Assign(text ? std::string_view(text) : std::string_view()); } // NOLINT

    void Assign(std::string_view text)
    {
        len = static_cast<std::uint8_t>(std::min(text.size(), MaxLength));
        if (len != 0) std::memcpy(data, text.data(), len);
    }
    void Clear() { len = 0; }

    // Appends what fits; the rest is cut.
    TShortStr& Append(std::string_view text)
    {
        std::size_t room = MaxLength - len;
        std::size_t n = std::min(room, text.size());
        if (n != 0) std::memcpy(data + len, text.data(), n);
        len = static_cast<std::uint8_t>(len + n);
        return *this;
    }
    TShortStr& Append(char c)
    {
        if (len < MaxLength) data[len++] = c;
        return *this;
    }
    TShortStr& operator+=(std::string_view text) { return Append(text); }
    TShortStr& operator+=(const char* text) { return Append(std::string_view(text)); }
    TShortStr& operator+=(const TShortStr& text) { return Append(text.View()); }
    TShortStr& operator+=(char c) { return Append(c); }

    // New length, cut to 255; bytes beyond the old length are zero.
    void SetLength(std::size_t n)
    {
        n = std::min(n, MaxLength);
        if (n > len) std::memset(data + len, 0, n - len);
        len = static_cast<std::uint8_t>(n);
    }

    std::size_t Length() const { return len; }
    bool Empty() const { return len == 0; }
    const char* Data() const { return data; }
    char* Data() { return data; }
    std::uint8_t Byte(std::size_t i) const { return static_cast<std::uint8_t>(data[i]); }
    char& operator[](std::size_t i) { return data[i]; }
    char operator[](std::size_t i) const { return data[i]; }
    // The last byte, 0 when empty.
    std::uint8_t Last() const { return len ? Byte(len - 1u) : 0; }

    std::string_view View() const { return std::string_view(data, len); }
    std::string Str() const { return std::string(data, len); }
    operator std::string_view() const { return View(); } // NOLINT: implicit by design

    // Bytes from a 0-based position, at most count of them (like Copy of a short string).
    TShortStr Sub(std::size_t pos, std::size_t count = MaxLength) const
    {
        if (pos >= len) return TShortStr();
        return TShortStr(View().substr(pos, count));
    }

    friend bool operator==(const TShortStr& a, const TShortStr& b) { return a.View() == b.View(); }
    friend bool operator==(const TShortStr& a, std::string_view b) { return a.View() == b; }
    friend bool operator==(const TShortStr& a, const char* b) { return a.View() == std::string_view(b); }

  private:
    std::uint8_t len = 0;
    char data[MaxLength] = {};
};

inline TShortStr operator+(TShortStr a, std::string_view b)
{
    return a.Append(b);
}
inline TShortStr operator+(TShortStr a, const TShortStr& b)
{
    return a.Append(b.View());
}
inline TShortStr operator+(TShortStr a, const char* b)
{
    return a.Append(std::string_view(b));
}
inline TShortStr operator+(TShortStr a, char c)
{
    return a.Append(c);
}

} // namespace vartoki
