/*
 * Checks the text side of header reading: splitting a stream into lines, cutting a value out of a
 * line, finding the data file named by a header, and wording the error messages. The tests work on
 * strings in memory and need no files. Many cases fix odd behaviour, such as an unfinished last
 * line being ignored, on which the result of reading a header depends.
 */
#include "oHeaderText.hh"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Gathers the lines for which Next returns true. Text left in the string by a refused read is not
// recorded.
std::vector<std::string> ExaminedLines(const std::string& text) {
  std::istringstream stream(text);
  oHeaderLineReader reader(stream);
  std::vector<std::string> lines;
  std::string line;
  while (reader.Next(line)) lines.push_back(line);
  return lines;
}

TEST(HeaderLineReader, StopsWhereTheRulesSay) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
  };
  // The two lengths sit on either side of the limit: 1023 characters are accepted, while 1024 end
  // the reading for good, so the "b" after the long line is not reached.
  const std::string longLine(1024, 'x');
  const std::string fullLine(1023, 'y');
  const std::vector<Case> cases = {
      {"plain lines", "a\nb\n", {"a", "b"}},
      {"last line without line end is not examined", "a\nb", {"a"}},
      {"single line without line end", "only", {}},
      {"empty lines are examined", "\n\na\n", {"", "", "a"}},
      {"1023 characters fit", fullLine + "\nz\n", {fullLine, "z"}},
      {"1024 characters stop the reading", "a\n" + longLine + "\nb\n", {"a"}},
      {"carriage returns stay in the line", "a\r\nb\r\n", {"a\r", "b\r"}},
      {"empty text", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ExaminedLines(c.text), c.expected) << c.name;
}

// The text holds two good lines, so only the failed state set beforehand can make Next return
// false.
TEST(HeaderLineReader, FailedStreamEndsTheReading) {
  std::istringstream stream("a\nb\n");
  stream.setstate(std::ios::failbit);
  oHeaderLineReader reader(stream);
  std::string line;
  EXPECT_FALSE(reader.Next(line));
}

// The skip is counted from the start of the key, not from its end. "x_dimension" has 11
// characters, so 12 also passes one separator, whichever character it is.
TEST(ExtractHeaderValue, CutsAndCleansValues) {
  struct Case {
    const char* name;
    std::string line;
    const char* key;
    int skip;
    oHeaderValueKind kind;
    std::string expected;
  };
  // The kinds differ in what they remove: number and text drop blanks, text also drops a carriage
  // return, file name keeps what follows the last backslash, and raw changes nothing. In "  # span
  // 3" the key starts at index 4, so the value starts at 4 + 5 = 9. A skip beyond the end of the
  // line must give an empty value.
  const std::vector<Case> cases = {
      {"after the first equals sign", "matrix size [1] := 4 00", "", HEADER_SKIP_AFTER_EQUALS, HEADER_VALUE_NUMBER,
       "400"},
      {"only the first equals sign cuts", "a:=b=c", "", HEADER_SKIP_AFTER_EQUALS, HEADER_VALUE_TEXT, "b=c"},
      {"no equals sign gives the whole line", "axial compression 11", "", HEADER_SKIP_AFTER_EQUALS, HEADER_VALUE_NUMBER,
       "axialcompression11"},
      {"number keeps the carriage return", "span:=11\r", "", HEADER_SKIP_AFTER_EQUALS, HEADER_VALUE_NUMBER, "11\r"},
      {"text loses the carriage return", "isotope name:=F - 18\r", "", HEADER_SKIP_AFTER_EQUALS, HEADER_VALUE_TEXT,
       "F-18"},
      {"tabs stay", "name:=\ta b", "", HEADER_SKIP_AFTER_EQUALS, HEADER_VALUE_TEXT, "\tab"},
      {"underscore key plus one", "x_dimension 200", "x_dimension", 12, HEADER_VALUE_NUMBER, "200"},
      {"underscore key skips any one character", "x_dimension=200", "x_dimension", 12, HEADER_VALUE_NUMBER, "200"},
      {"line ends at the key", "x_dimension", "x_dimension", 12, HEADER_VALUE_NUMBER, ""},
      {"line ends right after the separator", "span ", "span", 5, HEADER_VALUE_NUMBER, ""},
      {"key found anywhere", "  # span 3", "span", 5, HEADER_VALUE_NUMBER, "3"},
      {"file name keeps the last component", "file_name C:\\data\\acq\\scat.s\r", "file_name", 9,
       HEADER_VALUE_FILE_NAME, "scat.s"},
      {"file name without backslash", "file_name  norm.n", "file_name", 9, HEADER_VALUE_FILE_NAME, "norm.n"},
      {"file name with a hash stays", "file_name a#b .s", "file_name", 9, HEADER_VALUE_FILE_NAME, "a#b.s"},
      {"raw keeps the blanks", "prompts  1 234", "prompts ", 8, HEADER_VALUE_RAW, " 1 234"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractHeaderValue(c.line, c.key, c.skip, c.kind), c.expected) << c.name;
  }
}

// The folder is the header path up to and including its last slash, so "/p.hdr" gives "/". Without
// a slash the data name stays as it is, and an empty data name gives the folder alone.
TEST(ResolveDataFilePath, FolderRules) {
  struct Case {
    const char* name;
    const char* header;
    const char* data;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"relative name in the header's folder", "/data/acq/rand.s.hdr", "rand.s", "/data/acq/rand.s"},
      {"relative folder of the header", "acq/sub/p.hdr", "p.s", "acq/sub/p.s"},
      {"absolute name unchanged", "/data/acq/rand.s.hdr", "/other/rand.s", "/other/rand.s"},
      {"header without slash", "rand.s.hdr", "rand.s", "rand.s"},
      {"backslashes are no separators", "C:\\data\\rand.s.hdr", "rand.s", "rand.s"},
      {"header at the root", "/p.hdr", "p.s", "/p.s"},
      {"empty data name", "/data/p.hdr", "", "/data/"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveDataFilePath(c.header, c.data), c.expected) << c.name;
}

// The texts are compared in full, with the method name, the file name and both counts in their
// places.
TEST(HeaderMessages, BothCountForms) {
  EXPECT_EQ(CountedKeysMessage("InitPrompt", 10, "p.hdr", 9),
            "***** oSinoModeCreation::InitPrompt() -> Failed to get all data (10) in header file 'p.hdr' (actually "
            "found: 9) !");
  EXPECT_EQ(MissingKeysMessage("InitRandom", "r.hdr"),
            "***** oSinoModeCreation::InitRandom() -> Failed to get all data in header file 'r.hdr' !");
  EXPECT_EQ(ShortDataMessage("InitScatter", 60, "s.s", 55),
            "***** oSinoModeCreation::InitScatter() -> Failed to read all data (60) in file 's.s' (55 read) !");
}

}  // namespace
