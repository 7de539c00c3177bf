// Entry point of velqor_converter: reads the command line, sets up the output
// folder and its log, then runs the conversion sequence. The first step that
// fails ends the process with exit status 1, leaving the log complete.

#include <cstdlib>
#include <memory>
#include <string>

#include "oCommandLine.hh"
#include "oMessage.hh"
#include "oOutputManager.hh"
#include "oOutputNames.hh"
#include "oSinoModeCreation.hh"

namespace {

// A failed step has written its own lines; the entry point adds one and stops
// without tearing anything down.
void CheckStep(int result, const char* failureLine) {
  if (result == 0) return;
  LogError(failureLine);
  std::exit(1);
}

void RunConversion(const ConverterOptions& options) {
  const int writingMode = 1;
  const bool exactSiddon = true;
  auto conversion = std::make_unique<oSinoModeCreation>(options.scannerName, writingMode, exactSiddon, options.seed,
                                                        options.verbose, options.calibrationFactor);
  conversion->nbReadingThreads = options.nbThread > 1 ? options.nbThread : 1;
  CheckStep(conversion->InitInputFiles(options.floatName, options.netTrueName, options.promptName,
                                       options.listModeName, options.randomName, options.scatterName,
                                       options.normalizationName, options.attenuationName, options.attenuationKind,
                                       0.0f, false),
            "***** Error while initializing input sinograms !");
  CheckStep(conversion->InitConversionTable(), "***** Error while initializing output sinogram !");
  if (!options.randomName.empty())
    CheckStep(conversion->ComputeTotalRandom(), "***** Error while computing total random counts !");
  if (!options.scatterName.empty())
    CheckStep(conversion->ComputeTotalScatter(), "***** Error while computing total scatter counts !");
  CheckStep(conversion->InitCrystalMap(options.crystalMapName, true), "***** Error while initializing u-map !");
  const bool equalNbLORs = true;
  const bool histogramOutput = true;
  CheckStep(conversion->ProcessListMode(options.outputRoot, equalNbLORs, options.nbThread, histogramOutput),
            "***** Error while processing the list-mode file !");
}

}  // namespace

int main(int argc, char** argv) {
  ConverterOptions options;
  ReadCommandLine(argc, argv, options);

  auto outputManager = std::make_unique<oOutputManager>(options.outputRoot, options.verbose);
  outputManager->LogCommandLine(argc, argv);

  // The conversion object is deleted inside, before the output manager: the
  // conversion names its files through the manager until its last file.
  RunConversion(options);

  // Lines that never reached the log are lost too: such a run is not complete.
  if (outputManager->HasLostLogLines()) {
    ConsoleErr("***** Error while writing the log file '" +
               LogFileName(outputManager->GetPathPrefix(), options.outputRoot) + "' !\n");
    std::exit(1);
  }

  outputManager.reset();
  ConsoleOut("\n");
  return 0;
}
