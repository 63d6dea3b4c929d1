-- The demo's historical tables: the versions the deals, their CDS confirmations and the
-- confirmation overrides had before the run. The list server makes its query database from
-- this text at start and adds the run's versions to it; the deal blotter's History reads them.
-- Deal 1: made, its buyer's brokerage corrected, checked out by the buyer's broker. Deal 2:
-- made, its amount overridden. Deal 3: made, its seller corrected, restructuring added to its
-- CDS terms, an override of its amount set and removed again, its buyer's brokerage overridden.
create table a_matcheddealrecord (
  DealRecordId integer,
  DealTypeID integer,
  IsSellerMaker integer,
  DealTime text collate DATETEXT,
  StartDate text collate DATETEXT,
  EndDate text collate DATETEXT,
  SecurityId integer,
  Rate text,
  Amount text,
  AmountCcyID integer,
  ConfirmAmount text,
  BuyerOrderId integer,
  BuyerUserId integer,
  BuyerAccountId integer,
  BuyerBrokerUserId integer,
  SellerOrderId integer,
  SellerUserId integer,
  SellerAccountId integer,
  SellerBrokerUserId integer,
  BuyerAgentId integer,
  SellerAgentId integer,
  BuyerBrokerageBP text,
  BuyerBrokerageAmt text,
  BuyerBrokerageCcyID integer,
  ConfirmBuyerBrokerage text,
  SellerBrokerageBP text,
  SellerBrokerageAmt text,
  SellerBrokerageCcyID integer,
  ConfirmSellerBrokerage text,
  BuyerBrokerCheckedOut integer,
  BuyerBrokerCheckoutTime text collate DATETEXT,
  BuyerBrokerCheckoutUserID integer,
  BuyerBrokerCheckoutReason text,
  SellerBrokerCheckedOut integer,
  SellerBrokerCheckoutTime text collate DATETEXT,
  SellerBrokerCheckoutUserID integer,
  SellerBrokerCheckoutReason text,
  BuyerTraderCheckedOut integer,
  BuyerTraderCheckoutTime text collate DATETEXT,
  BuyerTraderCheckoutUserID integer,
  BuyerTraderCheckoutReason text,
  SellerTraderCheckedOut integer,
  SellerTraderCheckoutTime text collate DATETEXT,
  SellerTraderCheckoutUserID integer,
  SellerTraderCheckoutReason text,
  IsDeleted integer,
  SYSTEM_DateTime text collate DATETEXT,
  SYSTEM_UserID integer,
  SYSTEM_IsArchived integer,
  SYSTEM_IsDeleted integer
);
create table a_CDSConfirmation (
  DealRecordId integer,
  Restructuring integer,
  BuyInCap integer,
  FirstPaymentDate text collate DATETEXT,
  SYSTEM_DateTime text collate DATETEXT,
  SYSTEM_UserID integer,
  SYSTEM_IsArchived integer,
  SYSTEM_IsDeleted integer
);
create table a_ConfirmationOverRide (
  ConfirmationOverRideID integer,
  DealRecordId integer,
  BuySide integer,
  SellSide integer,
  FieldName text,
  Value text,
  SYSTEM_DateTime text collate DATETEXT,
  SYSTEM_UserID integer,
  SYSTEM_IsArchived integer,
  SYSTEM_IsDeleted integer
);
insert into a_matcheddealrecord (DealRecordId, DealTypeID, IsSellerMaker, DealTime, StartDate, EndDate, SecurityId, Rate, Amount, AmountCcyID, ConfirmAmount, BuyerOrderId, BuyerUserId, BuyerAccountId, BuyerBrokerUserId, SellerOrderId, SellerUserId, SellerAccountId, SellerBrokerUserId, BuyerBrokerageAmt, BuyerBrokerageCcyID, ConfirmBuyerBrokerage, SellerBrokerageAmt, SellerBrokerageCcyID, ConfirmSellerBrokerage, BuyerBrokerCheckedOut, SellerBrokerCheckedOut, BuyerTraderCheckedOut, SellerTraderCheckedOut, IsDeleted, SYSTEM_DateTime, SYSTEM_UserID, SYSTEM_IsArchived, SYSTEM_IsDeleted)
  values (1, 1, 1, '2026-12-11 13:42:07.000', '2026-12-12 00:00:00.000', '2031-12-20 00:00:00.000', 2, '120', '10', 1, '10,000,000.00 USD', 31, 1, 1, 3, 32, 5, 4, 3, '400', 1, '400.00 USD', '500', 1, '500.00 USD', 0, 0, 0, 0, 0, '2026-12-11 13:42:07.000', 1, 0, 0);
