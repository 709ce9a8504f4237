#pragma once
// The program's application object and the general error dialog, which shows an error that
// escaped an event handler of the user-interface thread, after which the program goes on. The
// other kind of message the user sees, the information box titled "提示", is the platform's
// (platform/MessageBoxes.h), so that the download dialogs show the same box.

#include "platform/MessageBoxes.h"

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>

class QTranslator;
class QWidget;

// Turns every exception that leaves an event handler into the general error dialog, so that
// no error ends the program.
class TApplication : public QApplication {
  Q_OBJECT
public:
  TApplication(int &argc, char **argv);
  bool notify(QObject *AReceiver, QEvent *AEvent) override;
};

// The text of an error as the general error dialog shows it: what() of a standard exception
// (read as UTF-8), or a fixed text for anything else.
QString ExceptionText(std::exception_ptr AError);

// Puts Qt's own texts into Chinese: loads qtbase_zh_CN from Qt's translations folder into the
// application, so that the standard buttons read 确定 and the folder chooser is Chinese like
// the rest of the window. Returns the translator (owned by the application; deleting it takes
// the texts out again), or nullptr when the file is not installed: Qt's texts then stay
// English. The application object runs it when it is made.
QTranslator *InstallToolkitTranslations();

// The application title, "Quirewell": the title of the general error dialog.
QString ApplicationTitle();
// Sets the application title; the program's start and its main window's creation do this.
void SetApplicationTitle();

// Where a form sends the general error dialog's text: an empty sink means the real dialog. A
// form takes its sinks as options (TMainFormOptions, with the information box's
// TInfoMessageSink), so tests and the tour record the messages instead of showing them; there
// is no global switch.
using TGeneralErrorSink = std::function<void(const QString &AText)>;

// Shows the general error dialog (modal, error icon, the application's title) with AText, or
// hands the text to ASink when one is given.
void ShowGeneralError(const QString &AText, const TGeneralErrorSink &ASink = {});
// Shows the dialog for an exception caught in a handler.
void ShowHandlerException(std::exception_ptr AError, const TGeneralErrorSink &ASink = {});

// Runs AHandler; an exception that escapes it goes to the general error dialog (or ASink).
// Event handlers of the windows are run through this, so that the dialog appears whatever the
// application object is (tests run under a plain QApplication).
void RunGuarded(const std::function<void()> &AHandler, const TGeneralErrorSink &ASink = {});

// AHandler of AObject as a callable for a signal (or an event): it runs through RunGuarded with
// ASink. The window and its tabs connect their controls' signals through this.
template <class TObject, class... TArgs>
auto GuardedHandler(TObject *AObject, void (TObject::*AHandler)(TArgs...), TGeneralErrorSink ASink) {
  return [AObject, AHandler, ASink = std::move(ASink)](TArgs... AArgs) {
    RunGuarded([&] { (AObject->*AHandler)(AArgs...); }, ASink);
  };
}
