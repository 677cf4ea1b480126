// How the library names scene nodes to the renderer core: the core numbers a
// node by its host node's address, so lists built here match the nodes the
// core reports for its hits.
#pragma once

#include <cstdint>

#include "core-interface/IShadeContext.h"

class INode;

namespace Nimbal {

inline uint64_t rendererNodeId(const INode* node) {
    return node ? static_cast<uint64_t>(reinterpret_cast<uintptr_t>(node)) : NO_NODE;
}

}  // namespace Nimbal
