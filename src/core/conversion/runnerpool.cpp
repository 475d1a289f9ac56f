/*
 * Hands out process runners from a list, taking the lowest free index first and growing the list
 * by at most one runner a call.
 */
#include "runnerpool.h"

#include "core/process/redirect.h"

#include <algorithm>

TRunnerPool::TRunnerPool(std::unique_ptr<TRedirector> first)
{
    m_runners.push_back(std::move(first));
}

TRunnerPool::~TRunnerPool() = default;

void TRunnerPool::Clear()
{
    m_runners.clear();
}

TRedirector *TRunnerPool::Free(std::size_t limit, const std::function<bool(const TRedirector *)> &held)
{
    // The list never shrinks when `limit` drops, so runners past it are passed over here and may
    // still be active.
    for (std::size_t i = 0; i < m_runners.size() && i < limit; ++i) {
        if (!m_runners[i]->IsProcessActive() && !held(m_runners[i].get()))
            return m_runners[i].get();
    }
    if (m_runners.size() >= limit)
        return nullptr;
    m_runners.push_back(std::make_unique<TRedirector>());
    return m_runners.back().get();
}

bool TRunnerPool::AnyActive() const
{
    return std::any_of(
        m_runners.begin(), m_runners.end(), [](const auto &runner) { return runner->IsProcessActive(); });
}
