/*
 * Presses the sun's "Add NimbalSky environment" button as a user would: it opens the sun's
 * rollouts, searches the first parameter map's window tree for the label depth-first, sends a
 * click and closes the rollouts again on every path. A button disabled after the click counts as
 * success, and then the environment map is returned.
 */
#include "SunSky.h"

#include "PluginHost.h"

namespace cli {

namespace {

// A button of an object's rollouts, found by its label as a user finds it.
HWND FindButton(HWND window, const MSTR& label) {
    if (!window) return nullptr;
    if (window->text == label) return window;
    for (auto& child : window->children)
        if (HWND found = FindButton(child.get(), label)) return found;
    return nullptr;
}

}  // namespace

Texmap* PressAddSky(ReferenceTarget* sun, ClassDesc* cd) {
    Interface* ip = GetCOREInterface();
    auto* cd2 = dynamic_cast<ClassDesc2*>(cd);
    if (!cd2 || !sun->GetParamBlock(0)) throw Failure{"the sun has no rollouts"};
    sun->BeginEditParams(ip, 0, nullptr);
    IParamMap2* main = cd2->GetParamMap(sun->GetParamBlock(0)->GetDesc(), 0);
    HWND button = main ? FindButton(main->GetHWnd(), u"Add NimbalSky environment") : nullptr;
    if (!button) {
        sun->EndEditParams(ip, 0, nullptr);
        throw Failure{"the sun's rollout has no \"Add NimbalSky environment\" button"};
    }
    main->Send(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(button->id), BN_CLICKED));
    // Checked before EndEditParams closes the rollouts.
    const bool added = !IsWindowEnabled(button);
    sun->EndEditParams(ip, 0, nullptr);
    return added ? ip->GetEnvironmentMap() : nullptr;
}

}  // namespace cli
