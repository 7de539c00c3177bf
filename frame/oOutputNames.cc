/*
 * Builds each output name by extending one stem, so a change to OutputFolderName or OutputBasePath
 * moves the data, header, part, log and efficiency files together.
 */
#include "oOutputNames.hh"

std::string OutputFolderName(const std::string& pathPrefix, const std::string& rootName) {
  // No separator is inserted, so a prefix meant as a folder must bring its own "/": "out/" and
  // "run1" give "out/run1", and the stem becomes "out/run1/run1".
  return pathPrefix + rootName;
}

std::string OutputBasePath(const std::string& pathPrefix, const std::string& rootName) {
  return OutputFolderName(pathPrefix, rootName) + "/" + rootName;
}

std::string PartFileName(const std::string& pathPrefix, const std::string& rootName, int thread) {
  // The number is not padded: thread 3 gives "_th3".
  return OutputBasePath(pathPrefix, rootName) + "_th" + std::to_string(thread);
}

std::string DataFileName(const std::string& pathPrefix, const std::string& rootName, bool histogramOutput) {
  return OutputBasePath(pathPrefix, rootName) + (histogramOutput ? ".vdf" : ".ilm");
}

std::string DataHeaderName(const std::string& pathPrefix, const std::string& rootName, bool histogramOutput) {
  return OutputBasePath(pathPrefix, rootName) + (histogramOutput ? ".vdh" : ".ilm.hdr");
}

std::string LogFileName(const std::string& pathPrefix, const std::string& rootName) {
  return OutputBasePath(pathPrefix, rootName) + ".log";
}

std::string EfficiencyMapName(const std::string& pathPrefix, const std::string& rootName) {
  return OutputBasePath(pathPrefix, rootName) + "_eff.dat";
}
