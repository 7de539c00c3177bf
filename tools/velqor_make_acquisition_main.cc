// velqor_make_acquisition: writes a synthetic e7-style acquisition (headers
// and raw float32 data files) for tests, sample runs and benchmarks.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "oAcquisitionGenerator.hh"

namespace {

// Printed to standard output by --help and to standard error by Fail. The defaults are repeated
// here as plain text, so a changed default in oAcquisitionSpec needs the same change here.
const char* const USAGE =
    "Usage: velqor_make_acquisition --out DIR [options]\n"
    "\n"
    "Writes a synthetic Biograph mCT acquisition in e7 style into DIR: prompts.s.hdr\n"
    "(always), randoms.s.hdr, scatter.s.hdr and norm.n.hdr (unless switched off),\n"
    "umap.v.hdr (umap.h33 with --underscore) when --mumap is given, acf.a.hdr with\n"
    "--acf, each with its raw float32 little-endian data file. Values are seeded\n"
    "(the same on every platform for one seed) unless chosen with --value.\n"
    "\n"
    "Options:\n"
    "  --out DIR                 output folder (created when missing)\n"
    "  --sinograms N             sinograms of the main input (default 621)\n"
    "  --views V                 views (default 168)\n"
    "  --elements E              radial elements (default 400)\n"
    "  --tof T                   TOF bins of prompts and scatter (default 13)\n"
    "  --planes P                planes of the scatter sinogram (default 109)\n"
    "  --span S                  axial compression in the header (default 11)\n"
    "  --max-ring-diff M         maximum ring difference (default 49)\n"
    "  --duration D              image duration in s (default 600)\n"
    "  --start S                 image relative start time in s (default 0)\n"
    "  --isotope NAME            isotope name (default F-18)\n"
    "  --seed S                  seed of the values (default 1)\n"
    "  --no-randoms | --no-scatter | --no-norm   leave that input out\n"
    "  --acf                     write an ACF sinogram\n"
    "  --mumap X Y Z VOXELMM     write a mu-map of X x Y x Z voxels of VOXELMM mm\n"
    "  --orientation TEXT        patient orientation of the mu-map (default HFS)\n"
    "  --underscore              underscore-style scatter, norm and mu-map headers\n"
    "  --calibration C           add a \"calibration_factor C\" line to the norm header\n"
    "  --crlf                    CR LF line ends in every header\n"
    "  --value KIND V            constant value V for KIND: prompts, randoms,\n"
    "                            scatter, norm, mumap or acf\n"
    "  --help                    this text\n";

// The options that set one whole-number field of the acquisition.
struct IntegerOption {
  const char* name;
  // Pointer to the member to set, which lets one branch in main serve the whole table. The int32_t
  // fields fit as well, because int32_t is int on the platforms this builds for.
  int oAcquisitionSpec::*field;
};
// A new whole-number option needs a row here and a line in USAGE, but no branch in main.
const IntegerOption INTEGER_OPTIONS[] = {
    {"--sinograms", &oAcquisitionSpec::nbSinograms},     {"--views", &oAcquisitionSpec::nbViews},
    {"--elements", &oAcquisitionSpec::nbRadialElements}, {"--tof", &oAcquisitionSpec::nbTOFBins},
    {"--planes", &oAcquisitionSpec::nbPlanes},           {"--span", &oAcquisitionSpec::span},
    {"--max-ring-diff", &oAcquisitionSpec::maxRingDiff}, {"--duration", &oAcquisitionSpec::duration},
    {"--start", &oAcquisitionSpec::startTime},
};

// The kinds of --value and the value source each one sets.
struct ValueKind {
  const char* name;
  oValueFunction oAcquisitionSpec::*source;
};
// These names are what --value accepts. They are separate from the labels main prints at the end,
// where "norm" appears as "normalization".
const ValueKind VALUE_KINDS[] = {
    {"prompts", &oAcquisitionSpec::promptsValue}, {"randoms", &oAcquisitionSpec::randomsValue},
    {"scatter", &oAcquisitionSpec::scatterValue}, {"norm", &oAcquisitionSpec::normalizationValue},
    {"mumap", &oAcquisitionSpec::muMapValue},     {"acf", &oAcquisitionSpec::acfValue},
};

// The entry of a table of options or kinds with the given name, or null.
template <typename Entry, std::size_t N>
const Entry* FindByName(const Entry (&table)[N], const std::string& name) {
  // The table comes in by reference so that its length N is deduced. The comparison is between a
  // std::string and a C string, so it compares characters, not pointers.
  for (const Entry& entry : table) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

// Returns 1 so that main can report and leave in one statement. Errors from WriteAll come through
// here too and are followed by the usage text.
int Fail(const std::string& text) {
  std::cerr << "velqor_make_acquisition: " << text << "\n\n" << USAGE;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  oAcquisitionSpec spec;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // True when count more arguments follow the option. With argc 3 and --out at 1, 1 + 1 < 3
    // holds; with argc 2 it does not, no branch matches, and the last else reports the option as
    // incomplete.
    auto needs = [&](int count) { return i + count < argc; };
    // Moves i onto the argument it reads, so the loop goes on with the next option. Call it only
    // after needs has confirmed the argument. Text that does not start with a number gives 0.
    auto integer = [&]() { return static_cast<int>(std::strtol(argv[++i], nullptr, 10)); };
    auto decimal = [&]() { return std::strtod(argv[++i], nullptr); };
    const IntegerOption* integerOption = FindByName(INTEGER_OPTIONS, option);
    if (option == "--help" || option == "-h") {
      std::cout << USAGE;
      return 0;
    } else if (option == "--out" && needs(1)) {
      // The argument is taken whatever it looks like: --out --acf makes "--acf" the folder and
      // does not switch on the ACF.
      folder = argv[++i];
    } else if (integerOption != nullptr && needs(1)) {
      spec.*(integerOption->field) = integer();
    } else if (option == "--isotope" && needs(1)) {
      spec.isotope = argv[++i];
    } else if (option == "--seed" && needs(1)) {
      spec.seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (option == "--no-randoms") {
      spec.withRandoms = false;
    } else if (option == "--no-scatter") {
      spec.withScatter = false;
    } else if (option == "--no-norm") {
      spec.withNormalization = false;
    } else if (option == "--acf") {
      spec.withACF = true;
    } else if (option == "--mumap" && needs(4)) {
      // Each call uses up one argument, so the order of these statements is the order on the
      // command line. With --mumap 4 3 2 1.5 the sizes are 4, 3 and 2, and 1.5 mm is set for all
      // three axes.
      spec.muMapX = integer();
      spec.muMapY = integer();
      spec.muMapZ = integer();
      spec.voxelSizeX = spec.voxelSizeY = spec.voxelSizeZ = decimal();
    } else if (option == "--orientation" && needs(1)) {
      spec.patientOrientation = argv[++i];
    } else if (option == "--underscore") {
      spec.dialect = DIALECT_UNDERSCORE;
    } else if (option == "--calibration" && needs(1)) {
      spec.calibrationFactor = decimal();
    } else if (option == "--crlf") {
      spec.crlfHeaders = true;
    } else if (option == "--value" && needs(2)) {
      // The kind must be read before the number, as decimal() moves on to the argument after it.
      const std::string kind = argv[++i];
      const float value = static_cast<float>(decimal());
      const ValueKind* valueKind = FindByName(VALUE_KINDS, kind);
      if (valueKind == nullptr) return Fail("unknown value kind '" + kind + "'");
      // Captured by copy because the local value ends with this loop pass, while the function is
      // called later, in WriteAll. This sets only the values: acf still needs --acf and mumap
      // still needs --mumap to be written.
      spec.*(valueKind->source) = [value](int64_t) { return value; };
    } else {
      return Fail("unknown or incomplete option '" + option + "'");
    }
  }
  // Checked after the loop, since options may come in any order.
  if (folder.empty()) return Fail("--out DIR is required");
  // The scatter planes are checked even with --no-scatter. The mu-map sizes are left out because 0
  // there means that no mu-map is wanted.
  if (spec.nbTOFBins < 1 || spec.nbSinograms < 1 || spec.nbViews < 1 || spec.nbRadialElements < 1 ||
      spec.nbPlanes < 1) {
    return Fail("every dimension must be at least 1");
  }
  oAcquisitionFiles files;
  std::string error;
  // The generator keeps its own copy of the spec and can be a temporary; the results live on in
  // files and error. On failure no paths are printed.
  if (oAcquisitionGenerator(spec).WriteAll(folder, files, error) != 0) return Fail(error);
  // An empty path marks an input that was not written, so the output lists just the headers that
  // exist.
  auto show = [](const char* name, const std::string& path) {
    if (!path.empty()) std::cout << name << " " << path << "\n";
  };
  show("prompts", files.prompts);
  show("randoms", files.randoms);
  show("scatter", files.scatter);
  show("normalization", files.normalization);
  show("mumap", files.muMap);
  show("acf", files.acf);
  return 0;
}
