#pragma once

// Fills the floating-rate-note calculations from the broker's records: a security definition's
// terms and the yield-curve list's points. Same thread and error rules as broker/FrnYieldCalc.h.

#include <string>
#include <string_view>

#include "broker/BrokerRecordsMarket.h"
#include "broker/FrnYieldCalc.h"

// The terms the calculations read from a definition.
TFrnNote FrnNoteOf(const TSecurityDefinition& definition);

// Stores one yield-curve record's point (its Curve, DateLabel, dt and Rate) into the curves.
void LoadCurvePoint(TFrnCurves& curves, const TYieldCurve& point);

// FrnPriceToMargin and FrnMarginToPrice of a definition's terms.
bool FrnPriceToMargin(const TFrnCurves& curves, const TSecurityDefinition& definition,
                      std::string_view cleanPrice, std::string& result, std::string& errorText);
bool FrnMarginToPrice(const TFrnCurves& curves, const TSecurityDefinition& definition,
                      std::string_view margin, std::string& price, std::string& errorText);
