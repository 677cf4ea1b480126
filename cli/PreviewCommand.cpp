// nimbal preview: a map's viewport image as a 16-bit PNG. The map is made
// through its descriptor and its parameters are set the way a script sets
// them; nested maps are reached with dotted names.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "MapExpression.h"
#include "PluginHost.h"

namespace cli {
namespace {

// Keeps the 16-bit pixels of the last bitmap the map converts: the full
// precision preview, before the 8-bit viewport image.
class KeepingTexHandleMaker : public TexHandleMaker {
public:
    // size is what Size reports as the texture size the map should render at; --size feeds it.
    explicit KeepingTexHandleMaker(int size) : size_(size) {}
    int Size() override { return size_; }
    // Copies the bitmap's pixels row by row, then leaves the conversion to the base class; each
    // call replaces the previous capture, and a null bitmap leaves it as it was.
    BITMAPINFO* BitmapToDIB(Bitmap* bm, int symflags, int extraFlags, int forceW, int forceH) override {
        if (bm) {
            width = bm->Width();
            height = bm->Height();
            // assign resets every pixel, so nothing of an earlier, larger bitmap survives; the
            // count is computed in size_t.
            pixels.assign(size_t(width) * size_t(height), BMM_Color_64{});
            for (int y = 0; y < height; ++y) bm->GetPixels(0, y, width, pixels.data() + size_t(y) * size_t(width));
        }
        return TexHandleMaker::BitmapToDIB(bm, symflags, extraFlags, forceW, forceH);
    }

    // Filled only by BitmapToDIB; pixels stays empty if the map converts no bitmap, which the
    // command reports as no preview.
    int width = 0, height = 0;
    std::vector<BMM_Color_64> pixels;

private:
    int size_;
};

void WritePixels(int width, int height, const std::vector<BMM_Color_64>& pixels, const std::string& out,
                 float fileGamma) {
    BitmapInfo bi;
    bi.SetWidth(width);
    bi.SetHeight(height);
    bi.SetType(BMM_TRUE_64);
    bi.SetFlags(MAP_HAS_ALPHA);
    bi.SetName(FromUtf8(out).c_str());
    // A null bitmap from Create is reported as too large to write.
    Bitmap* bm = TheManager->Create(&bi);
    if (!bm) throw Failure{"the preview is too large to write"};
    for (int y = 0; y < height; ++y) bm->PutPixels(0, y, width, pixels.data() + size_t(y) * size_t(width));
    std::string error;
    const BMMRES res = TheManager->Save(bm, FromUtf8(out).c_str(), fileGamma, &error);
    // The bitmap is deleted before the result is checked, so it is freed when the save fails too.
    bm->DeleteThis();
    // An empty error text from Save falls back to a generic message naming the file.
    if (res != BMMRES_SUCCESS) throw Failure{error.empty() ? "cannot write " + out : error};
}

void WritePreview(KeepingTexHandleMaker& thmaker, const std::string& out) {
    // With gamma correction on, maps work in linear values; the file says so.
    WritePixels(thmaker.width, thmaker.height, thmaker.pixels, out, gammaMgr.IsEnabled() ? 1.0f : 0.0f);
}

// One --marker: position and colour.
struct MarkerArg {
    float position;
    Color color;
};

MarkerArg ParseMarker(const std::string& text) {
    float pos = 0, r = 0, g = 0, b = 0;
    char tail = 0;
    // The trailing %c catches extra text: "0.5=1,0,0" gives 4 conversions, "0.5=1,0,0x" gives 5
    // and is rejected, as is anything giving fewer.
    if (std::sscanf(text.c_str(), "%f=%f,%f,%f%c", &pos, &r, &g, &b, &tail) != 4)
        throw CLI::ValidationError("--marker", "expected POS=R,G,B, got '" + text + "'");
    // %f also reads "nan" and "inf", so finiteness is checked apart from the conversion count.
    for (float v : {pos, r, g, b})
        if (!std::isfinite(v)) throw CLI::ValidationError("--marker", "'" + text + "' holds a value that is no number");
    // Only the position is range-checked; colour components may be any finite value.
    if (pos < 0.0f || pos > 1.0f) throw CLI::ValidationError("--marker", "position must lie in [0, 1]: '" + text + "'");
    return MarkerArg{pos, Color(r, g, b)};
}

// Opens the map's rollouts as the host shows them, finds the gradient
// control they open, clicks the markers in and writes what it paints.
void WriteControl(Texmap* map, const std::string& name, const std::vector<MarkerArg>& markers, const std::string& out) {
    // The deleter calls DeleteThis, so the dialog is released on every exit, the throws below
    // included; a null dialog is skipped.
    std::unique_ptr<IAutoMParamDlg, void (*)(IAutoMParamDlg*)> dlg(map->CreateParamDlg(nullptr, nullptr),
                                                                   [](IAutoMParamDlg* d) {
                                                                       if (d) d->DeleteThis();
                                                                   });
    if (dlg)
        for (int i = 0; i < dlg->NumMaps(); ++i) dlg->GetMap(i)->Send(WM_INITDIALOG);
    HWND w = FindWindow(u"NimbGradiWnd", nullptr);
    if (!w) throw Failure{name + " has no gradient control"};
    const int W = w->clientWidth, H = w->clientHeight;
    for (const MarkerArg& m : markers) {
        // A click on empty space adds a marker there; a click on it picks
        // its colour in the colour dialog.
        const int x = std::clamp(static_cast<int>(std::lround(m.position * static_cast<float>(W))), 0, W - 1);
        SendMessage(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 0));
        SendMessage(w, WM_LBUTTONUP, 0, MAKELPARAM(x, 0));
        // The colour is handed over between the clicks, so it is in place when the second click,
        // on the new marker, opens the colour dialog.
        UiService::Get().ScriptColor(m.color);
        SendMessage(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, H - 1));
        SendMessage(w, WM_LBUTTONUP, 0, MAKELPARAM(x, H - 1));
    }
    std::vector<BMM_Color_64> pixels(size_t(W) * size_t(H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const DWORD c = GetPixel(w, x, y);
            // The low byte is red, then green, then blue; times 257 widens 8 bits to 16, so 255
            // gives 65535 and 128 gives 32896, with alpha fully opaque.
            pixels[size_t(y) * size_t(W) + size_t(x)] = BMM_Color_64{
                WORD((c & 0xFF) * 257), WORD(((c >> 8) & 0xFF) * 257), WORD(((c >> 16) & 0xFF) * 257), 65535};
        }
    // File gamma 0.0 whatever the host's gamma setting, unlike WritePreview.
    WritePixels(W, H, pixels, out, 0.0f);
}

}  // namespace

