/*
 * Turns the argument list into a filled ConverterOptions or ends the process. ReadCommandLine
 * walks the arguments, asks TakesValue whether the next one belongs to the current option, and
 * lets ApplyValueOption store it, numbers going through the two Parse functions. Errors pass
 * through OptionError to showHelp, which exits, so the code after such a call can rely on the
 * check having held.
 */
#include "oCommandLine.hh"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "oBuildDate.hh"
#include "oMessage.hh"
#include "oNumberParse.hh"

namespace {

// Each array element is one printed line. Long lines are split into adjacent literals that the
// compiler joins, so a comma added or dropped between literals changes the line breaks of the
// page.
const char* const kHelpPage[] = {
    "",
    "Usage:  velqor_converter  -o output_root  -n sino_nm.h33",
    "                          -p sino_pt.s.hdr  -r sino_de.h33",
    "                         [-s sino_sc.h33]",
    "                         [-a mumap.h33] OR [-A sino_at.h33]",
    "                         [-S seed] [-v verbose]",
    "                         [-T nbThread]",
    "",
    "   [Mandatory options]:",
    "   -o  value: give the root output file name",
    "   -n  value: give the normalisation sinogram header file name",
    "   -p  value: give the prompts sinogram header file name directly provided by the scanner, in which the field "
    "name of the data file is modified to point on the e7 tools binary prompts sinogram. (alternative to -t)",
    "   -r  value: give the randoms sinogram header file name (useful when -p is used)",
    "",
    "   [Options]:",
    "   -s  value: give the scatter sinogram header file name",
    "   -a  value: give the file name of the mu-map interfile header (have to provide a crystal map -c) (alternative "
    "to -A)",
    "   -A  value: give the attenuation sinogram data file (supposed to have same dimensions as other sinograms) "
    "(alternative to -a)",
    "   -T  value: give the number of threads for computation (default: 1)",
    "   -S  value: random generator seed (negative seeds will take time and pid) (used to shuffle the histogram bins "
    "order)",
    "   -c  value: scanner quantification factor (can be found in the header of the normalisation file norm.n.hdr; "
    "don't take the one in the header of the reconstructed image!) (default: 1)",
    "   -v  value: give the verbose level",
    "   -h       : print this help page and quit",
    "",
    "  This program is used to create generic Velqor data-files from Siemens Biograph mCT sinograms resulting from "
    "the use of the e7 tools.",
    "",
    "  Compiled with OpenMP",
    "",
};

// The message goes to the error output before the page goes to the standard one, and the exit
// status is 1.
[[noreturn]] void OptionError(const std::string& line) {
  ConsoleErr(line + "\n");
  showHelp(1);
}

// Applies the option at argv[i] (which takes a value at argv[i + 1]); returns
// false when the argument is no option with a value.
bool ApplyValueOption(const std::string& option, const std::string& value, ConverterOptions& options) {
  if (option == "-o") options.outputRoot = value;
  else if (option == "-s") options.scatterName = value;
  else if (option == "-p") options.promptName = value;
  else if (option == "-r") options.randomName = value;
  else if (option == "-n") options.normalizationName = value;
  else if (option == "-a") {
    // Both attenuation options write the same name, so the kind must change with it and the last
    // one given wins: "-a m.h33 -A s.h33" leaves s.h33 with ATTENUATION_ACF_SINOGRAM.
    options.attenuationName = value;
    options.attenuationKind = ATTENUATION_MU_MAP;
  } else if (option == "-A") {
    options.attenuationName = value;
    options.attenuationKind = ATTENUATION_ACF_SINOGRAM;
  } else if (option == "-v") options.verbose = ParseIntegerValue(value);
  else if (option == "-T") options.nbThread = ParseIntegerValue(value);
  else if (option == "-S") options.seed = ParseIntegerValue(value);
  else if (option == "-c") options.calibrationFactor = ParseDecimalValue(value);
  else return false;
  return true;
}

// This list must match the chain in ApplyValueOption. An option found only here would swallow its
// value without effect, since the caller ignores the returned false; one found only there would be
// reported as unknown.
bool TakesValue(const std::string& option) {
  static const char* const kValueOptions[] = {"-o", "-s", "-p", "-r", "-n", "-a", "-A", "-v", "-T", "-S", "-c"};
  for (const char* candidate : kValueOptions)
    if (option == candidate) return true;
  return false;
}

}  // namespace

// std::exit does not unwind the stack, so destructors of the callers' local objects do not run.
void showHelp(int exitStatus) {
  std::string page;
  for (const char* line : kHelpPage) page += std::string(line) + "\n";
  page += std::string("  Build date: ") + Velqor_BuildDate() + "\n";
  page += "\n";
  ConsoleOut(page);
  std::exit(exitStatus);
}

int ParseIntegerValue(const std::string& text) {
  // A value beyond the 32-bit range saturates rather than wrapping.
  const int64_t value = ParseHeaderInt64(text);
  // For example, "3000000000" gives 2147483647, where a plain cast would typically give
  // -1294967296.
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// The headers' decimal conversion, not strtod: "0x10", "inf" and "nan" are no
// numbers here, so a factor is never hexadecimal, infinite or NaN.
double ParseDecimalValue(const std::string& text) { return ParseHeaderDouble(text); }

void ReadCommandLine(int argc, char** argv, ConverterOptions& options) {
  // A call without arguments counts as a request for help, hence status 0.
  if (argc <= 1) showHelp(0);
  ConsoleOut("\n");
  // Starts from the defaults, so nothing the caller stored earlier survives.
  options = ConverterOptions();
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (TakesValue(argument)) {
      if (i + 1 >= argc) OptionError("***** Not enaugh arguments after option " + argument + " !");
      // The value is taken as it stands, even with a leading dash. This lets "-S -5" pass a
      // negative seed, but "-o -n" makes "-n" the output root.
      ApplyValueOption(argument, argv[i + 1], options);
      ++i;
      continue;
    }
    if (argument == "-h" || argument == "--help") showHelp(0);
    OptionError("***** Unknown option " + argument + " !");
  }
  // Checked after the loop, so options may come in any order. An empty value counts as missing,
  // and the first gap found ends the run.
  if (options.outputRoot.empty()) OptionError("***** Please provide a root output file name !");
  if (options.promptName.empty()) OptionError("***** Please provide an input prompts sinogram !");
  if (options.normalizationName.empty()) OptionError("***** Please provide a normalization sinogram !");
  // Only the upper side is limited: 7 becomes 3, while a negative level is kept.
  if (options.verbose > 3) options.verbose = 3;
}
