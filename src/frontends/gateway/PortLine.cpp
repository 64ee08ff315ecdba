/*
 * Turns port texts into keys that tell whether two ports lead to the same line. PortLine gives a
 * port its main key, PortLineKeys adds the numeric addresses its network host resolves to, and
 * SharedLines joins ports whose key sets overlap and gives each group one key. The keys depend on
 * the file system and on name resolution at the time of the call, so a key can change when a
 * device is plugged in.
 */
#include "frontends/gateway/PortLine.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <netdb.h>
#include <numeric>
#include <sys/socket.h>

#include <vartoki/link/Rfc2217Backend.h>
#include <vartoki/link/SerialPort.h>

namespace vartoki {

std::string PortLine(const std::string& port)
{
    const std::string device = DeviceName(port, 1);
    if (IsSimDevice(device)) return device;
    std::string host, service;
    if (TRfc2217Backend::ParseAddress(device, host, service)) return "rfc2217:" + host + ":" + service;
    char resolved[PATH_MAX];
    if (::realpath(device.c_str(), resolved)) return resolved;
    return device; // not plugged in now: its name
}

std::vector<std::string> PortLineKeys(const std::string& port)
{
    std::vector<std::string> keys{PortLine(port)};
    std::string host, service;
    if (!TRfc2217Backend::ParseAddress(DeviceName(port, 1), host, service)) return keys;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // A failed lookup is no error: the port keeps its PortLine key alone.
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) return keys;
    for (addrinfo* entry = list; entry; entry = entry->ai_next) {
        char address[NI_MAXHOST], number[NI_MAXSERV];
        if (::getnameinfo(entry->ai_addr, entry->ai_addrlen, address, sizeof address, number, sizeof number,
                          NI_NUMERICHOST | NI_NUMERICSERV) != 0)
            continue;
        // Brackets part the address's own colons from the one before the port number: ::1 with
        // 4001 gives rfc2217:[::1]:4001.
        const bool v6 = entry->ai_family == AF_INET6;
        std::string key =
            std::string("rfc2217:") + (v6 ? "[" : "") + address + (v6 ? "]" : "") + ":" + number;
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    ::freeaddrinfo(list);
    return keys;
}

std::vector<std::string> SharedLines(const std::vector<std::string>& ports)
{
    std::vector<std::vector<std::string>> keys;
    for (const std::string& port : ports)
        keys.push_back(PortLineKeys(port));
    std::vector<std::size_t> group(ports.size());
    std::iota(group.begin(), group.end(), std::size_t{0});
    auto root = [&](std::size_t i) {
        // Links point to lower indexes, so the walk ends at an index that is its own parent.
        while (group[i] != i)
            i = group[i];
        return i;
    };
    for (std::size_t i = 0; i < ports.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) {
            const bool meet = std::any_of(keys[i].begin(), keys[i].end(), [&](const std::string& key) {
                return std::find(keys[j].begin(), keys[j].end(), key) != keys[j].end();
            });
            if (!meet) continue;
            const std::size_t a = root(i), b = root(j);
            // If port 2 meets the unrelated ports 0 and 1, group[2] becomes 0, then root(2) is 0
            // and group[1] becomes 0: all three share port 0's key.
            group[std::max(a, b)] = std::min(a, b); // the first port's key names the line
        }
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < ports.size(); ++i)
        lines.push_back(keys[root(i)].front());
    return lines;
}

} // namespace vartoki
