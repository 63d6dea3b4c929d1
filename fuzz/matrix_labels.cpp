// Board labels come from the server as they were typed: any bytes as the labels of a group's
// indicatives and securities must build both matrix forms and the group's page without a crash,
// every cell inside the matrix, and lose nothing the layouts promise to show: every label of a
// security that is not a matrix label, and every three-word indicative of a fixing group whose
// first word is one period or two, turn up in the matrix or below it.
//
// Input: lines; a line starting with "i" is an indicative's label, any other line a security's
// (the first byte dropped).
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "broker/Registration.h"
#include "framework/protocol/Registration.h"
#include "framework/text/TextConvert.h"
#include "tests/broker/BrokerTestClient.h"
#include "trader/matrix/CurveMatrix.h"

namespace {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "matrix_labels: %s\n", what);
  std::abort();
}

size_t WordCount(const std::string& text, const std::string& separators) {
  size_t words = 0;
  bool inWord = false;
  for (char c : text) {
    const bool separator = separators.find(c) != std::string::npos;
    if (!separator && !inWord) ++words;
    inWord = !separator;
  }
  return words;
}

// Up to count bytes of line from pos; nothing when the line is shorter than pos.
std::string Slice(const std::string& line, size_t pos, size_t count = std::string::npos) {
  return pos < line.size() ? line.substr(pos, count) : std::string();
}

bool Shows(const TCurveMatrix& m, const std::string& text) {
  for (const TMatrixCell& cell : m.Cells) {
    if (cell.Text == text) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::unique_ptr<QCoreApplication> app =
      std::make_unique<QCoreApplication>(*argc, *argv);
  RegisterFrameworkClasses();
  RegisterBrokerClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  TTestBrokerClient bc;
  TInstrumentGroup group;
  group.GroupId = 7;
  group.Description = "CapsFloors Live USD";
  bc.Put(*bc.GetInstrumentGroupDList(), group);
  TExtendedInstrumentGroup ext;
  ext.GroupId = 7;
  ext.BidOfferFormatString = "0.00";
  ext.IndicativeFormatString = "0.000";
  std::vector<std::string> securities;
  std::vector<std::string> indicatives;
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  uint32_t key = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    ++key;
    if (line[0] == 'i') {
      TIndicative ind;
      ind.SecurityId = key;
      ind.InstrumentGroupId = 7;
      ind.BoardLabel = Slice(line, 1);
      ind.PriceStr = Slice(line, 1, 4);
      bc.Put(*bc.GetIndicativeDList(), ind);
      indicatives.push_back(ind.BoardLabel);
    } else {
      TSecurityDefinition def;
      def.SecurityId = key;
      def.InstrumentGroupId = 7;
      def.BoardLabel = Slice(line, 1);
      bc.Put(*bc.GetSecurityDefinitionDList(), def);
      TSecurityMarketView view;
      view.SecurityId = key;
      view.BidPriceStr = Slice(line, 1, 3);
      view.BidSizeStr = Slice(line, 2, 2);
      bc.Put(*bc.GetSecurityMarketViewDList(), view);
      securities.push_back(def.BoardLabel);
    }
  }

  const TCurveMatrix period = BuildPeriodMatrix(bc, group);
  const TCurveMatrix fixing = BuildFixingMatrix(bc, group);
  for (const TCurveMatrix* m : {&period, &fixing}) {
    Require(m->RowCount >= 1 && m->ColCount >= 1, "an empty matrix");
    Require(m->Cells.size() == static_cast<size_t>(m->RowCount) * m->ColCount, "cells");
    for (int row = 0; row < m->RowCount; ++row) {
      for (int col = 0; col < m->ColCount; ++col) {
        PlanMatrixCell(bc, *m, col, row, group.Description, &ext);
      }
    }
    MatrixHtml(bc, *m, group.Description, ext);
  }
  for (const std::string& label : securities) {
    if (WordCount(UpperCase(label), " ") != 2) Require(Shows(period, label), "period others");
    if (WordCount(UpperCase(label), " ,") != 3) Require(Shows(fixing, label), "fixing others");
  }
  for (const std::string& label : indicatives) {
    if (WordCount(label, " ") != 3) continue;
    const size_t from = label.find_first_not_of(' ');
    const std::string first = label.substr(from, label.find(' ', from) - from);
    size_t xs = 0;
    for (char c : UpperCase(first)) xs += c == 'X';
    if (xs > 1) continue;
    // Its first word heads a block row, or the whole label stands below the matrix.
    Require(Shows(fixing, first) || Shows(fixing, label), "fixing indicative lost");
  }
  std::vector<std::string> labels = indicatives;
  SortPeriodLabels(labels);
  Require(labels.size() == indicatives.size(), "sort lost a label");
  return 0;
}
