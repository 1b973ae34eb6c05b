// FormulaValidator and FormulaMassCalculator.

#include "velmora/framework/components.h"
#include "velmora/host/chemistry/element_table_object.h"
#include "velmora/host/chemistry/formula.h"

namespace velmora::chemistry {

namespace {

// Parses against the host's own element data, not a table the caller sets, and keeps the error
// text for LastError; an exception other than Error passes through and leaves the last error
// unchanged.
class FormulaValidatorObject : public FormulaValidator {
 public:
  bool IsValid(const std::string& formula) override {
    try {
      const auto data = HostElementData();
      ParseFormula(formula, *data);
      // Cleared on success so LastError reports only the latest call: after "C6H1O5Q" and then
      // "C6H10O5" it returns an empty string.
      last_error_.clear();
      return true;
    } catch (const Error& e) {
      last_error_ = e.description();
      return false;
    }
  }
  std::string LastError() override { return last_error_; }

 private:
  std::string last_error_;
};

class FormulaMassCalculatorObject : public FormulaMassCalculator {
 public:
  void SetElementTable(const Ref<ElementTable>& table) override { table_ = table; }

  void CalculateMasses(const std::string& formula, double& monoisotopicMass, double& averageMass,
                       int32_t& nominalMass) override {
    const auto masses = Compute(formula);
    monoisotopicMass = masses.monoisotopic;
    averageMass = masses.average;
    // Both mass outputs are already written when this throws, so a caller that catches the
    // overflow still has the monoisotopic and average masses.
    if (masses.nominal > INT32_MAX) throw Error::Overflow();
    nominalMass = static_cast<int32_t>(masses.nominal);
  }
  double MonoisotopicMass(const std::string& formula) override { return Compute(formula).monoisotopic; }
  double AverageMass(const std::string& formula) override { return Compute(formula).average; }
  // Goes through CalculateMasses so the INT32_MAX check also applies here; the locals only receive
  // the masses it writes.
  int32_t NominalMass(const std::string& formula) override {
    double mono = 0.0;
    double average = 0.0;
    int32_t nominal = 0;
    CalculateMasses(formula, mono, average, nominal);
    return nominal;
  }

 private:
  FormulaMasses Compute(const std::string& formula) {
    // Each call parses the formula again using the table set last, so a later SetElementTable
    // changes the results of later calls.
    const auto data = DataOf(table_);
    return ComputeFormulaMasses(ParseFormula(formula, *data), *data);
  }
  Ref<ElementTable> table_;
};

}  // namespace

void RegisterFormulaComponents() {
  Components::Register(FormulaValidator::kComponentName,
                       [] { return std::make_shared<FormulaValidatorObject>(); });
  Components::Register(FormulaMassCalculator::kComponentName,
                       [] { return std::make_shared<FormulaMassCalculatorObject>(); });
}

}  // namespace velmora::chemistry