insert into a_matcheddealrecord (DealRecordId, DealTypeID, IsSellerMaker, DealTime, StartDate, EndDate, SecurityId, Rate, Amount, AmountCcyID, ConfirmAmount, BuyerOrderId, BuyerUserId, BuyerAccountId, BuyerBrokerUserId, SellerOrderId, SellerUserId, SellerAccountId, SellerBrokerUserId, BuyerBrokerageAmt, BuyerBrokerageCcyID, ConfirmBuyerBrokerage, SellerBrokerageAmt, SellerBrokerageCcyID, ConfirmSellerBrokerage, BuyerBrokerCheckedOut, SellerBrokerCheckedOut, BuyerTraderCheckedOut, SellerTraderCheckedOut, IsDeleted, SYSTEM_DateTime, SYSTEM_UserID, SYSTEM_IsArchived, SYSTEM_IsDeleted)
  values (1, 1, 1, '2026-12-11 13:42:07.000', '2026-12-12 00:00:00.000', '2031-12-20 00:00:00.000', 2, '120', '10', 1, '10,000,000.00 USD', 31, 1, 1, 3, 32, 5, 4, 3, '500', 1, '500.00 USD', '500', 1, '500.00 USD', 0, 0, 0, 0, 0, '2026-12-11 15:10:00.000', 3, 0, 0);
insert into a_matcheddealrecord (DealRecordId, DealTypeID, IsSellerMaker, DealTime, StartDate, EndDate, SecurityId, Rate, Amount, AmountCcyID, ConfirmAmount, BuyerOrderId, BuyerUserId, BuyerAccountId, BuyerBrokerUserId, SellerOrderId, SellerUserId, SellerAccountId, SellerBrokerUserId, BuyerBrokerageAmt, BuyerBrokerageCcyID, ConfirmBuyerBrokerage, SellerBrokerageAmt, SellerBrokerageCcyID, ConfirmSellerBrokerage, BuyerBrokerCheckedOut, BuyerBrokerCheckoutTime, BuyerBrokerCheckoutUserID, SellerBrokerCheckedOut, BuyerTraderCheckedOut, SellerTraderCheckedOut, IsDeleted, SYSTEM_DateTime, SYSTEM_UserID, SYSTEM_IsArchived, SYSTEM_IsDeleted)
  values (1, 1, 1, '2026-12-11 13:42:07.000', '2026-12-12 00:00:00.000', '2031-12-20 00:00:00.000', 2, '120', '10', 1, '10,000,000.00 USD', 31, 1, 1, 3, 32, 5, 4, 3, '500', 1, '500.00 USD', '500', 1, '500.00 USD', 1, '2026-12-11 16:02:15.000', 3, 0, 0, 0, 0, '2026-12-11 16:02:15.000', 3, 0, 0);
insert into a_matcheddealrecord (DealRecordId, DealTypeID, IsSellerMaker, DealTime, StartDate, EndDate, SecurityId, Rate, Amount, AmountCcyID, ConfirmAmount, BuyerOrderId, BuyerUserId, BuyerAccountId, BuyerBrokerUserId, SellerOrderId, SellerUserId, SellerAccountId, SellerBrokerUserId, BuyerBrokerageBP, BuyerBrokerageAmt, BuyerBrokerageCcyID, ConfirmBuyerBrokerage, SellerBrokerageBP, SellerBrokerageAmt, SellerBrokerageCcyID, ConfirmSellerBrokerage, BuyerBrokerCheckedOut, SellerBrokerCheckedOut, BuyerTraderCheckedOut, SellerTraderCheckedOut, IsDeleted, SYSTEM_DateTime, SYSTEM_UserID, SYSTEM_IsArchived, SYSTEM_IsDeleted)
  values (2, 1, 0, '2026-12-11 14:18:51.000', '2026-12-12 00:00:00.000', '2031-12-20 00:00:00.000', 18, '245.5', '5', 1, '5,000,000.00 USD', 33, 2, 2, 3, 34, 1, 1, 3, '0.5', '250', 1, '.5 bp = 250.00 USD', '0.5', '250', 1, '.5 bp = 250.00 USD', 0, 0, 0, 0, 0, '2026-12-11 14:18:51.000', 2, 0, 0);
