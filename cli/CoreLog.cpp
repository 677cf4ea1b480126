/*
 * Points NIMBAL_DEBUG_LOG at a fresh temporary file while `work` runs. Afterwards it restores the
 * variable, reads the file back into lines and deletes it. The lines then go where the old value
 * sent them: to stderr for "1" or "stderr", appended to the named file for any other non-empty
 * value, and nowhere when it was unset.
 */
#include "CoreLog.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace cli {

std::vector<std::string> WithDebugLog(const std::function<void()>& work) {
    const char* before = std::getenv("NIMBAL_DEBUG_LOG");
    const std::string original = before ? before : "";
    char name[] = "/tmp/nimbal-log-XXXXXX";
    // mkstemp rewrites the XXXXXX in `name` in place, so `name` then holds the real path; the
    // descriptor is closed because only the path is handed on.
    const int fd = ::mkstemp(name);
    if (fd < 0) {
        // Nowhere to divert to: the work runs, its log goes where it went.
        work();
        return {};
    }
    ::close(fd);
    ::setenv("NIMBAL_DEBUG_LOG", name, 1);

    // This runs on both the normal and the throwing path, so the variable is restored and the
    // temporary file removed before any exception propagates.
    auto finish = [&] {
        if (original.empty()) ::unsetenv("NIMBAL_DEBUG_LOG");
        else ::setenv("NIMBAL_DEBUG_LOG", original.c_str(), 1);
        std::vector<std::string> lines;
        {
            std::ifstream in(name);
            for (std::string line; std::getline(in, line);) lines.push_back(line);
        }
        std::remove(name);
        if (original == "1" || original == "stderr") {
            for (const std::string& l : lines) std::fprintf(stderr, "%s\n", l.c_str());
        } else if (!original.empty()) {
            if (std::FILE* f = std::fopen(original.c_str(), "a")) {
                for (const std::string& l : lines) std::fprintf(f, "%s\n", l.c_str());
                std::fclose(f);
            }
        }
        return lines;
    };
    try {
        work();
    } catch (...) {
        finish();
        throw;
    }
    return finish();
}

}  // namespace cli
