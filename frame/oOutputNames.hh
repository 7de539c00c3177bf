#ifndef VELQOR_FRAME_OOUTPUTNAMES_HH
#define VELQOR_FRAME_OOUTPUTNAMES_HH

#include <string>

// The names of every output file of a run, built from the output manager's
// path prefix and output root; no other file puts an output path together.
// The same "/" separates folder and file in both builds.

// The output folder: prefix + root.
std::string OutputFolderName(const std::string& pathPrefix, const std::string& rootName);
// Folder + "/" + root: the stem of every file in the output folder.
std::string OutputBasePath(const std::string& pathPrefix, const std::string& rootName);
// The part file of thread t: base + "_th" + t in decimal.
std::string PartFileName(const std::string& pathPrefix, const std::string& rootName, int thread);
// The data file: base + ".vdf" for the histogram output, base + ".ilm" for
// the Idrovan list-mode output.
std::string DataFileName(const std::string& pathPrefix, const std::string& rootName, bool histogramOutput);
// Its header: base + ".vdh", or base + ".ilm.hdr".
std::string DataHeaderName(const std::string& pathPrefix, const std::string& rootName, bool histogramOutput);
// The log: base + ".log".
std::string LogFileName(const std::string& pathPrefix, const std::string& rootName);
// The crystal efficiency map: base + "_eff.dat".
std::string EfficiencyMapName(const std::string& pathPrefix, const std::string& rootName);

#endif
