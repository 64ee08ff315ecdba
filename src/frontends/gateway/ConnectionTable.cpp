/*
 * Decides which connections get a place and which strangers give theirs up. Admit enters a
 * connection as a stranger, Trust takes it out of the stranger counts and Remove ends it. A cut
 * connection stays in the table until Remove but no longer counts as live, so the counters must
 * change together with an entry's flags.
 */
#include "frontends/gateway/ConnectionTable.h"

#include <algorithm>

namespace vartoki {

TConnectionCaps ConnectionCapsFor(std::uint32_t slots)
{
    TConnectionCaps caps;
    caps.Slots = std::max<std::uint32_t>(slots, 2);
    // With 64 slots this gives 56 strangers and 16 per peer; with 2 it gives 1 and 1. The minimum
    // of 2 above leaves strangers a place.
    caps.Strangers = caps.Slots - std::max<std::uint32_t>(1, caps.Slots / 8);
    caps.PerPeer = std::min(caps.Strangers, std::max<std::uint32_t>(1, caps.Slots / 4));
    caps.Waiting = caps.Slots;
    return caps;
}

std::uint64_t TConnectionTable::Admit(const std::string& peer, int handle, std::vector<int>& cut)
{
    // With no strangers left BusiestPeer is empty, CutOldest finds nobody and the newcomer gets 0.
    if (Live() >= std::size_t(caps.Slots) + caps.Waiting && !CutOldest(BusiestPeer(), cut)) return 0;
    if (StrangersOf(peer) >= caps.PerPeer)
        CutOldest(peer, cut);
    else if (strangers >= caps.Strangers)
        CutOldest(BusiestPeer(), cut);
    const std::uint64_t id = next++;
    entries[id] = TEntry{peer, handle, false, false};
    ++strangers;
    ++strangersByPeer[peer];
    return id;
}

void TConnectionTable::Trust(std::uint64_t id)
{
    auto found = entries.find(id);
    // A cut connection has already left the stranger counts; trusting it would take it off twice.
    if (found == entries.end() || found->second.Trusted || found->second.Cut) return;
    found->second.Trusted = true;
    --strangers;
    if (--strangersByPeer[found->second.Peer] == 0) strangersByPeer.erase(found->second.Peer);
}

bool TConnectionTable::Trusted(std::uint64_t id) const
{
    auto found = entries.find(id);
    return found != entries.end() && found->second.Trusted;
}

void TConnectionTable::Remove(std::uint64_t id)
{
    auto found = entries.find(id);
    if (found == entries.end()) return;
    const TEntry& entry = found->second;
    if (entry.Cut) {
        --cutCount;
    } else if (!entry.Trusted) {
        --strangers;
        if (--strangersByPeer[entry.Peer] == 0) strangersByPeer.erase(entry.Peer);
    }
    entries.erase(found);
}

std::vector<int> TConnectionTable::Handles() const
{
    std::vector<int> handles;
    for (const auto& [id, entry] : entries)
        handles.push_back(entry.Handle);
    return handles;
}

std::size_t TConnectionTable::StrangersOf(const std::string& peer) const
{
    auto found = strangersByPeer.find(peer);
    return found == strangersByPeer.end() ? 0 : found->second;
}

bool TConnectionTable::CutOldest(const std::string& peer, std::vector<int>& cut)
{
    // Ids grow with each Admit and the map is sorted by them, so the first match is the oldest.
    for (auto& [id, entry] : entries) {
        if (entry.Trusted || entry.Cut || (!peer.empty() && entry.Peer != peer)) continue;
        entry.Cut = true;
        ++cutCount;
        --strangers;
        if (--strangersByPeer[entry.Peer] == 0) strangersByPeer.erase(entry.Peer);
        cut.push_back(entry.Handle);
        return true;
    }
    return false;
}

std::string TConnectionTable::BusiestPeer() const
{
    std::string busiest;
    std::size_t most = 0;
    // On a tie the peer that sorts first wins.
    for (const auto& [peer, count] : strangersByPeer)
        if (count > most) {
            most = count;
            busiest = peer;
        }
    return busiest;
}

} // namespace vartoki
