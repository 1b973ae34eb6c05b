/*
 * Keeps the peak-finding settings as one text value per field under a fixed app and section of the
 * settings service, and builds a PeakSearch from them. CurrentPeakSettings reads each key and
 * falls back to the default-constructed PeakSettings field, while SavePeakSettings writes every
 * field back. HostPeakSearch combines the stored settings with a threshold estimate made for one
 * chromatogram.
 */
#include "velmora/host/processing/peak_settings.h"

#include <fmt/format.h>

#include <charconv>

#include "velmora/framework/settings_service.h"

namespace velmora::processing {

namespace {

constexpr const char* kApp = "Velmora";
constexpr const char* kSection = "Peak Finding";

// Our own values are stored in the C locale's form, so they read back the same
// whatever the user's decimal separator.
double Read(const char* key, double fallback) {
  if (!HasSettingsService()) return fallback;
  const auto text = CurrentSettingsService().GetAppSetting(kApp, kSection, key);
  if (!text) return fallback;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The whole text must parse: "12abc" stops after 12 with end short of the text's end, so the
  // fallback is returned.
  return ec == std::errc() && end == text->data() + text->size() ? value : fallback;
}

void Write(const char* key, double value) {
  CurrentSettingsService().SaveAppSetting(kApp, kSection, key, fmt::format("{}", value));
}

}  // namespace

PeakSettings CurrentPeakSettings() {
  const PeakSettings d;
  PeakSettings s;
  // Stored as 1 or 0, and any nonzero number reads back as true.
  s.useEstimatedThresholds = Read("UseEstimatedThresholds", d.useEstimatedThresholds ? 1 : 0) != 0;
  s.threshold1 = Read("Threshold1", d.threshold1);
  s.threshold2 = Read("Threshold2", d.threshold2);
  // Read as a double and truncated, so a stored 7.9 gives 7.
  s.setting0 = static_cast<int>(Read("Setting0", d.setting0));
  s.setting1 = Read("Setting1", d.setting1);
  s.setting2 = Read("Setting2", d.setting2);
  s.setting3 = Read("Setting3", d.setting3);
  s.setting4 = Read("Setting4", d.setting4);
  s.setting5 = Read("Setting5", d.setting5);
  return s;
}

void SavePeakSettings(const PeakSettings& s) {
  Write("UseEstimatedThresholds", s.useEstimatedThresholds ? 1 : 0);
  Write("Threshold1", s.threshold1);
  Write("Threshold2", s.threshold2);
  Write("Setting0", s.setting0);
  Write("Setting1", s.setting1);
  Write("Setting2", s.setting2);
  Write("Setting3", s.setting3);
  Write("Setting4", s.setting4);
  Write("Setting5", s.setting5);
}

PeakSearch HostPeakSearch(const Series& chromatogram, double valleyRatio) {
  const PeakSettings s = CurrentPeakSettings();
  PeakSearch search;
  search.noiseLevel = s.threshold1;
  search.minimumHeight = s.threshold2;
  // Estimates replace the stored thresholds only when the option is on and EstimateThresholds
  // returns a value; otherwise the stored thresholds stay.
  if (s.useEstimatedThresholds) {
    if (const auto estimated = EstimateThresholds(chromatogram)) {
      search.noiseLevel = estimated->noiseLevel;
      search.minimumHeight = estimated->minimumHeight;
    }
  }
  search.smoothingPoints = s.setting0;
  search.minimumWidth = s.setting1;
  search.minimumPoints = s.setting2;
  search.baselineReturn = s.setting3;
  search.minimumArea = s.setting4;
  search.maximumWidth = s.setting5;
  search.valleyRatio = valleyRatio;
  return search;
}

}  // namespace velmora::processing
