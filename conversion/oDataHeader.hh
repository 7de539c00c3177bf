#ifndef VELQOR_CONVERSION_ODATAHEADER_HH
#define VELQOR_CONVERSION_ODATAHEADER_HH

#include <string>
#include <vector>

// Writes the lines, each ended by the platform's text line end, into a text
// file emptied first. Reports "Failed to create output header file" when it
// cannot be opened and a write failure when the lines cannot all be written
// or the file cannot be closed cleanly; 0 on success.
int WriteTextHeader(const std::string& headerName, const std::vector<std::string>& lines);

// What the data header of a run records.
struct oDataHeaderInfo {
  std::string rootName;
  int nbEvents = 0;
  unsigned startTime = 0;  // s
  unsigned duration = 0;   // s
  int maxLines = 0;
  int span = 0;
  int mashing = 0;
  int maxRingDiff = 0;
  double calibrationFactor = 1.0;
  std::string isotopeName;
  bool hasAttenuation = false;
  bool hasNormalization = false;
  bool hasScatter = false;
  bool hasRandoms = false;
  int nbTOFBins = 1;
  double tofResolution = 0.0;  // ps
  double tofBinSize = 0.0;     // ps
  // Idrovan list-mode header only.
  bool isMct = true;
  int frameNumber = 0;
  int ecfMultiplier = 1;
  unsigned seed = 0;
  bool equalNbLORs = true;
  bool hasFloatSinogram = false;
};

// The lines of the VelqorDataHeader (21 with TOF, 17 without).
std::vector<std::string> VelqorDataHeaderLines(const oDataHeaderInfo& info);
// The lines of the IdrovanListModeHeader this converter writes.
std::vector<std::string> IdrovanListModeHeaderLines(const oDataHeaderInfo& info);

#endif
