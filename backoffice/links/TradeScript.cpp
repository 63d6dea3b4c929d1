/*
 * Plays a script one line per Tick. The line is split into fields and Current moves to the
 * following line before the statement runs, so that a statement can overwrite Current to jump.
 * Loops keep their state in the script itself: Loop writes its pass number into its own line, and
 * LoopEnd sends Current back to that line. Account and security picked by one statement stay in
 * the player for the orders of later ones. A field that fails to convert throws EConvertError,
 * which Tick turns into the tick's error text.
 */
#include "backoffice/links/TradeScript.h"

#include <cmath>
#include <limits>

#include "framework/errors/Exceptions.h"
#include "framework/text/NumberText.h"
#include "framework/text/TextConvert.h"

namespace {

// Lets the statement methods read fields 1 to 4 without checking the size; a missing argument
// reads as one blank.
constexpr size_t kPaddingFields = 10;

[[noreturn]] void NotInteger(const std::string& text) {
  throw EConvertError("'" + text + "' is not a valid integer value");
}

// A decimal integer, as the platform's integer reader takes it, within [min, max].
int64_t Integer(const std::string& text, int64_t min = INT32_MIN, int64_t max = INT32_MAX) {
  TIntegerForm form;
  form.LeadingBlanks = TBlanks::Spaces;
  form.Min = min;
  form.Max = max;
  const auto value = ReadInteger(text, form).Whole();
  if (!value) NotInteger(text);
  return *value;
}

// Seconds as whole milliseconds (the fraction cut off) within 0 to the 32-bit range.
int32_t Milliseconds(const std::string& text) {
  const auto seconds = TryStrToFloat(text);
  if (!seconds) throw EConvertError("'" + text + "' is not a valid floating point value");
  const double ms = std::trunc(*seconds * 1000);
  // Written as a negated range test so that NaN, for which both comparisons are false, is refused
  // too. "0.5" gives 500.
  if (!(ms >= 0 && ms <= std::numeric_limits<int32_t>::max())) {
    throw EConvertError("'" + text + "' is not a valid time in seconds");
  }
  return static_cast<int32_t>(ms);
}

bool HasWord(const std::vector<std::string>& fields, const char* word) {
  return fields[1] == word || fields[2] == word || fields[3] == word;
}

}  // namespace

