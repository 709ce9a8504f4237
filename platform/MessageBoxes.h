#pragma once
// The program's message boxes: modal, one OK button, their text always plain; and the
// information box titled "提示" that every window of the program shows through it.

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

// Where a window sends an information box instead of showing it: the parent, the text and the
// title. An empty sink means the real box. Windows take their sinks as options, so that tests
// and the tour record the messages; there is no global switch.
using TInfoMessageSink = std::function<void(QWidget *AParent, const QString &AText, const QString &ATitle)>;

// A modal box with AIcon, ATitle, AText and an OK button; returns when the user has closed it.
// Its text can carry text from the service, a rules file or an error, so it is plain text: Qt
// would otherwise take a text that begins with something like markup for rich text, apply it
// and load the pictures it names. With a parent the box is modal to that window only, so that
// the completion notice, a window of its own, stays usable; without one it blocks the program.
void ShowMessageBox(QMessageBox::Icon AIcon, const QString &ATitle, const QString &AText, QWidget *AParent);

// The title of the information box.
QString InfoMessageTitle();

// A modal information box with the title "提示" and the given text; returns when the user
// has closed it. With ASink, the sink gets the parent, the text and the title instead.
void ShowInfoMessage(QWidget *AParent, const QString &AText, const TInfoMessageSink &ASink = {});
