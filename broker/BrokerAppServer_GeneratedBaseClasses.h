#pragma once

// The broker's 38 record and request classes (class ids 14000 to 14037), declared by family in
// the BrokerRecords*.h headers this one gathers. Every class follows the generated record pattern
// of framework/records/Record.h and has no operation of its own; the key of each is its first ULONG
// member. broker/Registration.h puts them into the class registry.

#include "broker/BrokerRecordsConfirmations.h"
#include "broker/BrokerRecordsMarket.h"
#include "broker/BrokerRecordsRequests.h"
#include "broker/BrokerRecordsScreens.h"
#include "broker/BrokerRecordsTrading.h"
#include "broker/BrokerRecordsUsers.h"
