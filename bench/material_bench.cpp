// Two costs the materials add to the host, each against a reference in the
// same run:
//  - the host's loop refusal: a reference to the head of a chain of ray-switch
//    materials N deep (the refusal walks the chain) against the same
//    reference to a portal material, which holds nothing;
//  - the main material's requirements cache: Requirements answered from the
//    cache against the host's standard combination computed afresh over the
//    22 sub-maps (20 of them holding a colour map), which the scanline
//    renderer would otherwise pay for every material it asks.
//
// Run: cmake -S . -B build -DNIMBAL_BENCH=ON && cmake --build build --target material_bench &&
//      ./build/bin/material_bench
#include <benchmark/benchmark.h>

#include <vector>

#include "ColorTex/ColorTex.h"
#include "Mtl/Mtl.h"
#include "PortalMtl/PortalMtl.h"
#include "RaySwitchMtl/RaySwitchMtl.h"

namespace {

using namespace Nimbal;

template <class T>
T* make(ClassDesc* cd) {
    return dynamic_cast<T*>(static_cast<ReferenceTarget*>(static_cast<Animatable*>(cd->Create(FALSE))));
}

// The head of a chain of `depth` ray switches, kept alive for the run.
ReferenceTarget* chain(int depth) {
    static std::vector<RefHolder*> kept;
    if (depth == 0) {
        auto* leaf = make<PortalMtl>(portalMtlClassDesc());
        kept.push_back(new RefHolder(leaf));
        return leaf;
    }
    auto* head = make<RaySwitchMtl>(raySwitchMtlClassDesc());
    kept.push_back(new RefHolder(head));
    RaySwitchMtl* cur = head;
    for (int i = 1; i < depth; ++i) {
        auto* next = make<RaySwitchMtl>(raySwitchMtlClassDesc());
        cur->SetSubMtl(0, next);
        cur = next;
    }
    cur->SetSubMtl(0, make<PortalMtl>(portalMtlClassDesc()));
    return head;
}

void BM_ReferenceTo(benchmark::State& state) {
    ReferenceTarget* target = chain(static_cast<int>(state.range(0)));
    RefHolder holder;
    for (auto _ : state) {
        holder.ReplaceReference(0, target);
        holder.ReplaceReference(0, nullptr, FALSE);
    }
    state.SetLabel(state.range(0) == 0 ? "reference: a portal material" : "head of a ray-switch chain");
}
BENCHMARK(BM_ReferenceTo)->Arg(0)->Arg(1)->Arg(8)->Arg(64);

Nimbal::Mtl* mappedMaterial() {
    static RefHolder kept;
    if (!kept.Get()) {
        auto* m = make<Nimbal::Mtl>(mtlClassDesc());
        kept.Reset(m);
        for (int i = 0; i < 20; ++i) m->SetSubTexmap(i, make<ColorTex>(colorTexClassDesc()));
    }
    return static_cast<Nimbal::Mtl*>(kept.Get());
}

void BM_RequirementsCached(benchmark::State& state) {
    Nimbal::Mtl* m = mappedMaterial();
    m->Requirements(-1);
    for (auto _ : state) benchmark::DoNotOptimize(m->Requirements(-1));
}
BENCHMARK(BM_RequirementsCached);

void BM_RequirementsComputed(benchmark::State& state) {
    Nimbal::Mtl* m = mappedMaterial();
    for (auto _ : state) benchmark::DoNotOptimize(m->StdRequirements(-1));
    state.SetLabel("reference: the host's combination, no cache");
}
BENCHMARK(BM_RequirementsComputed);

}  // namespace

BENCHMARK_MAIN();
