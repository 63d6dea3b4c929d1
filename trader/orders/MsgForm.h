#pragma once

// TMsgDisplayFm: the wait window shown while a long action runs ("Downloading History..."): a
// blue borderless panel on top of everything. While it is shown every other visible window of
// the program is disabled, so clicks and keys to them are ignored and the user cannot close
// them, except the connection-status window, whose "Terminate Program" stays usable. It runs no
// event loop of its own: the action runs on and pumps events as it always does.
//
// Show makes and shows it and returns the guard that owns it; the guard closes it when it goes
// out of scope on every path, an exception's included, and the other windows come back enabled.
//
//   const TMsgDisplayFm::TGuard wait = TMsgDisplayFm::Show("Downloading History...");
//   ... the long action, which may call wait->SetMessage(...) ...
//
// The user cannot close it: Alt+F4 and the window system's close are swallowed. A close by the
// program itself (the application quitting) hides it and enables the others at once.
//
// GUI thread only.

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

class TMsgDisplayFm : public QWidget {
  Q_OBJECT

 public:
  // Owns the shown window; destroying it (or Close) closes the window and enables the others.
  class TGuard {
   public:
    explicit TGuard(std::unique_ptr<TMsgDisplayFm> form) : form_(std::move(form)) {}
    TMsgDisplayFm* operator->() const { return form_.get(); }
    TMsgDisplayFm* Form() const { return form_.get(); }
    // Closes it before the end of the scope.
    void Close() { form_.reset(); }

   private:
    std::unique_ptr<TMsgDisplayFm> form_;
  };

  // Client area as designed, in pixels.
  static constexpr int kClientWidth = 330;
  static constexpr int kClientHeight = 64;

  explicit TMsgDisplayFm(QWidget* parent = nullptr);
  // Enables again the windows it disabled.
  ~TMsgDisplayFm() override;

  // Shows text (Windows-1252) centred over the main window (or the screen) and disables the
  // other windows.
  [[nodiscard]] static TGuard Show(const std::string& text);

  QLabel* pnlMessage;

  // Sets the panel's text (Windows-1252) and repaints at once, for an action that does not return
  // to the event loop before it changes it again. Never throws: a failure leaves the old text.
  void SetMessage(const std::string& text) noexcept;

  // The windows it holds disabled, which it enables again.
  void DisableOtherWindows();
  void EnableOtherWindows();
  // The windows it disabled that still exist.
  std::vector<QWidget*> DisabledWindows() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Swallows the window system's close of a window it disabled.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<QPointer<QWidget>> disabled_;
};
