#pragma once

#include <cstdint>

namespace OstrelBench {

/// Heap allocations made so far by the calling thread. The benchmark binaries replace the
/// global operator new to count them; the library itself is left as it is.
std::uint64_t allocationsSoFar();

} // namespace OstrelBench
