/*
 * Enters the broker's record and request classes into the class registry, with a compile-time
 * check that ties their number to the reserved id range.
 */
#include "broker/BrokerAppServer_GeneratedBaseClasses.h"

#include <iterator>

#include "broker/Registration.h"

// The class objects are fetched when this function runs, not during static initialisation, and are
// passed on in array order.
void RegisterBrokerClasses() {
  const TSerializableClass* const classes[] = {
      &TUserInfo::StaticClass(),
      &TTradingAccount::StaticClass(),
      &TBMsgNewOrder::StaticClass(),
      &TBMsgNewOrderAck::StaticClass(),
      &TBMsgCancelOrder::StaticClass(),
      &TBMsgActivateOrder::StaticClass(),
      &TSecurityDefinition::StaticClass(),
      &TInstrumentGroup::StaticClass(),
      &TSecurityMarketView::StaticClass(),
      &TOrder::StaticClass(),
      &THistoricalOrder::StaticClass(),
      &TMatchedDealRecord::StaticClass(),
      &TBMsgUpdateOrder::StaticClass(),
      &TInstitutionRecord::StaticClass(),
      &TSystemParameter::StaticClass(),
      &TFlash::StaticClass(),
      &TBMsgUpdateFlash::StaticClass(),
      &TClientWindowSettings::StaticClass(),
      &TClientTabSettings::StaticClass(),
      &TClientWindowPalette::StaticClass(),
      &TTradeEvent::StaticClass(),
      &THistoricalTradeEvent::StaticClass(),
      &TEventFilter::StaticClass(),
      &TYieldCurve::StaticClass(),
      &TSpeedKeys::StaticClass(),
      &THolidayRecord::StaticClass(),
      &TExtendedInstrumentGroup::StaticClass(),
      &TIndicative::StaticClass(),
      &TCDSConfirmation::StaticClass(),
      &TConfirmationOverRide::StaticClass(),
      &TConfirmationLayoutHeader::StaticClass(),
      &TConfirmationLayoutDetail::StaticClass(),
      &TBMsgCheckOut::StaticClass(),
      &TForeignKeyInformation::StaticClass(),
      &TDealTypes::StaticClass(),
      &TCurrencies::StaticClass(),
      &TConfirmationType::StaticClass(),
      &TConfirmation::StaticClass(),
  };
  // With ids 14000 to 14037 the range holds 14037 - 14000 + 1 = 38 classes, so the array needs 38
  // entries. A new class needs both an entry here and a higher kLastBrokerClassId, or the build
  // stops. Only the number is compared, not which classes are listed.
  static_assert(std::size(classes) == kLastBrokerClassId - kFirstBrokerClassId + 1);
  for (const TSerializableClass* cls : classes) RegisterSerializableClass(*cls);
}
