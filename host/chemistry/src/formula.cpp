/*
 * Parses formula text by recursive descent and sums element masses. Parser walks the text once
 * with pos_. ParseGroup handles one level of parentheses and recurses at each '(', and ReadCount
 * reads the digits after a symbol or ')'. Add merges a repeated symbol into its first term, which
 * keeps the order of first appearance.
 */
#include "velmora/host/chemistry/formula.h"

#include <cctype>
#include <cmath>
#include <limits>

#include "velmora/framework/error.h"

namespace velmora::chemistry {

namespace {

constexpr int32_t kInvalidFormula = 10;
constexpr int32_t kInvalidCharacter = 11;
// ReadCount checks after each digit, so a value is at most about 1e9 before the check fires; a
// group product is at most 1e8 × 1e8 = 1e16, well inside int64.
constexpr int64_t kMaxCount = 100000000;  // far above any molecule; keeps sums exact

[[noreturn]] void Invalid(const std::string& detail = {}) {
  throw Error(kInvalidFormula, detail.empty() ? "The formula is not valid."
                                              : "The formula is not valid: " + detail + ".");
}

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class Parser {
 public:
  Parser(std::string_view text, const ElementData& elements) : text_(text), elements_(elements) {}

  std::vector<FormulaTerm> Parse() {
    if (text_.empty()) Invalid();
    // All characters are checked first, so error 11 wins over error 10 even after a malformed
    // part: "C((#" raises 11.
    for (char c : text_) {
      if (!IsUpper(c) && !IsLower(c) && !IsDigit(c) && c != '(' && c != ')') {
        throw Error(kInvalidCharacter, "The formula contains an invalid character.");
      }
    }
    std::vector<FormulaTerm> terms;
    ParseGroup(terms, 0);
    if (pos_ != text_.size()) Invalid();  // an unmatched ')'
    return terms;
  }

 private:
  // A sequence of symbols and groups, each with an optional count, up to ')' or the end.
  void ParseGroup(std::vector<FormulaTerm>& terms, int depth) {
    bool any = false;
    // The loop stops at ')' without consuming it; the caller at depth > 0 consumes it, and at
    // depth 0 a leftover ')' is unbalanced.
    while (pos_ < text_.size() && text_[pos_] != ')') {
      const char c = text_[pos_];
      if (c == '(') {
        ++pos_;
        std::vector<FormulaTerm> inner;
        ParseGroup(inner, depth + 1);
        if (pos_ >= text_.size() || text_[pos_] != ')') Invalid("unbalanced parenthesis");
        ++pos_;
        const int64_t factor = ReadCount();
        // Inner counts are multiplied and then merged: "(CH3)2" gives C 2 and H 6.
        for (auto& t : inner) Add(terms, t.symbol, t.count * factor);
      } else if (IsUpper(c)) {
        size_t end = pos_ + 1;
        while (end < text_.size() && IsLower(text_[end])) ++end;
        const std::string symbol(text_.substr(pos_, end - pos_));
        pos_ = end;
        // An upper-case letter starts a new symbol, so "CO" is C and O while "Co" is one symbol.
        if (elements_.Find(symbol) == nullptr) Invalid("unknown element " + symbol);
        Add(terms, symbol, ReadCount());
      } else {
        Invalid();  // a count without a symbol, or a symbol starting lower-case
      }
      any = true;
    }
    if (!any) Invalid(depth > 0 ? "empty parentheses" : "");
    if (depth == 0 && pos_ < text_.size()) Invalid("unbalanced parenthesis");
  }

  int64_t ReadCount() {
    // With no digits the count is 1; "0" is read as 0, so "C0" yields a term with count 0.
    if (pos_ >= text_.size() || !IsDigit(text_[pos_])) return 1;
    int64_t value = 0;
    while (pos_ < text_.size() && IsDigit(text_[pos_])) {
      value = value * 10 + (text_[pos_] - '0');
      if (value > kMaxCount) Invalid("count too large");
      ++pos_;
    }
    return value;
  }

  static void Add(std::vector<FormulaTerm>& terms, const std::string& symbol, int64_t count) {
    for (auto& t : terms) {
      if (t.symbol == symbol) {
        t.count += count;
        // The sum is checked after merging, so "C60000000C60000000" fails although each count is
        // within the bound.
        if (t.count > kMaxCount) Invalid("count too large");
        return;
      }
    }
    terms.push_back({symbol, count});
  }

  std::string_view text_;
  const ElementData& elements_;
  size_t pos_ = 0;
};

}  // namespace

std::vector<FormulaTerm> ParseFormula(std::string_view formula, const ElementData& elements) {
  return Parser(formula, elements).Parse();
}

FormulaMasses ComputeFormulaMasses(const std::vector<FormulaTerm>& composition,
                                   const ElementData& elements) {
  FormulaMasses masses;
  for (const auto& term : composition) {
    const Element* element = elements.Find(term.symbol);
    // Uses the same message as the parser, so a composition built elsewhere fails the same way.
    if (element == nullptr) Invalid("unknown element " + term.symbol);
    const IsotopeEntry& main = element->MostAbundant();
    const auto n = static_cast<double>(term.count);
    masses.monoisotopic += n * main.mass;
    masses.average += n * element->AverageMass();
    // Monoisotopic and nominal masses both use the most abundant isotope; nominal is summed as
    // integers, with no rounding.
    masses.nominal += term.count * main.massNumber;
  }
  return masses;
}

}  // namespace velmora::chemistry
