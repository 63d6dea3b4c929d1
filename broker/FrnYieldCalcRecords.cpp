/*
 * Each call copies the definition's terms into a fresh TFrnNote and hands it to the overload that
 * takes a note, whose bool, result and error text go back unchanged. Nothing is kept between
 * calls; curve points go into the TFrnCurves the caller owns.
 */
#include "broker/FrnYieldCalcRecords.h"

TFrnNote FrnNoteOf(const TSecurityDefinition& definition) {
  TFrnNote note;
  note.Callable = definition.Callable;
  note.MaturityDate = definition.MaturityDate;
  note.CallableDate = definition.CallableDate;
  note.SettlementDate = definition.SettlementDate;
  note.Coupon = definition.Coupon;
  note.Redemption = definition.Redemption;
  note.Frequency = definition.Frequency;
  note.Spread = definition.Spread;
  note.YearCalc = definition.YearCalc;
  note.Curve = definition.Curve;
  return note;
}

void LoadCurvePoint(TFrnCurves& curves, const TYieldCurve& point) {
  curves.LoadCurvePoint(point.Curve, point.DateLabel, point.dt, point.Rate);
}

bool FrnPriceToMargin(const TFrnCurves& curves, const TSecurityDefinition& definition,
                      std::string_view cleanPrice, std::string& result, std::string& errorText) {
  // FrnNoteOf yields a TFrnNote, so overload resolution picks the note version; passing the
  // definition itself would call this function again without end.
  return FrnPriceToMargin(curves, FrnNoteOf(definition), cleanPrice, result, errorText);
}

bool FrnMarginToPrice(const TFrnCurves& curves, const TSecurityDefinition& definition,
                      std::string_view margin, std::string& price, std::string& errorText) {
  return FrnMarginToPrice(curves, FrnNoteOf(definition), margin, price, errorText);
}
