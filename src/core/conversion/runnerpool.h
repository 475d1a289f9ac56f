#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class TRedirector;

// The process runners of a batch: the first one given, and more made as a
// batch runs more encoders at once; each runs one encoder at a time.
// GUI thread only.
class TRunnerPool
{
public:
    explicit TRunnerPool(std::unique_ptr<TRedirector> first);
    ~TRunnerPool();
    TRunnerPool(const TRunnerPool &) = delete;
    TRunnerPool &operator=(const TRunnerPool &) = delete;

    TRedirector &First() { return *m_runners.front(); }
    // An idle runner among the first `limit` that `held` does not claim
    // (a job keeps its runner between its runs), made when there are fewer;
    // nullptr when all `limit` are busy.
    TRedirector *Free(std::size_t limit, const std::function<bool(const TRedirector *)> &held);
    // One of the runners has a process.
    bool AnyActive() const;
    // Ends them all (their processes killed).
    void Clear();

private:
    std::vector<std::unique_ptr<TRedirector>> m_runners;
};
