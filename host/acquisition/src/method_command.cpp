/*
 * Runs the "method" command line: RunMethodCommand sends the first word to New, which creates a
 * method file, or to Show, which describes one. New starts from the defaults listed in the usage
 * text and applies the options in the order given, so a repeated option takes its last value. It
 * then adds one mass-spectrometer device and writes the file to the path MethodPathForName gives,
 * after CheckWrite. Every refusal goes through Usage, which throws an invalid-call error whose
 * text ends with the full usage.
 */
#include "velmora/host/acquisition/method_command.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <filesystem>

#include "velmora/framework/error.h"
#include "velmora/framework/write_rule.h"
#include "velmora/framework/host/acquisition.h"
#include "velmora/host/acquisition/method_file.h"

namespace velmora::acquisition {
namespace {

[[noreturn]] void Usage(const std::string& why) {
  throw Error(err::kInvalidCall, why + "\n" + MethodCommandUsage());
}

// Numbers on a command line are written with '.', whatever the locale.
double Number(const std::vector<std::string>& words, size_t& i) {
  // i points at the option word and the value is the next word; i is advanced past the value so
  // the loop in New goes on after it.
  if (i + 1 >= words.size()) Usage(words[i] + " needs a value");
  const std::string& text = words[++i];
  double value = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole word must be a number: "5x" stops early and fails the end check, "-1" parses but
  // fails value < 0, and "inf" fails the finite check.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0) {
    Usage(words[i - 1] + " takes a number of 0 or more, not '" + text + "'");
  }
  return value;
}

std::string New(const std::vector<std::string>& words) {
  // A second word starting with "--" is taken as an option put where the name should be, not as a
  // name.
  if (words.size() < 2 || words[1].empty() || words[1].starts_with("--")) Usage("method new needs a NAME");
  DataDependentSettings settings;
  settings.mass_tolerance = 10.0;
  settings.mass_tolerance_unit = tolerance_unit::kMmu;
  settings.exclusion_enabled = true;
  settings.exclusion_window_seconds = 30.0;
  bool data_dependent = true;
  bool replace = false;
  MethodFile method;
  // The default is 30 minutes in milliseconds, 1,800,000; "--duration 12.5" gives 750,000.
  method.duration_ms = 30.0 * 60000.0;
  for (size_t i = 2; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--tolerance") {
      settings.mass_tolerance = Number(words, i);
    } else if (word == "--unit") {
      if (i + 1 >= words.size()) Usage("--unit needs mmu or ppm");
      const std::string& unit = words[++i];
      if (unit == "mmu") {
        settings.mass_tolerance_unit = tolerance_unit::kMmu;
      } else if (unit == "ppm") {
        settings.mass_tolerance_unit = tolerance_unit::kPpm;
      } else {
        Usage("--unit takes mmu or ppm, not '" + unit + "'");
      }
    } else if (word == "--exclusion-window") {
      settings.exclusion_window_seconds = Number(words, i);
    } else if (word == "--duration") {
      method.duration_ms = Number(words, i) * 60000.0;
    } else if (word == "--description") {
      if (i + 1 >= words.size()) Usage("--description needs a text");
      method.description = words[++i];
    } else if (word == "--no-data-dependent") {
      data_dependent = false;
    } else if (word == "--overwrite" || word == "--replace") {  // --replace: the word of earlier sessions
      replace = true;
    } else {
      Usage("method new does not take '" + word + "'");
    }
  }
  MethodDevice ms;
  ms.type = device_type::kMassSpectrometer;
  ms.name = "Mass spectrometer";
  // With --no-data-dependent the device has no data-dependent settings, so the written file has no
  // such member; --tolerance, --unit and --exclusion-window are still parsed but then dropped.
  if (data_dependent) ms.data_dependent = settings;
  method.devices.push_back(std::move(ms));

  const std::string path = MethodPathForName(words[1]);
  // Without --overwrite or --replace an existing file is refused; with either of them it is
  // replaced.
  CheckWrite({path, FileKind::kOther, replace ? IfExists::kReplace : IfExists::kRefuse, {}});
  WriteMethodFile(path, method);
  return "Created " + path + "\n";
}

std::string Show(const std::vector<std::string>& words) {
  // Exactly "show NAME" is accepted: no options and no second name.
  if (words.size() != 2) Usage("method show takes one NAME");
  const std::string path = MethodPathForName(words[1]);
  return DescribeMethod(ReadMethodFile(path), path);
}

}  // namespace

std::string MethodCommandUsage() {
  return "Usage:\n"
         "  method new NAME [--tolerance T] [--unit mmu|ppm] [--exclusion-window SECONDS]\n"
         "                  [--duration MINUTES] [--description TEXT] [--no-data-dependent] [--overwrite]\n"
         "  method show NAME\n"
         "NAME is a method of the current project's method folder, or a path with a folder.\n"
         "Defaults of a new method: data-dependent, tolerance 10 mmu, exclusion on, window 30 s, 30 min.";
}

std::string RunMethodCommand(const std::vector<std::string>& words) {
  if (words.empty()) Usage("method needs new or show");
  if (words[0] == "new") return New(words);
  if (words[0] == "show") return Show(words);
  // Usage never returns, so the function needs no return after it.
  Usage("method takes new or show, not '" + words[0] + "'");
}

}  // namespace velmora::acquisition
