#pragma once

#include <chrono>

// Whether an encoder has stalled: it still runs, and no new position has
// been found in its report for the limit. A broken input can make an encoder
// wait for ever; the batch ends such an encoder, and its file fails.
//
// The time of a position is when the process runner's reader found it in
// the pipe, not when the GUI thread came to it. So a GUI thread that was held
// up never makes a working encoder look stalled: while its report waits
// unread in the pipe and the last read is older than CatchUpTime(), the guard
// waits for the report. An encoder that has ended is never judged: its end
// merely waits to be handled.
//
// A plain value, one per running encoder; the caller owns the clock and the
// timer (Check says when to look again).
class TStallGuard
{
public:
    using TClock = std::chrono::steady_clock;

    // What the runner tells of the encoder when the guard looks.
    struct TFacts
    {
        TClock::time_point Now;
        bool Ended = false;
        bool UnreadOutput = false;
        // When the runner found the bytes of its last read.
        TClock::time_point LastRead;
    };

    enum class TOutcome {
        // It has ended: nothing to judge.
        Ended,
        // Look again after Decision::Wait.
        Working,
        // End it: its file fails.
        Stalled,
    };
    struct TDecision
    {
        TOutcome Outcome = TOutcome::Working;
        std::chrono::milliseconds Wait { 0 };
        friend bool operator==(const TDecision &, const TDecision &) = default;
    };

    explicit TStallGuard(std::chrono::milliseconds limit = std::chrono::milliseconds(60000))
        : m_limit(limit)
    { }

    std::chrono::milliseconds Limit() const { return m_limit; }
    // Half the limit, and no more than a second: a hold-up long enough to
    // make an encoder look stalled is always longer, while the reports of a
    // talking encoder are taken within milliseconds.
    std::chrono::milliseconds CatchUpTime() const;

    // The encoder starts now: its first position is due within the limit.
    void Started(TClock::time_point now) { m_lastPosition = now; }
    // The reader found a new position at `found`.
    void PositionFound(TClock::time_point found) { m_lastPosition = found; }
    TClock::time_point LastPosition() const { return m_lastPosition; }

    TDecision Check(const TFacts &facts) const;

private:
    std::chrono::milliseconds m_limit;
    TClock::time_point m_lastPosition;
};