insert into a_matcheddealrecord (DealRecordId, DealTypeID, IsSellerMaker, DealTime, StartDate, EndDate, SecurityId, Rate, Amount, AmountCcyID, ConfirmAmount, BuyerOrderId, BuyerUserId, BuyerAccountId, BuyerBrokerUserId, SellerOrderId, SellerUserId, SellerAccountId, SellerBrokerUserId, BuyerBrokerageBP, BuyerBrokerageAmt, BuyerBrokerageCcyID, ConfirmBuyerBrokerage, SellerBrokerageAmt, SellerBrokerageCcyID, ConfirmSellerBrokerage, BuyerBrokerCheckedOut, SellerBrokerCheckedOut, BuyerTraderCheckedOut, SellerTraderCheckedOut, IsDeleted, SYSTEM_DateTime, SYSTEM_UserID, SYSTEM_IsArchived, SYSTEM_IsDeleted)
  values (3, 2, 1, '2026-12-11 15:05:36.000', '2026-12-12 00:00:00.000', '2036-12-20 00:00:00.000', 26, '88.3', '25', 1, '25,000,000.00 USD', 35, 4, 3, 3, 36, 2, 4, 3, '0.25', '625', 1, '.25 bp = 625.00 USD', '625', 1, '625.00 USD', 0, 0, 0, 0, 0, '2026-12-11 15:05:36.000', 4, 0, 0);
insert into a_matcheddealrecord (DealRecordId, DealTypeID, IsSellerMaker, DealTime, StartDate, EndDate, SecurityId, Rate, Amount, AmountCcyID, ConfirmAmount, BuyerOrderId, BuyerUserId, BuyerAccountId, BuyerBrokerUserId, SellerOrderId, SellerUserId, SellerAccountId, SellerBrokerUserId, BuyerBrokerageBP, BuyerBrokerageAmt, BuyerBrokerageCcyID, ConfirmBuyerBrokerage, SellerBrokerageAmt, SellerBrokerageCcyID, ConfirmSellerBrokerage, BuyerBrokerCheckedOut, SellerBrokerCheckedOut, BuyerTraderCheckedOut, SellerTraderCheckedOut, IsDeleted, SYSTEM_DateTime, SYSTEM_UserID, SYSTEM_IsArchived, SYSTEM_IsDeleted)
  values (3, 2, 1, '2026-12-11 15:05:36.000', '2026-12-12 00:00:00.000', '2036-12-20 00:00:00.000', 26, '88.3', '25', 1, '25,000,000.00 USD', 35, 4, 3, 3, 36, 2, 2, 3, '0.25', '625', 1, '.25 bp = 625.00 USD', '625', 1, '625.00 USD', 0, 0, 0, 0, 0, '2026-12-11 15:20:00.000', 3, 0, 0);
insert into a_CDSConfirmation (DealRecordId, Restructuring, BuyInCap, FirstPaymentDate, SYSTEM_DateTime, SYSTEM_UserID, SYSTEM_IsArchived, SYSTEM_IsDeleted)
  values (3, 0, 1, '2027-03-22 00:00:00.000', '2026-12-11 15:05:36.000', 3, 0, 0);
insert into a_CDSConfirmation (DealRecordId, Restructuring, BuyInCap, FirstPaymentDate, SYSTEM_DateTime, SYSTEM_UserID, SYSTEM_IsArchived, SYSTEM_IsDeleted)
  values (3, 1, 1, '2027-03-22 00:00:00.000', '2026-12-11 15:30:00.000', 3, 0, 0);
