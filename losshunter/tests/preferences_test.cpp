/*
 * Tests for CPreferences: saving the settings file, loading it back, and the entry queries behind
 * the LossHunter run. Each file test gets its own temporary folder from the PreferencesFile
 * fixture and checks the exact bytes of the file: CRLF line ends, label spelling, slot numbering
 * and the order of the lines. SetEveryScalar and ExpectSameScalars are used together to prove that
 * every scalar survives a save and a load, under both '.' and ',' as the decimal separator.
 * Loading is checked against damaged and partial files, which must never throw. Saving is checked
 * for leaving an earlier file untouched when it fails and for switching to UTF-8 only for text the
 * code page cannot hold.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "preferences.h"
#include "velmora/framework/error.h"
#include "velmora/framework/numbers.h"

namespace velmora::losshunter {
namespace {

namespace fs = std::filesystem;

class PreferencesFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps test processes that run at the same time apart.
    // remove_all first clears whatever an aborted earlier run left behind, so later checks of the
    // folder's contents start empty.
    folder_ = fs::path(::testing::TempDir()) / ("losshunter_prefs_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }
  // Writes in binary mode so the "\r\n" in the test strings reach the disk unchanged. Returns the
  // full path, ready for LoadPrefs.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
    return PathOf(name);
  }
  // Reads in binary mode so the expected strings can be compared byte for byte, including CR
  // characters and a UTF-8 byte order mark.
  std::string Read(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path folder_;
};

// A setup in which every scalar differs from a new object's and from the others.
void SetEveryScalar(CPreferences& p) {
  p.TraceWidth(0.0125);
  p.ConfirmedPeaks(true);
  p.SaveMasses(true);
  p.AppendMasses(true);
  p.MassFile("C:\\Results\\urine run 3.txt");
  p.MinXICHeight(1500.5);
  p.MinRelSpecInt(2.5);
  p.LabelThr(15);
  p.fromTime(1.25);
  p.ToTime(17.875);
  p.DisplaySurvey(true);
  p.DisplayDependent(true);
  p.UseControl(true);
  p.ControlName("C:\\Data\\blank plasma.vdat");
  p.ControlIndex(70000);  // beyond 16 bits: the sample number is 32-bit
}

// Compares UseMasses as well, which SetEveryScalar leaves alone. Doubles are compared with
// EXPECT_DOUBLE_EQ, so a value that is written and parsed back must come within a few ulps of the
// original.
void ExpectSameScalars(const CPreferences& a, const CPreferences& b) {
  EXPECT_EQ(a.UseMasses(), b.UseMasses());
  EXPECT_DOUBLE_EQ(a.TraceWidth(), b.TraceWidth());
  EXPECT_EQ(a.ConfirmedPeaks(), b.ConfirmedPeaks());
  EXPECT_EQ(a.SaveMasses(), b.SaveMasses());
  EXPECT_EQ(a.AppendMasses(), b.AppendMasses());
  EXPECT_EQ(a.MassFile(), b.MassFile());
  EXPECT_DOUBLE_EQ(a.MinXICHeight(), b.MinXICHeight());
  EXPECT_DOUBLE_EQ(a.MinRelSpecInt(), b.MinRelSpecInt());
  EXPECT_EQ(a.LabelThr(), b.LabelThr());
  EXPECT_DOUBLE_EQ(a.fromTime(), b.fromTime());
  EXPECT_DOUBLE_EQ(a.ToTime(), b.ToTime());
  EXPECT_EQ(a.DisplaySurvey(), b.DisplaySurvey());
  EXPECT_EQ(a.DisplayDependent(), b.DisplayDependent());
  EXPECT_EQ(a.UseControl(), b.UseControl());
  EXPECT_EQ(a.ControlName(), b.ControlName());
  EXPECT_EQ(a.ControlIndex(), b.ControlIndex());
}

TEST_F(PreferencesFile, WritesTheLabelsMasksAndOrderOtherToolsRead) {
  CPreferences p;
  p.UseMasses(true);
  SetEveryScalar(p);
  p.MassValue(3, true, true, 79.9568);  // HPO3 loss from a phosphate
  p.MassValue(3, true, false, 79.96684);
  p.PositivePolarity(3, true, false);
  // Fragment slots (loss == false) are written with 10 added to their number, so fragment slot 1
  // appears as "11".
  p.MassValue(1, false, true, 184.0733);  // phosphocholine fragment, slot 11
  p.MassValue(1, false, false, 184.0739);
  p.PositivePolarity(1, false, true);
  p.Formula(5, true, "C6H10O5");  // a formula while masses are in use: only its polarity is kept
  p.PositivePolarity(5, true, true);
  p.MassValue(6, true, false, 99.0);  // end mass without a start mass: not an entry

  // The expected text shows the layout. Start and end masses come first, by slot number. Next come
  // Positive lines for slots 3, 5 and 11, the slots with a start mass or a formula; slot 6 has
  // only an end mass and gets neither kind of line. The scalars follow. 79.96684 is written as
  // 79.9668 (four decimals) and fromTime is written as 1.250.
  p.SavePrefs(PathOf("out.txt"));
  EXPECT_EQ(Read("out.txt"),
            "Use Masses:\t1\r\n"
            "Start Mass: 3\t79.9568\r\n"
            "Mass End: 3\t79.9668\r\n"
            "Start Mass: 11\t184.0733\r\n"
            "Mass End: 11\t184.0739\r\n"
            "Positive: 3\t0\r\n"
            "Positive: 5\t1\r\n"
            "Positive: 11\t1\r\n"
            "Confirmed Peaks:\t1\r\n"
            "Save Masses? :\t1\r\n"
            "Min XIC Peak Height:\t1500.5\r\n"
            "Spectrum % Threshold:\t2.5\r\n"
            "Append? :\t1\r\n"
            "Survey Trace Display: \t1\r\n"
            "Dependent Trace Display: \t1\r\n"
            "Use Control Sample: \t1\r\n"
            "MassFile:\tC:\\Results\\urine run 3.txt\r\n"
            "Vdat File Control: \tC:\\Data\\blank plasma.vdat\r\n"
            "Sample Index Control: \t70000\r\n"
            "Trace Width:\t0.0125\r\n"
            "FromT ime: \t1.250\r\n"
            "To Time: \t17.875\r\n"
            "Label Threshold: \t15\r\n");

  // Formula mode writes the formulas (no masses) and still every polarity.
  p.UseMasses(false);
  // Fragment slot 2 becomes "Formula :12". A new object starts with negative polarity, so its
  // Positive line reads 0.
  p.Formula(2, false, "C5H9NO4");
  p.SavePrefs(PathOf("formulas.txt"));
  const std::string formulas = Read("formulas.txt");
  // Only the part before "Confirmed" is compared, because the scalar lines were already checked in
  // the masses-mode file.
  EXPECT_EQ(formulas.substr(0, formulas.find("Confirmed")),
            "Use Masses:\t0\r\n"
            "Formula :5\tC6H10O5\r\n"
            "Formula :12\tC5H9NO4\r\n"
            "Positive: 3\t0\r\n"
            "Positive: 5\t1\r\n"
            "Positive: 11\t1\r\n"
            "Positive: 12\t0\r\n");
}

TEST_F(PreferencesFile, RoundTripRestoresEveryPropertyInBothLocales) {
  for (char separator : {'.', ','}) {
    ScopedDecimalSeparator locale(separator);
    for (bool use_masses : {true, false}) {
      CPreferences saved;
      saved.UseMasses(use_masses);
      SetEveryScalar(saved);
      for (int32_t n = 1; n <= CPreferences::kEntriesPerGroup; ++n) {
        for (bool loss : {true, false}) {
          // Leaves some slots empty so that loading has to restore gaps. For example, n = 3 skips
          // the loss slot and n = 2 skips the fragment slot ((2 + 1) % 3 == 0).
          if ((n + (loss ? 0 : 1)) % 3 == 0) continue;  // leave gaps between set entries
          // For loss slot 1 the start is 10 + 17 + 0.0123 = 27.0123 and the end is 27.0174. Each
          // has four decimals, so the four-decimal file format gives them back exactly.
          const double base = (loss ? 10.0 : 100.0) + 17.0 * n + 0.0123;
          saved.MassValue(n, loss, true, base);
          saved.MassValue(n, loss, false, base + 0.0051);
          saved.Formula(n, loss, "C" + std::to_string(n) + "H" + std::to_string(2 * n) + (loss ? "O" : "NO2"));
          // Even slots are positive and odd slots negative, so both polarities are exercised in
          // each group.
          saved.PositivePolarity(n, loss, n % 2 == 0);
        }
      }
      const std::string path = PathOf("roundtrip.txt");
      saved.SavePrefs(path);

      CPreferences loaded;
      loaded.LoadPrefs(path);
      SCOPED_TRACE(std::string("separator ") + separator + (use_masses ? ", masses" : ", formulas"));
      ExpectSameScalars(saved, loaded);
      for (bool loss : {true, false}) {
        EXPECT_EQ(loaded.NumEntries(loss), saved.NumEntries(loss));
        for (int32_t n = 1; n <= CPreferences::kEntriesPerGroup; ++n) {
          // Slots 11..20 come back as fragments, 1..10 as neutral losses. An empty
          // slot is not written and comes back cleared, which makes it positive.
          const bool empty = saved.Formula(n, loss).empty();
          EXPECT_EQ(loaded.PositivePolarity(n, loss), empty || saved.PositivePolarity(n, loss)) << n << loss;
          // Only the active mode's values are compared, because the file holds masses or formulas
          // but never both.
          if (use_masses) {
            EXPECT_DOUBLE_EQ(loaded.MassValue(n, loss, true), saved.MassValue(n, loss, true)) << n << loss;
            EXPECT_DOUBLE_EQ(loaded.MassValue(n, loss, false), saved.MassValue(n, loss, false)) << n << loss;
          } else {
            EXPECT_EQ(loaded.Formula(n, loss), saved.Formula(n, loss)) << n << loss;
          }
        }
      }
    }
  }
}

TEST_F(PreferencesFile, LoadingSkipsWhatItCannotReadAndNeverRaises) {
  struct Case {
    const char* name;
    std::string file;  // nullptr-like empty name below means "no file at all"
    std::function<void(const CPreferences&)> check;
  };
  // Every case loads into an object that already holds these values, so "left as it
  // was" can be told from "reset".
  auto prepared = [] {
    CPreferences p;
    SetEveryScalar(p);
    p.UseMasses(false);
    p.MassValue(2, true, true, 44.0);
    p.PositivePolarity(2, true, false);
    p.Formula(4, false, "CO2");
    return p;
  };
  // After a load every slot is zero and empty, and positive. A brand-new object is the opposite:
  // its slots are negative (see EntriesAndCounting).
  auto entries_cleared = [](const CPreferences& p) {
    for (bool loss : {true, false}) {
      for (int32_t n = 1; n <= CPreferences::kEntriesPerGroup; ++n) {
        EXPECT_EQ(p.MassValue(n, loss, true), 0.0);
        EXPECT_EQ(p.MassValue(n, loss, false), 0.0);
        EXPECT_EQ(p.Formula(n, loss), "");
        EXPECT_TRUE(p.PositivePolarity(n, loss));  // cleared slots are positive
      }
    }
  };
  const CPreferences before = prepared();
  const Case cases[] = {
      {"only Use Masses: entries cleared, other scalars kept", "Use Masses:\t1\r\n",
       [&](const CPreferences& p) {
         // Any successful load clears all entries first. Scalars that have no line in the file
         // keep their earlier values.
         entries_cleared(p);
         EXPECT_TRUE(p.UseMasses());
         CPreferences expected = before;
         expected.UseMasses(true);
         ExpectSameScalars(p, expected);
       }},
      {"slot 21 does not exist", "Positive: 21\t0\r\nStart Mass: 21\t5\r\n", entries_cleared},
      {"a slot number that is no number", "Start Mass: x\t5\r\nStart Mass: \t5\r\nFormula :0\tC\r\n",
       entries_cleared},
      {"a value that is no number keeps the old one", "Trace Width:\tabc\r\nLabel Threshold: \t40000\r\n",
       [&](const CPreferences& p) {
         // "abc" does not parse and 40000 is not accepted as a label threshold, so both earlier
         // values stay.
         EXPECT_DOUBLE_EQ(p.TraceWidth(), before.TraceWidth());
         EXPECT_EQ(p.LabelThr(), before.LabelThr());
       }},
      {"labels in other letter case are not labels", "trace width:\t5\r\nUSE MASSES:\t1\r\n",
       [&](const CPreferences& p) {
         EXPECT_DOUBLE_EQ(p.TraceWidth(), before.TraceWidth());
         EXPECT_FALSE(p.UseMasses());
       }},
      {"the first five characters decide", "Trace:\t0.5\r\nFromT\t2\r\nTo Ti\t9\r\nUse C\t0\r\nLabe\t3\r\n",
       [&](const CPreferences& p) {
         // "Trace:" shares its first five characters with "Trace Width:" and is read as that
         // label. "Labe" is shorter than five characters and matches nothing.
         EXPECT_DOUBLE_EQ(p.TraceWidth(), 0.5);
         EXPECT_DOUBLE_EQ(p.fromTime(), 2.0);
         EXPECT_DOUBLE_EQ(p.ToTime(), 9.0);
         EXPECT_FALSE(p.UseControl());
         EXPECT_EQ(p.LabelThr(), before.LabelThr());  // "Labe" is only four characters
         EXPECT_FALSE(p.UseMasses());                // "Use C" is not "Use M"
       }},
      {"an empty mass file line has one field", "MassFile:\t\r\nVdat File Control: \t\r\n",
       [&](const CPreferences& p) {
         EXPECT_EQ(p.MassFile(), before.MassFile());
         EXPECT_EQ(p.ControlName(), before.ControlName());
       }},
      {"booleans are true only for 1", "Confirmed Peaks:\t2\r\nSave Masses? :\t-1\r\nAppend? :\tyes\r\n",
       [&](const CPreferences& p) {
         // 2 and -1 parse as numbers but are not 1, so both become false. "yes" does not parse, so
         // the earlier true stays.
         EXPECT_FALSE(p.ConfirmedPeaks());
         EXPECT_FALSE(p.SaveMasses());
         EXPECT_TRUE(p.AppendMasses());  // "yes" does not read: kept
       }},
      // Numbers that round to 1 are not the whole number 1.
      {"0.6 and 1.4 are false, 1.0 is true",
       "Confirmed Peaks:\t0.6\r\nSave Masses? :\t1.4\r\nSurvey Trace Display: \t0.5\r\n"
       "Use Control Sample: \t1.0\r\nPositive: 14\t1.4\r\nFormula :14\tCO2\r\n",
       [&](const CPreferences& p) {
         EXPECT_FALSE(p.ConfirmedPeaks());
         EXPECT_FALSE(p.SaveMasses());
         EXPECT_FALSE(p.DisplaySurvey());
         EXPECT_TRUE(p.UseControl());
         // "Positive: 14" addresses fragment slot 4. The value 1.4 is not exactly 1, so the
         // polarity is negative.
         EXPECT_FALSE(p.PositivePolarity(4, false));
       }},
      {"fragment slots and lines without a value",
       "Formula :12\tC2H4O2\r\nPositive: 12\t0\r\nFormula :3\r\nunknown\tline\r\n\r\n",
       [&](const CPreferences& p) {
         // "Formula :3" has no tab and so no value, which leaves loss slot 3 cleared. The unknown
         // line and the blank line are skipped. The object is in formula mode, so the one fragment
         // formula counts as one entry.
         EXPECT_EQ(p.Formula(2, false), "C2H4O2");
         EXPECT_FALSE(p.PositivePolarity(2, false));
         EXPECT_EQ(p.Formula(3, true), "");
         EXPECT_EQ(p.NumEntries(false), 1);
       }},
      {"an empty file", "", [&](const CPreferences& p) {
         entries_cleared(p);
         ExpectSameScalars(p, before);
       }},
  };
  // Every case starts from its own prepared object and overwrites the same case.txt, so no case
  // sees another's state.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CPreferences p = prepared();
    const std::string path = Write("case.txt", c.file);
    EXPECT_NO_THROW(p.LoadPrefs(path));
    c.check(p);
  }

  CPreferences p = prepared();
  // A file that does not exist behaves like an empty one: entries are cleared and scalars are
  // kept.
  EXPECT_NO_THROW(p.LoadPrefs(PathOf("missing.txt")));
  entries_cleared(p);
  ExpectSameScalars(p, before);
}

TEST_F(PreferencesFile, AFileFromAnotherDecimalSeparatorDoesNotReadAsTheSameMasses) {
  CPreferences saved;
  saved.UseMasses(true);
  saved.MassValue(1, true, true, 79.9568);
  saved.MassValue(1, true, false, 79.9668);
  saved.TraceWidth(0.5);
  saved.SavePrefs(PathOf("point.txt"));

  // The file was written with the separator in effect before this line and is read with ','. The
  // file has no field saying which separator it used.
  ScopedDecimalSeparator comma(',');
  CPreferences loaded;
  // TraceWidth starts at 2.0 so the check passes whether the value was skipped (it stays 2.0) or
  // misread (it becomes some other number), but fails if 0.5 came back.
  loaded.TraceWidth(2.0);
  EXPECT_NO_THROW(loaded.LoadPrefs(PathOf("point.txt")));
  // The file carries no locale: the masses are skipped or misread, never silently right.
  EXPECT_NE(loaded.MassValue(1, true, true), 79.9568);
  EXPECT_NE(loaded.TraceWidth(), 0.5);
}

TEST_F(PreferencesFile, AFailedSaveLeavesThePreviousFile) {
  CPreferences p;
  p.UseMasses(false);
  p.Formula(1, true, "H2O");
  p.SavePrefs(PathOf("kept.txt"));
  const std::string previous = Read("kept.txt");

  // The byte 0xFF can never occur in UTF-8, so SavePrefs must refuse this text.
  p.Formula(2, true, "C2\xFFH6");  // not UTF-8: no file could hold it as the user meant it
  try {
    p.SavePrefs(PathOf("kept.txt"));
    FAIL() << "saved text the file cannot hold";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::kInvalidCall);
  }
  EXPECT_EQ(Read("kept.txt"), previous);
  // Only kept.txt remains in the folder: the failed save left no partial or temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);

  try {
    p.Formula(2, true, "C2H6");
    p.SavePrefs(PathOf("no such folder/settings.txt"));
    FAIL() << "saved into a missing folder";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 76);
  }
}

// A result path or formula the system's code page cannot hold (Greek, a subscript,
// CJK) is saved in UTF-8 and read back; everything else keeps the code page, so other
// tools read the file as before.
TEST_F(PreferencesFile, TextBeyondTheCodePageIsSavedInUtf8AndReadBack) {
  for (char separator : {'.', ','}) {
    ScopedDecimalSeparator locale(separator);
    CPreferences saved;
    SetEveryScalar(saved);
    saved.UseMasses(false);
    // These escapes are UTF-8 for a Greek alpha and two CJK characters, none of which the code
    // page can hold.
    saved.MassFile("C:\\Ergebnisse\\\xCE\xB1-Amylase \xE6\xB8\xAC\xE5\xAE\x9A.txt");  // alpha, two CJK
    saved.Formula(1, true, "C\xE2\x82\x82H6");                                      // a subscript two
    saved.Formula(2, false, "H2O");
    saved.SavePrefs(PathOf("utf8.txt"));
    const std::string bytes = Read("utf8.txt");
    // rfind(..., 0) == 0 tests for a prefix: the file must start with the UTF-8 byte order mark,
    // followed directly by the first line.
    EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF" "Use Masses:\t0\r\n", 0), 0u) << bytes;

    CPreferences loaded;
    loaded.LoadPrefs(PathOf("utf8.txt"));
    SCOPED_TRACE(std::string("separator ") + separator);
    ExpectSameScalars(saved, loaded);
    EXPECT_EQ(loaded.Formula(1, true), saved.Formula(1, true));
    EXPECT_EQ(loaded.Formula(2, false), "H2O");

    // Text the code page holds stays in it: no mark, e-acute as one byte.
    saved.MassFile("C:\\R\xC3\xA9sultats\\run.txt");
    saved.Formula(1, true, "C2H6");
    saved.SavePrefs(PathOf("cp1252.txt"));
    const std::string plain = Read("cp1252.txt");
    EXPECT_EQ(plain.rfind("Use Masses:", 0), 0u);
    // The UTF-8 e-acute (0xC3 0xA9) must be written as the single code-page byte 0xE9.
    EXPECT_NE(plain.find("MassFile:\tC:\\R\xE9sultats\\run.txt\r\n"), std::string::npos);
    loaded.LoadPrefs(PathOf("cp1252.txt"));
    EXPECT_EQ(loaded.MassFile(), saved.MassFile());
  }
}

TEST(Preferences, EntriesAndCounting) {
  CPreferences p;
  // A new object: everything zero, empty, negative.
  for (bool loss : {true, false}) {
    // All slots of a new object report negative polarity. This is the reverse of the positive
    // state a load leaves behind.
    for (int32_t n = 1; n <= CPreferences::kEntriesPerGroup; ++n) EXPECT_FALSE(p.PositivePolarity(n, loss));
  }
  p.UseMasses(true);
  // Slot 1 empty, slot 2 set, both positive: the first positive entry is slot 2.
  p.PositivePolarity(1, true, true);
  p.MassValue(2, true, true, 162.0528);
  p.MassValue(2, true, false, 162.0628);
  p.PositivePolarity(2, true, true);
  // A negative entry, an end mass without a start mass, and a formula that masses
  // mode does not count.
  p.MassValue(4, true, true, 18.0106);
  p.MassValue(4, true, false, 18.0206);
  p.MassValue(5, true, false, 44.0);
  p.PositivePolarity(5, true, true);
  p.Formula(6, true, "NH3");
  p.PositivePolarity(6, true, true);
  p.MassValue(7, true, true, 97.9769);
  p.PositivePolarity(7, true, true);

  // Only slots with a start mass count: 2, 4 and 7 give 3. The end-only slot 5 and the formula in
  // slot 6 do not count in masses mode.
  EXPECT_EQ(p.NumEntries(true), 3);
  EXPECT_EQ(p.NumEntries(false), 0);
  EXPECT_EQ(p.NumEntriesForPolarity(true, true), 2);
  EXPECT_EQ(p.NumEntriesForPolarity(true, false), 1);
  // The first argument counts only entries of the requested polarity. Among the positive entries,
  // 1 is slot 2 and 2 is slot 7. Index 3 is past the last one and returns 0.0. The third argument
  // selects the start mass or the end mass.
  EXPECT_DOUBLE_EQ(p.MassValueForPolarity(1, true, true, true), 162.0528);
  EXPECT_DOUBLE_EQ(p.MassValueForPolarity(1, true, false, true), 162.0628);
  EXPECT_DOUBLE_EQ(p.MassValueForPolarity(2, true, true, true), 97.9769);
  EXPECT_DOUBLE_EQ(p.MassValueForPolarity(3, true, true, true), 0.0);
  EXPECT_DOUBLE_EQ(p.MassValueForPolarity(1, true, true, false), 18.0106);
  EXPECT_DOUBLE_EQ(p.MassValueForPolarity(1, false, true, true), 0.0);

  p.UseMasses(false);
  // In formula mode the count switches to slots that have a formula, and only slot 6 has one.
  EXPECT_EQ(p.NumEntries(true), 1);  // only the formula counts now
  EXPECT_EQ(p.NumEntriesForPolarity(true, true), 1);

  // 0, -1 and 11 all fall outside the valid slot range. The getter and both setters must throw for
  // each of them.
  for (int32_t bad : {0, 11, -1}) {
    try {
      p.MassValue(bad, false, true);
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::kSubscriptOutOfRange) << bad;
    }
    EXPECT_THROW(p.Formula(bad, true, "C"), Error) << bad;
    EXPECT_THROW(p.PositivePolarity(bad, true), Error) << bad;
  }
}

TEST(Preferences, DefaultFileLiesBesideTheLibrary) {
  // In this test program the code is linked into the executable, so "the library" is
  // the executable itself.
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  // On Linux, /proc/self/exe gives the executable's path, and the settings file is expected in the
  // same folder. The second check shows that Shared() returns the same instance on every call.
  EXPECT_EQ(fs::path(CPreferences::DefaultSettingsFile()), exe.parent_path() / "Loss Hunter.txt");
  EXPECT_EQ(&CPreferences::Shared(), &CPreferences::Shared());
}

}  // namespace
}  // namespace velmora::losshunter
