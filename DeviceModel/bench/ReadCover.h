#pragma once
// The minimal command cover of a parameter list, computed from the command selector's read map alone (benchmarks,
// run by hand): command 0 for the identity check plus one read transaction per distinct first read command of the
// listed parameters, and the exact minimum over all read commands of those parameters (computed for up to 24
// candidate commands, else the candidate count). An upload of the list should issue no more than the cover.
#include "DeviceModel/hart/CommandSelector.h"

#include <cstdint>
#include <vector>

namespace benchsupport {

struct ReadCover {
    size_t firstCommand = 0; // distinct first read commands
    size_t exact = 0;        // smallest set of read commands that covers every parameter with a read command
    size_t covered = 0;      // parameters with a read command
    // Transactions of an upload of the list: the identity check and the reads.
    size_t Minimal() const { return 1 + firstCommand; }
    size_t ExactMinimum() const { return 1 + exact; }
};

inline bool ContainsCommand(const std::vector<CCommandIdentifier>& list, const CCommandIdentifier& identifier)
{
    for (const CCommandIdentifier& i : list)
        if (i == identifier) return true;
    return false;
}

inline ReadCover ComputeReadCover(CCommandSelector& selector, const std::vector<int32_t>& ids)
{
    ReadCover cover;
    std::vector<CCommandIdentifier> first, candidates;
    std::vector<int32_t> universe;
    for (int32_t id : ids) {
        if (!selector.HasReadCommand(id)) continue;
        bool seen = false;
        for (int32_t u : universe) seen = seen || u == id;
        if (seen) continue;
        universe.push_back(id);
        const CCommandIdentifier identifier = selector.GetCommandIdentifierForParameter(id, DirectionRead);
        if (!ContainsCommand(first, identifier)) first.push_back(identifier);
        for (const CCommandIdentifier& any : selector.GetCommandIdentifiers(id, DirectionRead))
            if (!ContainsCommand(candidates, any)) candidates.push_back(any);
    }
    cover.firstCommand = first.size();
    cover.covered = universe.size();
    // Which parameters each candidate reads, as a bit mask over the universe.
    std::vector<unsigned long long> reads(candidates.size(), 0);
    for (size_t p = 0; p < universe.size() && p < 64; ++p)
        for (const CCommandIdentifier& any : selector.GetCommandIdentifiers(universe[p], DirectionRead))
            for (size_t c = 0; c < candidates.size(); ++c)
                if (candidates[c] == any) reads[c] |= 1ull << p;
    const unsigned long long all = universe.size() >= 64 ? ~0ull : (1ull << universe.size()) - 1;
    cover.exact = candidates.size();
    if (candidates.size() <= 24) {
        for (unsigned long subset = 0; subset < (1ul << candidates.size()); ++subset) {
            unsigned long long union_ = 0;
            size_t size = 0;
            for (size_t c = 0; c < candidates.size(); ++c)
                if (subset & (1ul << c)) union_ |= reads[c], ++size;
            if (union_ == all && size < cover.exact) cover.exact = size;
        }
    }
    return cover;
}

} // namespace benchsupport