// Option values live in shared_ptrs because the callback runs after parsing, once this function
// has returned.
void addPreviewCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("preview", "Write a map's viewport preview as a 16-bit PNG");
    auto name = std::make_shared<std::string>();
    auto sets = std::make_shared<std::vector<std::string>>();
    auto size = std::make_shared<int>(256);
    auto out = std::make_shared<std::string>();
    auto noGamma = std::make_shared<bool>(false);
    auto control = std::make_shared<bool>(false);
    auto markers = std::make_shared<std::vector<std::string>>();
    cmd->add_option("CLASSNAME", *name, "Map class, e.g. NimbalMix or Bitmap (see `nimbal classes`)")->required();
    cmd->add_option("--set", *sets,
                    "NAME=VALUE, repeatable, applied in order. NAME may be dotted (texmapTop.color) and indexed "
                    "(colors[2]); a map parameter takes a class name, @FILE.png or none");
    cmd->add_option("--size", *size, "Texture size the viewport asks for")
        ->check(CLI::Range(1, 8192))
        ->capture_default_str();
    cmd->add_option("-o,--output", *out, "PNG file to write")->required();
    cmd->add_flag("--no-gamma", *noGamma, "Turn the host's gamma correction off (files are read as they are)");
    cmd->add_flag("--control", *control,
                  "Write what the map's gradient control paints instead of the preview (NimbalColorMapper)");
    // needs makes --marker without --control a parse error.
    cmd->add_option("--marker", *markers,
                    "POS=R,G,B, repeatable, with --control: a click at POS in [0, 1] adds a marker, a click on it "
                    "colours it")
        ->needs("--control");
    cmd->callback([name, sets, size, out, noGamma, control, markers] {
        PluginHost& host = PluginHost::Get();
        // Gamma is switched off before the map is made and set, so every later step sees it off.
        if (*noGamma) gammaMgr.Enable(FALSE);
        RefHolder root(CreateMap(host, *name));
        auto* map = static_cast<Texmap*>(root.Get());
        ParamSetter setter(host);
        // Sets run in command-line order, each on the result of the last; a Usage error is
        // reported as a --set validation error.
        try {
            for (const std::string& s : *sets) setter.Set(map, s);
        } catch (const Usage& u) {
            throw CLI::ValidationError("--set", u.message);
        }
        if (*control) {
            std::vector<MarkerArg> parsed;
            // Markers are parsed only after all sets, so a bad marker fails once the map exists.
            for (const std::string& m : *markers) parsed.push_back(ParseMarker(m));
            WriteControl(map, *name, parsed, *out);
            return;
        }
        KeepingTexHandleMaker thmaker(*size);
        Interval valid = FOREVER;
        // Asking for the viewport image drives BitmapToDIB on thmaker; the returned DIB is freed
        // at once and only the captured 16-bit pixels are used.
        BITMAPINFO* dib = map->GetVPDisplayDIB(0, thmaker, valid, FALSE, 0, 0);
        FreeDIB(dib);
        // No captured pixels means the map converted no bitmap.
        if (thmaker.pixels.empty()) throw Failure{*name + " gives no preview (it has no map to show)"};
        WritePreview(thmaker, *out);
    });
}

}  // namespace cli
