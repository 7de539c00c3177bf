// Entry point of velqor_converter: reads the command line, sets up the output
// folder and its log, then runs the conversion sequence. The first step that
// fails ends the process with exit status 1, leaving the log complete.

#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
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

// Every step reports its own failures; this is only the net under them, so
// that nothing ends the process through an exception. Call from a handler.
void ReportException() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    LogError("***** Not enough memory ! The run is stopped.");
  } catch (const std::exception& error) {
    LogError(std::string("***** Unexpected error: ") + error.what() + " ! The run is stopped.");
  } catch (...) {
    LogError("***** Unexpected error ! The run is stopped.");
  }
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

int Run(int argc, char** argv) {
  ConverterOptions options;
  ReadCommandLine(argc, argv, options);

  auto outputManager = std::make_unique<oOutputManager>(options.outputRoot, options.verbose);
  outputManager->LogCommandLine(argc, argv);

  // The conversion object is deleted inside, before the output manager: the
  // conversion names its files through the manager until its last file.
  try {
    RunConversion(options);
  } catch (...) {
    // Like a failed step: reported while the log is open, and the output
    // manager is not torn down. The conversion object is already gone: the
    // exception destroyed it when it left RunConversion.
    ReportException();
    std::exit(1);
  }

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

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (...) {
    ReportException();
  }
  return 1;
}
