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
