#ifndef VELQOR_TESTS_ROBUSTNESS_OACQUISITIONFIXTURE_HH
#define VELQOR_TESTS_ROBUSTNESS_OACQUISITIONFIXTURE_HH

// A tiny synthetic mCT acquisition written into a scratch folder, for the
// tests that run the converter on good and on deliberately broken inputs.
// Header-only: the test sources of this folder include it.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "oRunProgram.hh"

struct AcquisitionShape {
  int nbRadialElements = 4;
  int nbViews = 3;
  int nbSinograms = 2;
};

// The mCT's fixed counts that size the prompts and scatter data.
const int kFixtureTOFBins = 13;
const int kFixturePlanes = 109;

inline void WriteFloatFile(const std::filesystem::path& file, const std::vector<float>& values) {
  std::FILE* handle = std::fopen(file.string().c_str(), "wb");
  if (handle == nullptr) return;
  if (!values.empty()) std::fwrite(values.data(), sizeof(float), values.size(), handle);
  std::fclose(handle);
}

inline void WriteTextFile(const std::filesystem::path& file, const std::string& text) {
  WriteWholeFile(file, text);
}

// Writes prompts.s(.hdr), norm.n(.hdr), randoms.s(.hdr), scatter.s(.hdr),
// mumap.v(.hdr) and acf.a(.hdr) into folder; every value of a data file is
// `value` unless a test rewrites the file. The option lists below name them.
class AcquisitionFixture {
 public:
  AcquisitionFixture(const std::filesystem::path& folder, AcquisitionShape shape = AcquisitionShape())
      : m_folder(folder), m_shape(shape) {
    WritePromptsHeader(PromptsHeaderLines());
    WriteFloatFile(m_folder / "prompts.s", std::vector<float>(PromptsCount(), 2.0f));
    WriteTextFile(m_folder / "norm.n.hdr", "!INTERFILE:=\nname of data file:=norm.n\n");
    WriteFloatFile(m_folder / "norm.n", std::vector<float>(SinogramCount(), 1.0f));
    WriteTextFile(m_folder / "randoms.s.hdr", "!INTERFILE:=\nname of data file:=randoms.s\n");
    WriteFloatFile(m_folder / "randoms.s", std::vector<float>(SinogramCount(), 0.5f));
    WriteTextFile(m_folder / "scatter.s.hdr", "!INTERFILE:=\nname of data file:=scatter.s\n");
    WriteFloatFile(m_folder / "scatter.s", std::vector<float>(ScatterCount(), 0.1f));
    WriteMuMapHeader(MuMapHeaderLines());
    WriteFloatFile(m_folder / "mumap.v", std::vector<float>(MuMapCount(), 0.0096f));
    WriteTextFile(m_folder / "acf.a.hdr", MuMapHeaderText(MuMapHeaderLines(), "acf.a"));
    WriteFloatFile(m_folder / "acf.a", std::vector<float>(SinogramCount(), 1.2f));
  }

  const AcquisitionShape& shape() const { return m_shape; }
  int SinogramCount() const { return m_shape.nbSinograms * m_shape.nbViews * m_shape.nbRadialElements; }
  int PromptsCount() const { return kFixtureTOFBins * SinogramCount(); }
  int ScatterCount() const { return kFixtureTOFBins * kFixturePlanes * m_shape.nbViews * m_shape.nbRadialElements; }
  static int MuMapCount() { return 8 * 8 * 4; }

  // The prompts header, one entry a line, without line ends.
  std::vector<std::string> PromptsHeaderLines() const {
    return {"!INTERFILE:=",
            "isotope name:=F-18",
            "name of data file:=prompts.s",
            "matrix size[1]:=" + std::to_string(m_shape.nbRadialElements),
            "matrix size[2]:=" + std::to_string(m_shape.nbViews),
            "matrix size[3]:=" + std::to_string(m_shape.nbSinograms),
            "axial compression:=11",
            "maximum ring difference:=49",
            "total prompts:=" + std::to_string(PromptsCount() * 2),
            "%total randoms:=" + std::to_string(SinogramCount()),
            "image duration (sec):=10",
            "image relative start time (sec):=0"};
  }
  void WritePromptsHeader(const std::vector<std::string>& lines) const {
    WriteTextFile(m_folder / "prompts.s.hdr", Joined(lines));
  }

  static std::vector<std::string> MuMapHeaderLines() {
    return {"!INTERFILE:=",
            "matrix size[1]:=8",
            "matrix size[2]:=8",
            "matrix size[3]:=4",
            "scaling factor (mm/pixel) [1]:=100",
            "scaling factor (mm/pixel) [2]:=100",
            "scaling factor (mm/pixel) [3]:=60",
            "patient orientation:=HFS"};
  }
  void WriteMuMapHeader(const std::vector<std::string>& lines) const {
    WriteTextFile(m_folder / "mumap.v.hdr", MuMapHeaderText(lines, "mumap.v"));
  }

  // Options of a run with prompts and normalization; the extras follow.
  std::vector<std::string> Options(const std::string& root, const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> options = {"-o", root, "-p", "prompts.s.hdr", "-n", "norm.n.hdr", "-S", "3"};
    options.insert(options.end(), extra.begin(), extra.end());
    return options;
  }
  // Every input: randoms, scatter and the mu-map too.
  std::vector<std::string> FullOptions(const std::string& root, const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> options =
        Options(root, {"-r", "randoms.s.hdr", "-s", "scatter.s.hdr", "-a", "mumap.v.hdr"});
    options.insert(options.end(), extra.begin(), extra.end());
    return options;
  }

  static std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }

 private:
  static std::string MuMapHeaderText(std::vector<std::string> lines, const std::string& dataName) {
    lines.insert(lines.begin() + 1, "name of data file:=" + dataName);
    return Joined(lines);
  }

  std::filesystem::path m_folder;
  AcquisitionShape m_shape;
};

// Size in bytes of a histogram event without randoms, scatter and
// attenuation, less its crystal pairs: time, normalization factor, 13 counts
// and nbLORs. Each line per event adds a pair of 8 bytes.
const long kEventSizeWithoutLines = 4 + 4 + 13 * 4 + 2;

// Whether the tests are built with AddressSanitizer (and so is the
// converter beside them). Its operator new ends the process on memory it
// cannot serve instead of throwing std::bad_alloc, and its shadow memory
// leaves no room under an address-space limit: the cases of memory that
// cannot be had are skipped there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kIsAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kIsAddressSanitized = true;
#else
constexpr bool kIsAddressSanitized = false;
#endif
#else
constexpr bool kIsAddressSanitized = false;
#endif

// The value of a data header line ("Key: value"), -1 when there is none.
inline long HeaderNumber(const std::string& header, const std::string& key) {
  const std::string prefix = key + ": ";
  for (const std::string& line : SplitOutputLines(header))
    if (line.compare(0, prefix.size(), prefix) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

#endif
