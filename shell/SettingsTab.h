#pragma once
// The main window's settings tab: its controls, filled from the settings when the user opens
// the tab and read back into them when the user saves, and the folder chooser. Saving (the
// checks, the settings file, the queue's limit) is the window's, asked for by the tab's signal.

#include "shell/Application.h"
#include "shell/AppSettings.h"

#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The settings page's folder chooser: returns the chosen folder, or the empty text on cancel.
// AStartFolder is empty when the box's folder does not exist.
using TFolderChooser = std::function<QString(QWidget *AParent, const QString &APrompt, const QString &AStartFolder)>;

class TSettingsTab : public QWidget {
  Q_OBJECT
public:
  // AFolderChooser: the browse button's chooser (empty: the desktop's folder dialog).
  // AErrorSink: where an error that escapes one of the tab's handlers goes (empty: the general
  // error dialog).
  TSettingsTab(TFolderChooser AFolderChooser, TGeneralErrorSink AErrorSink, QWidget *AParent = nullptr);

  // Shows ASettings; the save button is disabled until the user changes something.
  void FillConfigTab(const TAppSettings &ASettings);
  // The page count the box shows; throws when none is selected (its text is empty).
  int ShownSearchPageCount() const;
  // The download folder as typed.
  QString TypedDownloadPath() const;
  // Whether the proxy the page shows can be saved: a mode other than 使用以下代理, or an
  // address Proxy::ParseAddress reads.
  bool ShownProxyIsValid() const;
  // Sets ASettings from the page, with APageCount and the folder ADownloadPath (both checked
  // by the caller). The proxy: the mode and address shown; a password typed replaces the held
  // one, an empty box keeps it, an address without a user drops it.
  void ReadInto(TAppSettings &ASettings, int APageCount, const QString &ADownloadPath) const;
  // The proxy's boxes show ASettings' proxy: the mode, the address with its user, an empty
  // password box (its placeholder says when a password is held).
  void FillProxy(const TAppSettings &ASettings);
  // After a save: the box shows the saved folder and the save button is disabled.
  void ShowSaved(const QString &ADownloadPath);
  // The folder chooser, started at AStartFolder (empty when that does not exist); a chosen
  // folder goes into the box with a separator at its end, a cancel changes nothing.
  void ChooseDownloadFolder(const QString &AStartFolder);
  // The line on local rules: how many rules of AFileName (Rolay.local.ini) are in force.
  void ShowLocalRules(int ACount, const QString &AFileName);

  // Controls. Each carries its name as objectName().
  QGroupBox *GeneralGroupBox = nullptr;
  QCheckBox *AddTaskShowDownPanelCheckBox = nullptr;
  QCheckBox *SkipDownloadedCheckBox = nullptr;
  QGroupBox *SearchGroupBox = nullptr;
  QLabel *SearchPageCountLabel = nullptr;
  QComboBox *SearchPageCountComboBox = nullptr;
  QGroupBox *DownGroupBox = nullptr;
  QLabel *DownloadPathLabel = nullptr;
  QLineEdit *DownloadPathEdit = nullptr;
  QPushButton *BrowseButton = nullptr;
  QLabel *MaxRunningTasksLabel = nullptr;
  QComboBox *MaxRunningTasksComboBox = nullptr;  // "1" to "10", then "不限" (no limit)
  QLabel *SaveEncodingLabel = nullptr;
  QComboBox *SaveEncodingComboBox = nullptr;  // "GBK", "UTF-8"
  QGroupBox *RulesGroupBox = nullptr;
  QLabel *LocalRulesLabel = nullptr;  // whether rules of Rolay.local.ini are in force
  QGroupBox *NetworkGroupBox = nullptr;
  QLabel *ProxyLabel = nullptr;
  QComboBox *ProxyModeComboBox = nullptr;  // "不使用代理", "使用系统代理", "使用以下代理"
  QLabel *ProxyAddressLabel = nullptr;
  QLineEdit *ProxyAddressEdit = nullptr;  // the address with its user, never its password
  QLabel *ProxyPasswordLabel = nullptr;
  QLineEdit *ProxyPasswordEdit = nullptr;  // masked, and never filled: empty keeps the held password
  QPushButton *SaveConfigButton = nullptr;

Q_SIGNALS:
  // The browse button: the window gives the folder to start the chooser at.
  void BrowseRequested();
  // The save button.
  void SaveRequested();

private:
  void CreateControls();
  void CreateNetworkControls();
  void ProxyModeComboBoxChange();
  void ConnectHandlers();
  // One handler for the six edits of the page: the save button is enabled.
  void SearchPageCountComboBoxChange();

  template <class... TArgs>
  auto Guarded(void (TSettingsTab::*AHandler)(TArgs...)) {
    return GuardedHandler(this, AHandler, FErrorSink);
  }

  const TFolderChooser FFolderChooser;
  const TGeneralErrorSink FErrorSink;
};
