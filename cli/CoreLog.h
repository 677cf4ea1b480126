// The renderer core's debug log as the tool reads it: the only place the
// library says why a scatter did not fit in memory or why a proxy file was
// refused.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace cli {

// Runs `work` with the core's debug log diverted into memory, then passes
// the lines on where NIMBAL_DEBUG_LOG sends them (nowhere when it is
// unset) and returns them.
std::vector<std::string> WithDebugLog(const std::function<void()>& work);

}  // namespace cli
