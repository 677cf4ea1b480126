// Draws the pictures of docs/maps.md from the maps themselves: the mix
// map's fourteen operations, the normal map's flips and strengths, the
// multi-map at three tint amounts and the three fractals. Each tile is the
// map evaluated at pixel centres, written as it comes out (no gamma).
// Built and run by scripts/map_sheet.sh.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "FractalTex/FractalTex.h"
#include "MixTex/MixTex.h"
#include "MultiMapTex/MultiMapTex.h"
#include "NormalTex/NormalTex.h"
#include "host/Max.h"

using namespace Nimbal;

namespace {

// A map computed from the texture coordinate.
class FunctionMap : public Texmap {
public:
    explicit FunctionMap(std::function<AColor(float, float)> f) : f_(std::move(f)) {}
    // Only map channel 0 is passed to the function.
    AColor EvalColor(ShadeContext& sc) override {
        const Point3 uv = sc.UVW(0);
        return f_(uv.x, uv.y);
    }

private:
    std::function<AColor(float, float)> f_;
};

// A shading point at (u, v) on face `face`.
class SheetContext : public ShadeContext {
public:
    // The coordinate and face that the next evaluation reports.
    Point3 uvw;
    int face = 0;
    Point3 UVW(int) override { return uvw; }
    int FaceNumber() override { return face; }
};

// A grid of equal tiles separated by gap pixels, with a gap also around the border. For example, 7
// columns of 128 with a gap of 6 give 7·128 + 8·6 = 944 pixels across.
struct Sheet {
    int tile, cols, rows, gap;
    std::vector<BMM_Color_64> pixels;
    int width() const { return cols * tile + (cols + 1) * gap; }
    int height() const { return rows * tile + (rows + 1) * gap; }
    // The pixel buffer starts opaque white, so gaps and any unused tiles stay white.
    Sheet(int tile_, int cols_, int rows_, int gap_ = 6)
        : tile(tile_), cols(cols_), rows(rows_), gap(gap_),
          pixels(size_t(width()) * size_t(height()), BMM_Color_64{65535, 65535, 65535, 65535}) {}

    // Clamps to [0, 1] and rounds to 16 bits; 0.5 becomes 32768.
    static WORD to16(float v) { return WORD(std::clamp(v, 0.0f, 1.0f) * 65535.0f + 0.5f); }
    // Tile k, coloured by f(u, v, x, y) at its pixel centres (v up).
    void draw(int k, const std::function<AColor(float, float, int, int)>& f) {
        // Tiles fill row by row. In a sheet 7 columns wide with tile 128 and gap 6, tile 9 is
        // column 2, row 1, starting at x0 = 6 + 2·134 = 274 and y0 = 6 + 134 = 140.
        const int x0 = gap + (k % cols) * (tile + gap), y0 = gap + (k / cols) * (tile + gap);
        for (int y = 0; y < tile; ++y)
            for (int x = 0; x < tile; ++x) {
                // Coordinates are taken at pixel centres, with v flipped so that the top row has v
                // near 1; with tile 128, row 0 gives v = 1 − 0.5/128.
                const float u = (float(x) + 0.5f) / float(tile), v = 1.0f - (float(y) + 0.5f) / float(tile);
                const AColor c = f(u, v, x, y);
                pixels[size_t(y0 + y) * size_t(width()) + size_t(x0 + x)] = {to16(c.r), to16(c.g), to16(c.b), 65535};
            }
    }
    bool save(const std::string& path) {
        BitmapInfo bi;
        bi.SetWidth(width());
        bi.SetHeight(height());
        bi.SetType(BMM_TRUE_64);
        // Returns false without writing anything when no bitmap can be made.
        Bitmap* bm = TheManager->Create(&bi);
        if (!bm) return false;
        // Copies one image row at a time from the flat buffer, which is stored row by row.
        for (int y = 0; y < height(); ++y) bm->PutPixels(0, y, width(), pixels.data() + size_t(y) * size_t(width()));
        std::string error;
        const bool ok = TheManager->Save(bm, FromUtf8(path).c_str(), 0.0f, &error) == BMMRES_SUCCESS;
        // The bitmap is deleted whether or not the save worked, and the message is printed after
        // that.
        bm->DeleteThis();
        if (!ok) std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return ok;
    }
};

AColor evalAt(Texmap& map, float u, float v, int face = 0) {
    // A fresh context is built for each evaluation, so nothing is carried over from one pixel to
    // the next.
    SheetContext sc;
    sc.uvw = Point3(u, v, 0.0f);
    sc.face = face;
    return map.EvalColor(sc);
}

}  // namespace

