/*
 * Builds and frees the conversion object, and prepares the two geometry inputs that the conversion
 * looks up: the addressing tables and the crystal positions. The constructor seeds the random
 * generator and creates the scanner model, which both Init methods then use. InitConversionTable
 * must follow the reading of a main input, because it compares that input's dimensions with those
 * of the tables. InitCrystalMap depends on the scanner alone. Both report a failure by returning 1
 * after logging it.
 */
#include "oSinoModeCreation.hh"

#include "oMessage.hh"
#include "oMiscellaneous.hh"
#include "oScanner.hh"
#include "oTableMct.hh"

oSinoModeCreation::oSinoModeCreation(const std::string& scannerName, int writingModeArg, bool exactSiddon, int seedArg,
                                     int verboseArg, double calibrationFactorArg)
    : writingMode(writingModeArg),
      calibrationFactor(calibrationFactorArg),
      isExactSiddon(exactSiddon),
      verbose(verboseArg) {
  // This line shows at every level but 0, negative levels included.
  if (verbose != 0) LogInfo("oSinoModeCreation::Constructor() -> Construct");
  // The member keeps what the generator's set-up returns, not seedArg itself; the cast wraps a
  // negative return modulo 2^32.
  seed = static_cast<uint32_t>(Misc_InitRandomGenerator(seedArg));
  scanner = std::make_unique<oScanner>(scannerName, verbose);
}

oSinoModeCreation::~oSinoModeCreation() {
  if (verbose > 0) LogInfo("oSinoModeCreation::Destructor() -> Destroy");
  floatSinogramPerTOF.Release();
  netTruesPerTOF.Release();
  netTruesSummedOverTOF.Release();
  promptsPerTOF.Release();
  promptsSummedOverTOF.Release();
  scatterPerTOF.Release();
  randoms.Release();
  normalization.Release();
  ACFSinogram.Release();
  // The temporary takes the storage and frees it at the end of the statement; a clear() could keep
  // the capacity.
  oFloatBlock().swap(muMap);
  // The table was built on a raw pointer to the scanner, so it goes first.
  conversionTable.reset();
  scanner.reset();
}

// After a failure past the creation of the table, conversionTable is no longer null, so callers
// must go by the return value and not by the pointer.
int oSinoModeCreation::InitConversionTable() {
  if (verbose > 0) LogInfo("oSinoModeCreation::InitConversionTable() -> Initialize tables");
  if (!hasInputCounts) {
    LogError("***** oSinoModeCreation::InitConversionTable() -> Cannot initialize conversion table before net trues !");
    return 1;
  }
  if (scanner->scannerModelID != SCANNER_MODEL_MCT) {
    LogError("***** oSinoModeCreation::InitConversionTable() -> Unknown scanner model !");
    return 1;
  }
  // A second call replaces the tables of the first.
  conversionTable = std::make_unique<oTableMct>(scanner.get(), verbose);
  if (conversionTable->ReadSpanTable("") != 0) {
    LogError("***** oSinoModeCreation::InitConversionTable() -> An error occured when reading the span table !");
    return 1;
  }
  if (conversionTable->ComputeRingTables() != 0) {
    LogError(
        "***** oSinoModeCreation::InitConversionTable() -> An error occured when computing the ring conversion "
        "tables !");
    return 1;
  }
  // Every lookup of the table by a bin of the input (its LORs, its scatter
  // plane) must stay inside the table.
  if (nbSinograms > conversionTable->nbSinograms || nbViews > conversionTable->nbViews ||
      nbRadialElements > conversionTable->nbRadialElements) {
    LogError("***** oSinoModeCreation::InitConversionTable() -> Input sinogram dimensions [" +
             std::to_string(nbRadialElements) + ";" + std::to_string(nbViews) + ";" + std::to_string(nbSinograms) +
             "] exceed those of the conversion table [" + std::to_string(conversionTable->nbRadialElements) + ";" +
             std::to_string(conversionTable->nbViews) + ";" + std::to_string(conversionTable->nbSinograms) + "] !");
    return 1;
  }
  return 0;
}

int oSinoModeCreation::InitCrystalMap(const std::string& crystalMapFileName, bool /*unused*/) {
  if (!crystalMapFileName.empty()) {
    if (scanner->ReadCrystalMap(crystalMapFileName) != 0) {
      LogError("***** oSinoModeCreation::InitCrystalMap() -> An error occured when reading the crystal map !");
      return 1;
    }
    return 0;
  }
  if (scanner->ComputeUniformCrystalMap(false) != 0) {
    LogError("***** oSinoModeCreation::InitCrystalMap() -> An error occured while computing the crystal map !");
    return 1;
  }
  return 0;
}
