#pragma once

// What the main window offers the trader windows and the "Resubmit Orders" window beside
// TMainServices: the trader windows it owns and saves with the screen, the user's speed keys, the
// About box and the run's order history. The main window implements it and registers itself while
// it exists, so that those windows need nothing of the main window's class and no include runs
// from them back to it.
//
// Borrowed: TraderServices() is nullptr before the main window exists and after it has gone (a
// trader window shown alone, as in tests, has none). Look it up when it is used; never keep it
// across a nested event loop. GUI thread only.

class TDataSet;
class TQueryResultsFromDB;
class TSpeedKeys;
class TTraderClientForm;

class TTraderServices {
 public:
  virtual ~TTraderServices() = default;
  // A new trader window (not shown) that the main window owns and frees when it goes; hand it to
  // AddTraderWindow when it should be saved with the screen.
  virtual TTraderClientForm& NewTraderClientFm() = 0;
  // Appends window to the trader windows the screen settings save, in opening order.
  virtual void AddTraderWindow(TTraderClientForm& window) = 0;
  // Takes a closing window off that list; its owner stays the main window.
  virtual void RemoveTraderClientFm(TTraderClientForm* window) = 0;
  // The user's speed keys: the list's record, else one just saved that the server has not echoed
  // yet; nullptr when there is neither.
  virtual const TSpeedKeys* SpeedKeys() = 0;
  // Help > About.
  virtual void A1Click() = 0;
  // Every order-history answer of the run, appended; never cleared.
  virtual TDataSet& OrderHistory() = 0;
  // A query answer for the order history: appended, then the open "Resubmit Orders" window
  // refilters.
  virtual void OnQueryResults(TQueryResultsFromDB& results) = 0;
};

// The registered main window's trader services, or nullptr.
TTraderServices* TraderServices();
void SetTraderServices(TTraderServices* services);
