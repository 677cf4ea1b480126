// Builds against the installed library and asks it for its classes.
#include <cstdio>

#include "LibEntry.h"
#include "host/Max.h"

int main() {
    const int classes = LibNumberClasses();
    if (classes <= 0 || !LibClassDesc(0)) return 1;
    std::printf("consumer: %d classes\n", classes);
    return 0;
}
