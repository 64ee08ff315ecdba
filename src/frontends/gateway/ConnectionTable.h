#pragma once
// Who holds the gateway's connections. Every connection starts as a stranger
// and is trusted once one of its requests carries a valid token. Strangers
// never take the slots kept for trusted clients, nor more than a share per
// peer address: past either, the oldest stranger (of that peer, else of the
// peer holding the most) gives its place to the newcomer. Not thread-safe.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vartoki {

struct TConnectionCaps {
    std::uint32_t Slots = 64;     // connections served at once (--max-connections)
    std::uint32_t Strangers = 56; // held at most by connections without a valid token yet
    std::uint32_t PerPeer = 16;   // of those, from one peer address
    std::uint32_t Waiting = 64;   // accepted connections that wait for a free slot
};

// The caps for --max-connections: an eighth of the slots (at least one) kept
// for trusted clients, a quarter (at least one) for one peer's strangers.
TConnectionCaps ConnectionCapsFor(std::uint32_t slots);

class TConnectionTable {
  public:
    explicit TConnectionTable(const TConnectionCaps& caps) : caps(caps) {}

    // A new connection from peer, handle its socket: its id, or 0 when every
    // place is held by trusted connections (the caller turns it away). cut
    // gets the handles of the strangers that give their places up.
    std::uint64_t Admit(const std::string& peer, int handle, std::vector<int>& cut);
    void Trust(std::uint64_t id);
    bool Trusted(std::uint64_t id) const;
    // Ends a connection: its handle may be reused from here on.
    void Remove(std::uint64_t id);
    // Every live connection's handle (to cut them all at a stop).
    std::vector<int> Handles() const;

    std::size_t Live() const { return entries.size() - cutCount; }
    std::size_t Strangers() const { return strangers; }
    std::size_t StrangersOf(const std::string& peer) const;

  private:
    struct TEntry {
        std::string Peer;
        int Handle = -1;
        bool Trusted = false;
        bool Cut = false;
    };
    // Cuts the oldest stranger of peer (any peer when empty); false when there is none.
    bool CutOldest(const std::string& peer, std::vector<int>& cut);
    std::string BusiestPeer() const;

    TConnectionCaps caps;
    std::uint64_t next = 1;
    std::map<std::uint64_t, TEntry> entries; // the oldest first
    std::size_t cutCount = 0;
    std::size_t strangers = 0; // live ones
    std::map<std::string, std::size_t> strangersByPeer;
};

} // namespace vartoki