insert into a_ConfirmationOverRide (ConfirmationOverRideID, DealRecordId, BuySide, SellSide, FieldName, Value, SYSTEM_DateTime, SYSTEM_UserID, SYSTEM_IsArchived, SYSTEM_IsDeleted)
  values (3, 3, 1, 1, 'ConfirmAmount', '25,000,000.00 USD (two legs)', '2026-12-11 15:40:00.000', 3, 0, 0);
insert into a_ConfirmationOverRide (ConfirmationOverRideID, DealRecordId, BuySide, SellSide, FieldName, Value, SYSTEM_DateTime, SYSTEM_UserID, SYSTEM_IsArchived, SYSTEM_IsDeleted)
  values (3, 3, 1, 1, 'ConfirmAmount', '25,000,000.00 USD (two legs)', '2026-12-11 15:45:00.000', 3, 0, 1);
insert into a_ConfirmationOverRide (ConfirmationOverRideID, DealRecordId, BuySide, SellSide, FieldName, Value, SYSTEM_DateTime, SYSTEM_UserID, SYSTEM_IsArchived, SYSTEM_IsDeleted)
  values (1, 2, 1, 1, 'ConfirmAmount', '5,000,000.00 USD (net of fees)', '2026-12-11 16:10:00.000', 3, 0, 0);
insert into a_ConfirmationOverRide (ConfirmationOverRideID, DealRecordId, BuySide, SellSide, FieldName, Value, SYSTEM_DateTime, SYSTEM_UserID, SYSTEM_IsArchived, SYSTEM_IsDeleted)
  values (2, 3, 1, 1, 'ConfirmBuyerBrokerage', '0.25 bp = 625.00 USD (agreed by phone)', '2026-12-11 16:20:00.000', 3, 0, 0);

-- The demo's order history: two weeks of finished orders before the day the query database is
-- made (scripts/run makes build/run/demo/History.sqlite from this text with tools/listserver's
-- querydb when it is missing; remove that file to make it again for today). Ten orders a day on the first eight securities,
-- for the four accounts and their traders, bids and offers, some withdrawn and some filled;
-- OrderIds from 100001 on, clear of the live orders'. Dates are ISO text in DATETEXT columns
-- (tools/listserver/README.md, "Dialect and dates").
create table historicalorder (
  OrderId integer, SecurityId integer, IsBid integer, WorkMissedAmount integer, IsLive integer,
  WasCanceled integer, OrderPrice text, OrderYield text, OrderInitialAmount text,
  OrderCurrentAmount text, OrderCompletedAmount text, SubmitTime text collate DATETEXT,
  CancelTime text collate DATETEXT, OnBehalfOfAccountId integer, OriginatingSessionId integer,
  OperatorDLSUserId integer, TraderDLSUserId integer, BrokerDLSUserId integer,
  SYSTEM_DateTime text collate DATETEXT, SYSTEM_UserID integer, SYSTEM_IsArchived integer,
  SYSTEM_IsDeleted integer);

insert into historicalorder
with recursive n(i) as (select 0 union all select i + 1 from n where i < 139),
  o(i, day, security, account, trader, isBid, price, amount, minute) as (
    select i, 14 - i / 10, 1 + (i * 3) % 8, 1 + i % 4,
      -- the traders of the accounts 1 to 4
      case 1 + i % 4 when 1 then 1 when 2 then 2 when 3 then 4 else 5 end,
      (i / 2) % 2 = 0,
      -- a price near the security's level, in steps of 0.5
      printf('%g', 60 + ((i * 3) % 8) * 12 + (i % 7) * 0.5),
      case i % 3 when 0 then '5' when 1 then '10' else '15' end,
      8 * 60 + (i % 10) * 47 + i % 13
    from n)
select 100001 + i, security, isBid, 0, 0, i % 3 <> 2, price, '', amount,
  case when i % 3 = 2 then '0' else amount end,
  case when i % 3 = 2 then amount else '0' end,
  datetime('now', 'localtime', 'start of day', '-' || day || ' days', '+' || minute || ' minutes'),
  datetime('now', 'localtime', 'start of day', '-' || day || ' days',
           '+' || (minute + 20 + i % 90) || ' minutes'),
  account, 0, trader, trader, 0,
  datetime('now', 'localtime', 'start of day', '-' || day || ' days', '+' || minute || ' minutes'),
  trader, 0, 0
from o;
