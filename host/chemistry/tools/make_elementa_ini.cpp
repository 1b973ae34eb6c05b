// Writes the host's element file (bin/Elementa.ini) from IsoSpec's element table,
// which carries the IUPAC isotopic compositions and the atomic mass evaluation's
// isotope masses. Run it again when the tables are updated:
//   g++ -std=c++20 make_elementa_ini.cpp -lIsoSpec++ -o make_elementa_ini
//   ./make_elementa_ini > ../bin/Elementa.ini
// Isotopes without natural abundance are left out: they never appear in a cluster.
// IsoSpec's pseudo-elements (the electron, mass number 0) are no elements of a formula.

#include <IsoSpec++/platform.h>  // defines the export macros element_tables.h uses
#include <IsoSpec++/element_tables.h>

#include <cstdio>
#include <string>
#include <vector>

int main() {
  std::printf("; Element table of the host: stable isotopes with natural abundances.\r\n");
  std::printf("; Key = element symbol; value = massNumber:mass:abundance entries, ';' between them.\r\n");
  std::printf("; Masses in Da (atomic mass evaluation), abundances as fractions (IUPAC).\r\n");
  std::printf("[Element Table]\r\n");
  std::string symbol;
  std::string entries;
  auto flush = [&] {
    if (!symbol.empty() && !entries.empty()) std::printf("%s=%s\r\n", symbol.c_str(), entries.c_str());
    entries.clear();
  };
  for (size_t i = 0; i < IsoSpec::isospec_number_of_isotopic_entries; ++i) {
    const std::string this_symbol = IsoSpec::elem_table_symbol[i];
    if (this_symbol != symbol) {
      flush();
      symbol = this_symbol;
    }
    if (IsoSpec::elem_table_probability[i] <= 0.0 || IsoSpec::elem_table_massNo[i] < 1) continue;
    char entry[96];
    std::snprintf(entry, sizeof entry, "%s%d:%.10f:%.8g", entries.empty() ? "" : ";",
                  static_cast<int>(IsoSpec::elem_table_massNo[i]), IsoSpec::elem_table_mass[i],
                  IsoSpec::elem_table_probability[i]);
    entries += entry;
  }
  flush();
  return 0;
}