int main(int argc, char** argv) {
    // Images go to the first argument, or to docs/images by default. Any failed save makes the
    // exit code 1.
    const std::string dir = argc > 1 ? argv[1] : "docs/images";
    bool ok = true;

    {  // The mix map: bottom a horizontal orange ramp, top a vertical blue ramp.
        Sheet sheet(128, 7, 2);
        RefHolder holder(new MixTex());
        // The holder keeps the map alive for the whole block, and the cast only reaches its
        // parameter block.
        auto* mix = static_cast<MixTex*>(holder.Get());
        mix->pblock->SetValue(MixTex::PB_TEXMAP_BOTTOM, 0,
                              new FunctionMap([](float u, float) { return AColor(u, 0.5f * u, 0.0f, 1.0f); }));
        mix->pblock->SetValue(MixTex::PB_TEXMAP_TOP, 0,
                              new FunctionMap([](float, float v) { return AColor(0.0f, 0.5f * v, v, 1.0f); }));
        for (int op = 0; op < MixTex::OPERATION_COUNT; ++op) {
            // Each operation gets its own tile, and Update follows every parameter change before
            // evaluating.
            mix->pblock->SetValue(MixTex::PB_OPERATION, 0, op);
            Interval valid = FOREVER;
            mix->Update(0, valid);
            sheet.draw(op, [&](float u, float v, int, int) { return evalAt(*mix, u, v); });
        }
        ok &= sheet.save(dir + "/map-mix-operations.png");
    }
    {  // The normal map over a dome: plain, flips, swap; strengths 0, 0.5, 1, 2.
        Sheet sheet(128, 4, 2);
        RefHolder holder(new NormalTex());
        auto* normal = static_cast<NormalTex*>(holder.Get());
        normal->pblock->SetValue(NormalTex::PB_NORMAL_MAP, 0, new FunctionMap([](float u, float v) {
            const float x = 2.0f * u - 1.0f, y = 2.0f * v - 1.0f, r2 = x * x + y * y;
            // A dome of radius 0.8 in the tile; outside it the normal is flat (0,0,1). Components
            // are mapped from [-1, 1] to [0, 1], so the centre encodes as (0.5, 0.5, 1).
            const float k = r2 < 0.64f ? 1.0f : 0.0f;
            const float z = std::sqrt(std::max(0.0f, 1.0f - k * r2));
            return AColor((k * x + 1.0f) / 2.0f, (k * y + 1.0f) / 2.0f, (z + 1.0f) / 2.0f, 1.0f);
        }));
        struct Tile {
            ParamID flag;
            float strength;
        } tiles[] = {{0, 1.0f}, {NormalTex::PB_FLIP_RED, 1.0f}, {NormalTex::PB_FLIP_GREEN, 1.0f},
                     {NormalTex::PB_SWAP_RED_GREEN, 1.0f}, {0, 0.0f}, {0, 0.5f}, {0, 1.0f}, {0, 2.0f}};
        for (int k = 0; k < 8; ++k) {
            // For each tile, the flag it names is set to 1 and the other flags to 0.
            for (ParamID id : {NormalTex::PB_FLIP_RED, NormalTex::PB_FLIP_GREEN, NormalTex::PB_SWAP_RED_GREEN})
                normal->pblock->SetValue(id, 0, id == tiles[k].flag ? 1 : 0);
            normal->pblock->SetValue(NormalTex::PB_MULTIPLIER, 0, tiles[k].strength);
            Interval valid = FOREVER;
            normal->Update(0, valid);
            sheet.draw(k, [&](float u, float v, int, int) { return evalAt(*normal, u, v); });
        }
        ok &= sheet.save(dir + "/map-normal.png");
    }
    {  // The multi-map by face: an 8 x 8 grid of faces, six colours, tint 0, 0.5, 1.
        Sheet sheet(192, 3, 1);
        RefHolder holder(new MultiMapTex());
        auto* multi = static_cast<MultiMapTex*>(holder.Get());
        const Color colors[] = {{0.9f, 0.2f, 0.1f}, {0.95f, 0.75f, 0.1f}, {0.2f, 0.7f, 0.2f},
                                {0.1f, 0.5f, 0.9f}, {0.5f, 0.2f, 0.8f}, {0.1f, 0.1f, 0.1f}};
        // The six colours fill slots 0 to 5 of the colour table.
        for (int i = 0; i < 6; ++i) multi->pblock->SetValue(MultiMapTex::PB_COLORS, 0, colors[i], i);
        multi->pblock->SetValue(MultiMapTex::PB_MODE, 0, int(MultiMapTex::MODE_PRIMITIVE));
        const float amounts[] = {0.0f, 0.5f, 1.0f};
        for (int k = 0; k < 3; ++k) {
            multi->pblock->SetValue(MultiMapTex::PB_MIX_AMOUNT, 0, amounts[k]);
            Interval valid = FOREVER;
            multi->Update(0, valid);
            sheet.draw(k, [&](float u, float v, int x, int y) {
                // With a 192-pixel tile split into 24-pixel cells, this gives an 8 × 8 grid of
                // faces 0 to 63. The pixel x = 50, y = 30 is in row 1, column 2, so it is face 10.
                const int face = (y / 24) * 8 + x / 24;
                return evalAt(*multi, u, v, face);
            });
        }
        ok &= sheet.save(dir + "/map-multimap.png");
    }
    {  // The three fractals with their defaults.
        Sheet sheet(256, 3, 1);
        for (int type = 0; type < 3; ++type) {
            // Only the type differs between tiles; the other fractal settings keep their defaults,
            // and no Update is needed because no map object is involved.
            FractalParams p;
            p.type = type;
            sheet.draw(type, [&](float u, float v, int, int) {
                const float g = p.value(u, v);
                return AColor(g, g, g, 1.0f);
            });
        }
        ok &= sheet.save(dir + "/map-fractals.png");
    }
    return ok ? 0 : 1;
}
