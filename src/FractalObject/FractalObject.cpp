/*
 * Registers the fractal volume object with the host: a class descriptor that creates FractalObject
 * instances, a string table that turns resource ids into display and script names, the dialog
 * template of the one rollout, and the parameter block description. The block is built with
 * P_AUTO_CONSTRUCT and P_AUTO_UI, so the host makes the block and its rollout from this
 * description alone. Each parameter entry ties an id from FractalObjectParam in the header to a
 * type, default, range and control, and the object code reads values only by those ids. The two
 * accessors at the end return the same descriptor instance.
 */
#include "FractalObject/FractalObject.h"

#include <limits>

#include "Resources.h"

namespace Nimbal {

namespace {
// Used as both ends of the Mandelbox ranges, so boxS, boxR and boxF accept any float the spinner
// can hold.
constexpr double INF = std::numeric_limits<double>::infinity();

// Resource string ids; only the first of each group is given, and the rest count up by one in
// declaration order.
enum : int {
    // These two name the block and its rollout title; the BlockDesc and RolloutDesc below refer to
    // them.
    IDS_FRACTALOBJECT_PB = 4000,
    IDS_FRACTALOBJECT_ROLLOUT_0 = 4001,
    // Parameter local names start here: power is 4010 and the rest follow in order, so IDS_TEXMAP
    // comes out as 4023.
    IDS_MANDELBULB_FORMULA_POWER = 4010,
    IDS_RAYMARCHING_STEPS,
    IDS_ITERATION_STEPS,
    IDS_PRECISION_STEPS,
    IDS_CDG_EPSILON,
    IDS_VALUE_ADAPTIVITY,
    IDS_PREVIZ_TYPE,
    IDS_POINT_CLOUD_PREVIZ_POINTS,
    IDS_FULLVIZ_RESOLUTION_MULT,
    IDS_FRACTAL_TYPE,
    IDS_MANDELBOX_S,
    IDS_MANDELBOX_R,
    IDS_MANDELBOX_F,
    // 4023, which leaves 4024 to 4029 free before the radio labels, so up to six more names fit
    // without moving them.
    IDS_TEXMAP,
    // Radio button labels, 4030 to 4035; the parameter table pairs each with the value its button
    // writes.
    IDS_SPHERE_ONLY = 4030,
    IDS_FULL_DOT_PRODUCT,
    IDS_POINT_CLOUD,
    IDS_MANDELBULB,
    IDS_MANDELBOX,
    // The label of the third fractal type, separate from IDS_TEXMAP, which is the local name of
    // the map parameter.
    IDS_TEXMAP_TYPE,
};

// Control ids of the rollout's dialog template.
enum : int {
    // Control ids of the rollout, counting up from 1001; each spinner's edit control is followed
    // directly by its spin control, the pair the parameter table's ui entries name.
    IDC_POWER = 1001,
    IDC_POWER_SPIN,
    IDC_RAYMARCHING_STEPS,
    IDC_RAYMARCHING_STEPS_SPIN,
    IDC_ITERATION_STEPS,
    IDC_ITERATION_STEPS_SPIN,
    IDC_PRECISION_STEPS,
    IDC_PRECISION_STEPS_SPIN,
    IDC_EPSILON,
    IDC_EPSILON_SPIN,
    IDC_ADAPTIVITY,
    IDC_ADAPTIVITY_SPIN,
    // The three preview radio buttons; the previzType entry pairs them by position with the values
    // 0, 1 and 2.
    IDC_PREVIZ_SPHERE,
    IDC_PREVIZ_FULL,
    IDC_PREVIZ_POINT_CLOUD,
    // Edit and spin controls of the point cloud's ray count, given in thousands.
    IDC_POINT_COUNT,
    IDC_POINT_COUNT_SPIN,
    // Edit and spin controls of the full preview's resolution, read by blockSize as a block size.
    IDC_RESOLUTION,
    IDC_RESOLUTION_SPIN,
    // The three fractal type radio buttons, written as 0, 1 and 2 into fractalType.
    IDC_TYPE_MANDELBULB,
    IDC_TYPE_MANDELBOX,
    IDC_TYPE_TEXMAP,
    // Mandelbox S, R and F, each an edit control followed by its spin control.
    IDC_BOX_S,
    IDC_BOX_S_SPIN,
    IDC_BOX_R,
    IDC_BOX_R_SPIN,
    IDC_BOX_F,
    IDC_BOX_F_SPIN,
    // A single map button with no spin partner; it sets the "texmap" parameter.
    IDC_TEXMAP,
};

// clang-format off
const StringTable strings{
    {IDS_FRACTALOBJECT_PB, "Fractal paramblock"},
    {IDS_FRACTALOBJECT_ROLLOUT_0, "Nimbal Volume Fractal"},
    {IDS_MANDELBULB_FORMULA_POWER, "mandelbulbFormulaPower"},
    {IDS_RAYMARCHING_STEPS, "raymarchingSteps"},
    {IDS_ITERATION_STEPS, "iterationSteps"},
    {IDS_PRECISION_STEPS, "precisionSteps"},
    {IDS_CDG_EPSILON, "cdgEpsilon"},
    {IDS_VALUE_ADAPTIVITY, "valueAdaptivity"},
    {IDS_PREVIZ_TYPE, "previzType"},
    {IDS_POINT_CLOUD_PREVIZ_POINTS, "pointCloudPrevizPoints"},
    {IDS_FULLVIZ_RESOLUTION_MULT, "fullvizResolutionMult"},
    {IDS_FRACTAL_TYPE, "fractalType"},
    {IDS_MANDELBOX_S, "mandelboxS"},
    {IDS_MANDELBOX_R, "mandelboxR"},
    {IDS_MANDELBOX_F, "mandelboxF"},
    {IDS_TEXMAP, "texmap"},
    {IDS_SPHERE_ONLY, "Sphere only"},
    {IDS_FULL_DOT_PRODUCT, "Full (dot product shading)"},
    {IDS_POINT_CLOUD, "Point cloud"},
    {IDS_MANDELBULB, "Mandelbulb"},
    {IDS_MANDELBOX, "Mandelbox"},
    {IDS_TEXMAP_TYPE, "Texmap"},
};
// clang-format on

// clang-format off
const DialogTable dialogs{
    {1703, "Nimbal Volume Fractal",
     {{IDC_POWER, "spinner", "Mandelbulb power:"},
      {IDC_RAYMARCHING_STEPS, "spinner", "Raymarching steps:"},
      {IDC_ITERATION_STEPS, "spinner", "Iterations:"},
      {IDC_PRECISION_STEPS, "spinner", "Precision steps:"},
      {IDC_EPSILON, "spinner", "Epsilon:"},
      {IDC_ADAPTIVITY, "spinner", "Value adaptivity:"},
      {IDC_PREVIZ_SPHERE, "radio", "Sphere only"},
      {IDC_PREVIZ_FULL, "radio", "Full (dot product shading)"},
      {IDC_PREVIZ_POINT_CLOUD, "radio", "Point cloud"},
      {IDC_POINT_COUNT, "spinner", "Point cloud rays (thousands):"},
      {IDC_RESOLUTION, "spinner", "Full preview resolution:"},
      {IDC_TYPE_MANDELBULB, "radio", "Mandelbulb"},
      {IDC_TYPE_MANDELBOX, "radio", "Mandelbox"},
      {IDC_TYPE_TEXMAP, "radio", "Texmap"},
      {IDC_BOX_S, "spinner", "Mandelbox S:"},
      {IDC_BOX_R, "spinner", "Mandelbox R:"},
      {IDC_BOX_F, "spinner", "Mandelbox F:"},
      {IDC_TEXMAP, "map", "Density map:"}}},
};
// clang-format on

class FractalObjectCd : public ClassDescCommon {
public:
    // Category "Nimbal", class name "NFractal", the geometry superclass and the Class_ID pair by
    // which the host tells this class apart from others.
    FractalObjectCd() : ClassDescCommon("Nimbal", "NFractal", GEOMOBJECT_CLASS_ID, Class_ID(0xA81B220E, 0x7964D0A3)) {}
    // Nothrow new, so a failed allocation hands the host a null pointer instead of throwing; the
    // loading flag is ignored.
    void* Create(BOOL) override { return new (std::nothrow) FractalObject(); }
};

// The one descriptor instance; the block description below takes its address, and both accessors
// return it.
FractalObjectCd fractalObjectCd;

// The declared ranges of "previzType" and "fractalType" are narrower than the
// values their radio buttons write (0, 1 and 2); scenes hold those values.
// clang-format off
ParamBlockDesc2 fractalObjectPbDesc(
    BlockDesc{0, "NimbalFractalPb", IDS_FRACTALOBJECT_PB, &fractalObjectCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0,
             {
             RolloutDesc{0, 1703, IDS_FRACTALOBJECT_ROLLOUT_0, 0, nullptr}
             }},
    {
        {.id = 120, .name = "mandelbulbFormulaPower", .type = TYPE_INT, .flags = P_ANIMATABLE, .def = 8,
         .range = ParamRange{1, 999}, .ui = {TYPE_SPINNER, {IDC_POWER, IDC_POWER_SPIN}, 1.0f},
         .localName = IDS_MANDELBULB_FORMULA_POWER},
        {.id = 121, .name = "raymarchingSteps", .type = TYPE_INT, .flags = P_ANIMATABLE, .def = 400,
         .range = ParamRange{10, 10000}, .ui = {TYPE_SPINNER, {IDC_RAYMARCHING_STEPS, IDC_RAYMARCHING_STEPS_SPIN}, 1.0f},
         .localName = IDS_RAYMARCHING_STEPS},
        {.id = 122, .name = "iterationSteps", .type = TYPE_INT, .flags = P_ANIMATABLE, .def = 10,
         .range = ParamRange{1, 200}, .ui = {TYPE_SPINNER, {IDC_ITERATION_STEPS, IDC_ITERATION_STEPS_SPIN}, 1.0f},
         .localName = IDS_ITERATION_STEPS},
        {.id = 123, .name = "precisionSteps", .type = TYPE_INT, .flags = P_ANIMATABLE, .def = 1,
         .range = ParamRange{1, 10}, .ui = {TYPE_SPINNER, {IDC_PRECISION_STEPS, IDC_PRECISION_STEPS_SPIN}, 1.0f},
         .localName = IDS_PRECISION_STEPS},
        {.id = 124, .name = "cdgEpsilon", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 0.25f,
         .range = ParamRange{0.001, 10}, .ui = {TYPE_SPINNER, {IDC_EPSILON, IDC_EPSILON_SPIN}, 0.01f},
         .localName = IDS_CDG_EPSILON},
        {.id = 125, .name = "valueAdaptivity", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 10.0f,
         .range = ParamRange{1, 100}, .ui = {TYPE_SPINNER, {IDC_ADAPTIVITY, IDC_ADAPTIVITY_SPIN}, 0.1f},
         .localName = IDS_VALUE_ADAPTIVITY},
        {.id = 126, .name = "previzType", .type = TYPE_INT, .flags = P_ANIMATABLE, .def = 0, .range = ParamRange{1, 1},
         .ui = {TYPE_RADIO, {IDC_PREVIZ_SPHERE, IDC_PREVIZ_FULL, IDC_PREVIZ_POINT_CLOUD}, 0.0f,
                {{IDS_SPHERE_ONLY, 0}, {IDS_FULL_DOT_PRODUCT, 1}, {IDS_POINT_CLOUD, 2}}},
         .localName = IDS_PREVIZ_TYPE},
        // Thousands of rays.
        {.id = 127, .name = "pointPrevizCount", .type = TYPE_INT, .flags = P_ANIMATABLE, .def = 1,
         .range = ParamRange{1, 1000}, .ui = {TYPE_SPINNER, {IDC_POINT_COUNT, IDC_POINT_COUNT_SPIN}, 1.0f},
         .localName = IDS_POINT_CLOUD_PREVIZ_POINTS},
        // The full preview's block size is 1 - value pixels.
        {.id = 128, .name = "previzResolution", .type = TYPE_INT, .flags = P_ANIMATABLE, .def = -4,
         .range = ParamRange{-10, 0}, .ui = {TYPE_SPINNER, {IDC_RESOLUTION, IDC_RESOLUTION_SPIN}, 1.0f},
         .localName = IDS_FULLVIZ_RESOLUTION_MULT},
        {.id = 129, .name = "fractalType", .type = TYPE_INT, .flags = P_ANIMATABLE, .def = 0, .range = ParamRange{0, 1},
         .ui = {TYPE_RADIO, {IDC_TYPE_MANDELBULB, IDC_TYPE_MANDELBOX, IDC_TYPE_TEXMAP}, 0.0f,
                {{IDS_MANDELBULB, 0}, {IDS_MANDELBOX, 1}, {IDS_TEXMAP_TYPE, 2}}},
         .localName = IDS_FRACTAL_TYPE},
        {.id = 130, .name = "boxS", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 2.0f, .range = ParamRange{-INF, INF},
         .ui = {TYPE_SPINNER, {IDC_BOX_S, IDC_BOX_S_SPIN}, 0.01f}, .localName = IDS_MANDELBOX_S},
        {.id = 131, .name = "boxR", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 0.5f, .range = ParamRange{-INF, INF},
         .ui = {TYPE_SPINNER, {IDC_BOX_R, IDC_BOX_R_SPIN}, 0.01f}, .localName = IDS_MANDELBOX_R},
        {.id = 132, .name = "boxF", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 1.0f, .range = ParamRange{-INF, INF},
         .ui = {TYPE_SPINNER, {IDC_BOX_F, IDC_BOX_F_SPIN}, 0.01f}, .localName = IDS_MANDELBOX_F},
        {.id = 133, .name = "texmap", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_TEXMAP}},
         .localName = IDS_TEXMAP},
    });
// clang-format on
}  // namespace

// The template's traits and the registry get the same descriptor object, so both see one class.
ClassDesc2* FractalObjectTraits::classDesc() { return &fractalObjectCd; }
ClassDescCommon* fractalObjectClassDesc() { return &fractalObjectCd; }

}  // namespace Nimbal
