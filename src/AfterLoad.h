// The post-load callback the classes register while a scene loads: once the
// whole scene is in, it calls its owner's afterLoad() and deletes itself.
// The owner points at it through pendingPostLoad until then, and calls
// forget() when it goes first.
#pragma once

#include "host/Max.h"

namespace Nimbal {

template <class Owner>
class AfterLoadCallback : public PostLoadCallback {
public:
    explicit AfterLoadCallback(Owner* owner) : owner_(owner) {}
    void proc(ILoad*) override {
        if (Owner* owner = owner_) {
            owner->pendingPostLoad = nullptr;
            owner->afterLoad();
        }
        delete this;
    }
    void Abandon() override {
        if (owner_) owner_->pendingPostLoad = nullptr;
        delete this;
    }
    void forget() { owner_ = nullptr; }

private:
    Owner* owner_;
};

// After the owner's block loaded well: one callback per load, however many
// blocks the owner reads.
template <class Callback, class Owner>
IOResult registerAfterLoad(Owner* owner, ILoad* iload, IOResult res) {
    if (res == IO_OK && !owner->pendingPostLoad) {
        owner->pendingPostLoad = new Callback(owner);
        iload->RegisterPostLoadCallback(owner->pendingPostLoad);
    }
    return res;
}

}  // namespace Nimbal