// Since each space becomes its own comma, a doubled space shifts the arguments: "Loop  3 A" gives
// "Loop", "", "3", "A". Inside double quotes a space also turns into a comma, but the item stays
// in one piece.
std::vector<std::string> SplitScriptLine(std::string_view line) {
  std::string text(line);
  for (char& c : text) {
    if (c == ' ') c = ',';
  }
  // Leaves out the zero character, which ends the whole split below.
  const auto blank = [](char c) { return c >= 1 && c <= ' '; };
  std::vector<std::string> fields;
  size_t p = 0;
  while (p < text.size() && blank(text[p])) ++p;
  while (p < text.size() && text[p] != '\0') {
    std::string item;
    if (text[p] == '"') {
      ++p;
      for (;;) {
        if (p >= text.size()) break;
        if (text[p] == '"') {
          // A doubled quote inside a quoted item stands for one quote and does not end the item.
          if (p + 1 < text.size() && text[p + 1] == '"') {
            item.push_back('"');
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item.push_back(text[p++]);
      }
    } else {
      const size_t start = p;
      while (p < text.size() && static_cast<unsigned char>(text[p]) > ' ' && text[p] != ',') ++p;
      item = text.substr(start, p - start);
    }
    fields.push_back(std::move(item));
    while (p < text.size() && blank(text[p])) ++p;
    if (p < text.size() && text[p] == ',') {
      // A comma at the very end still has an empty field after it.
      if (p + 1 >= text.size()) fields.emplace_back();
      do {
        ++p;
      } while (p < text.size() && blank(text[p]));
    }
  }
  // An empty line has no field of its own; it gets ten here and one more below, so field 0 is a
  // blank, which matches no keyword.
  fields.insert(fields.end(), kPaddingFields, " ");
  // A line of many fields still has the padding after its own.
  while (fields.size() < kPaddingFields + 1) fields.emplace_back(" ");
  return fields;
}

// The host takes only n above 0, so 0 is answered here; this lets a statement give equal bounds or
// no variance. A negative n, as from "Bid 10 5", becomes the tick's error.
int64_t TTradeScriptPlayer::Random(int64_t n) {
  if (n < 0) throw EConvertError("'" + std::to_string(n) + "' is not a valid range");
  return n == 0 ? 0 : host_.Random(n);
}

TTradeScriptPlayer::TTick TTradeScriptPlayer::Tick() {
  TTick tick;
  if (!Current || *Current >= Lines.size()) {
    Current.reset();
    return tick;
  }
  const size_t line = *Current;
  // The statement as written, for its error: a Loop rewrites its line.
  const std::string statement = SplitScriptLine(Lines[line])[0];
  // The whole line is upper-cased, so keywords and loop names match in any case.
  const std::vector<std::string> fields = SplitScriptLine(UpperCase(Lines[line]));
  const bool last = line + 1 == Lines.size();
  // Done before the statement runs: Loop and LoopEnd may then replace Current, and a statement
  // that fails is passed over instead of being played again.
  if (!last) {
    Current = line + 1;
    tick.TimerOn = true;
  } else {
    Current.reset();
  }
  try {
    const std::string& keyword = fields[0];
    bool renew = true;
    if (keyword == "LOOP") {
      Loop(fields, line);
    } else if (keyword == "TRADE") {
      renew = Trade(fields);
    } else {
      renew = Run(fields);
    }
    // A LoopEnd on the last line has set Current again, so the timer must go on.
    if (last && Current) tick.TimerOn = true;
    // Read after the statement, so a DefaultWait already applies to its own tick. A Trade that
    // sent nothing, or an error, leaves the interval unset.
    if (renew) tick.Interval = DefaultWait;
  } catch (const EConvertError& e) {
    tick.Error = "Line " + std::to_string(line + 1) + ": " + statement + ": " + e.what();
  }
  return tick;
}

bool TTradeScriptPlayer::Run(const std::vector<std::string>& fields) {
  const std::string& keyword = fields[0];
  if (keyword == "DEFAULTWAIT") {
    DefaultWait = Milliseconds(fields[1]);
  } else if (keyword == "DELAY") {
    host_.Sleep(std::chrono::milliseconds(Milliseconds(fields[1])));
  } else if (keyword == "LOOPEND") {
    LoopEnd(fields);
  } else if (keyword == "SETACCOUNT") {
    // Pick throws before the assignment, so a bad id leaves the earlier account in place and the
    // host is not told.
    AccountId = Pick(fields);
    host_.Picked(true, AccountId);
  } else if (keyword == "SETSECURITY") {
    SecurityId = Pick(fields);
    host_.Picked(false, SecurityId);
  } else if (keyword == "BID") {
    Order(fields, true);
  } else if (keyword == "OFFER") {
    Order(fields, false);
  }
  return true;
}

// "Loop 2 A" becomes "LOOP 2 A 1", then "LOOP 2 A 2" on the second visit; on the third, count and
// pass are the same text, so the body has run twice and play jumps behind the LOOPEND.
void TTradeScriptPlayer::Loop(const std::vector<std::string>& fields, size_t loopLine) {
  const std::string& count = fields[1];
  const std::string& name = fields[2];
  const std::string& iteration = fields[3];
  if (count == iteration) {
    // Drops the pass number, so that a loop inside another one starts afresh on the outer loop's
    // next pass.
    Lines[loopLine] = fields[0] + " " + count + " " + name;
    const std::string end = "LOOPEND " + name;
    for (size_t i = loopLine + 1; i < Lines.size(); ++i) {
      if (SameText(Lines[i], end)) {
        // With nothing behind the LOOPEND, Current is emptied; the timer stays on for one more
        // tick, which finds no line and stops it.
        Current = i + 1 < Lines.size() ? std::optional<size_t>(i + 1) : std::nullopt;
        return;
      }
    }
    return;
  }
  const int64_t next = Trim(iteration).empty() ? 1 : Integer(iteration) + 1;
  if (next > INT32_MAX) NotInteger(iteration);
  Lines[loopLine] = fields[0] + " " + count + " " + name + " " + std::to_string(next);
}

// Searches from the top, so the first Loop of that name wins; with none, play goes on with the
// next line.
void TTradeScriptPlayer::LoopEnd(const std::vector<std::string>& fields) {
  // The loop's own line: its keyword and its name, never a line that only contains them.
  for (size_t i = 0; i < Lines.size(); ++i) {
    const std::vector<std::string> loop = SplitScriptLine(UpperCase(Lines[i]));
    if (loop[0] == "LOOP" && loop[2] == fields[1]) {
      Current = i;
      return;
    }
  }
}

// Draws one of the non-blank arguments: "SetAccount 7 9 12" has three candidates, and a draw of 1
// gives 9. Padding is left out, or it could be drawn. Only the drawn field is converted, so a bad
// one fails just when its turn comes.
uint32_t TTradeScriptPlayer::Pick(const std::vector<std::string>& fields) {
  std::vector<const std::string*> candidates;
  for (size_t i = 1; i < fields.size(); ++i) {
    if (!Trim(fields[i]).empty()) candidates.push_back(&fields[i]);
  }
  if (candidates.empty()) NotInteger("");
  const int64_t index = Random(static_cast<int64_t>(candidates.size()));
  return static_cast<uint32_t>(Integer(*candidates[index], 0, UINT32_MAX));
}

// "Bid 5 10 100 10" gives an amount of 5 + (0 to 4), so 5 to 9 and never the maximum, and a price
// of 100 + 5 - (0 to 9), so 96 to 105.
void TTradeScriptPlayer::Order(const std::vector<std::string>& fields, bool isBid) {
  const int64_t min = Integer(fields[1]);
  const int64_t max = Integer(fields[2]);
  const int64_t rate = Integer(fields[3]);
  const int64_t variance = Integer(fields[4]);
  const int64_t amount = min + Random(max - min);
  // Half the variance rounded down, as an integer division of a non-negative variance does.
  const int64_t price = rate + variance / 2 - Random(variance);
  if (amount < INT32_MIN || amount > INT32_MAX) NotInteger(std::to_string(amount));
  TScriptOrder order;
  order.SecurityId = SecurityId;
  order.AccountId = AccountId;
  order.IsBid = isBid;
  order.Price = std::to_string(price);
  order.Amount = std::to_string(amount);
  host_.SendOrder(order);
}

bool TTradeScriptPlayer::Trade(const std::vector<std::string>& fields) {
  bool buy = HasWord(fields, "BUY");
  const bool sell = HasWord(fields, "SELL");
  // With both words a draw picks the side; with neither, buy stays false and the order is a sell.
  if (buy && sell) buy = Random(2) == 0;
  // A buy is priced from the best offer and a sell from the best bid, so the order meets the other
  // side of the market.
  const auto quote = host_.BestQuote(SecurityId, buy);
  if (!quote || Trim(quote->first).empty() || Trim(quote->second).empty()) return false;
  TScriptOrder order;
  order.SecurityId = SecurityId;
  order.AccountId = AccountId;
  order.IsBid = buy;
  order.IsCounter = true;
  order.Price = quote->first;
  order.Amount = quote->second;
  host_.SendOrder(order);
  return true;
}
