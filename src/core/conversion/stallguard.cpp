/*
 * Judges an encoder purely from the times passed in, and names the wait until the next look.
 */
#include "core/conversion/stallguard.h"

#include <algorithm>

using namespace std::chrono;

milliseconds TStallGuard::CatchUpTime() const
{
    return std::min(milliseconds(1000), m_limit / 2);
}

TStallGuard::TDecision TStallGuard::Check(const TFacts &facts) const
{
    if (facts.Ended)
        return { TOutcome::Ended, milliseconds(0) };
    const auto idle = duration_cast<milliseconds>(facts.Now - m_lastPosition);
    if (idle < m_limit)
        return { TOutcome::Working, m_limit - idle };
    // At the default limit of 60 s, unread output defers the verdict once the last read is 1 s
    // old.
    if (facts.UnreadOutput && facts.Now - facts.LastRead >= CatchUpTime())
        return { TOutcome::Working, CatchUpTime() };
    return { TOutcome::Stalled, milliseconds(0) };
}
