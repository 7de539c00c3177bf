#ifndef VELQOR_FRAME_OCOMMANDLINE_HH
#define VELQOR_FRAME_OCOMMANDLINE_HH

#include <string>

#include "oAttenuationKind.hh"

// The values main collects from the command line, with their defaults.
struct ConverterOptions {
  std::string outputRoot;
  std::string scatterName;
  std::string promptName;
  std::string randomName;
  std::string normalizationName;
  std::string attenuationName;
  int attenuationKind = ATTENUATION_NONE;
  int verbose = 0;
  int nbThread = 1;
  int seed = -1;
  double calibrationFactor = 1.0;
  std::string scannerName = "mct";
  std::string floatName;
  std::string netTrueName;
  std::string listModeName;
  std::string crystalMapName;
};

// Prints the help page to standard output (console only) and ends the process
// with the given exit status.
[[noreturn]] void showHelp(int exitStatus);

// Reads argv[1..] into options. -h/--help, an option error and a missing
// mandatory input end the process (through showHelp); on return the options
// are complete and verbose is clamped to at most 3.
void ReadCommandLine(int argc, char** argv, ConverterOptions& options);

// Base-10 integer and decimal number as the options read them: leading blanks,
// sign, digits (for decimals a point and an exponent), the rest ignored; text
// that is no number gives 0, and so do hexadecimal, "inf" and "nan" texts.
// The integer saturates at the 32-bit limits.
int ParseIntegerValue(const std::string& text);
double ParseDecimalValue(const std::string& text);

#endif
