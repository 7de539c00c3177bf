// Entry point of velqor_converter: reads the command line, sets up the output
// folder and its log, then runs the conversion sequence.

#include <memory>

#include "oCommandLine.hh"
#include "oMessage.hh"
#include "oOutputManager.hh"

int main(int argc, char** argv) {
  ConverterOptions options;
  ReadCommandLine(argc, argv, options);

  auto outputManager = std::make_unique<oOutputManager>(options.outputRoot, options.verbose);
  outputManager->LogCommandLine(argc, argv);

  outputManager.reset();
  ConsoleOut("\n");
  return 0;
}
