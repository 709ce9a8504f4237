#pragma once
// The main window's search tab: the search box, the type filter, the sort labels, the results
// list with its model and painted rows, the line that tells how the search ended, and the
// download button. What is the tab's own runs here (the sort labels' look, Enter in the search
// box, the list's resize rule, the row pictures); a search and a download are the window's,
// asked for by the tab's signals.

#include "shell/Application.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeView;
class TSearchListDelegate;
class TSearchListModel;

class TSearchTab : public QWidget {
  Q_OBJECT
public:
  // AErrorSink: where an error that escapes one of the tab's handlers goes (empty: the
  // general error dialog).
  explicit TSearchTab(TGeneralErrorSink AErrorSink, QWidget *AParent = nullptr);

  // Empties the results list and the line under it, and shows the sort labels as links with
  // the one of ASortOrder (0, 1 or 2) as the current order.
  void ShowSearchStart(int ASortOrder);
  // The hits just added that were downloaded already and not queued again: the line under the
  // list says so after how the search ended (or alone, while it runs), until the next add or
  // search. ACount 0 clears it; ATitle names the one hit when ACount is 1.
  void ShowSkipped(int ACount, const QString &ATitle);
  // The type code of the first checked type button (0 for 全部).
  int BookType() const;
  // Whether the point (viewport coordinates of the results list) lies on a row's download
  // picture.
  bool SearchButtonHitTest(int X, int Y) const;

  // Controls. Each carries its name as objectName().
  QLabel *LogoImage = nullptr;
  QLineEdit *SearchEdit = nullptr;
  QPushButton *SearchButton = nullptr;
  QRadioButton *AllRadioButton = nullptr;
  QRadioButton *TXTRadioButton = nullptr;
  QRadioButton *DOCRadioButton = nullptr;
  QRadioButton *PDFRadioButton = nullptr;
  QRadioButton *PPTRadioButton = nullptr;
  QRadioButton *XLSRadioButton = nullptr;
  QLabel *SortLabel = nullptr;
  QLabel *Ob0Label = nullptr;
  QLabel *Ob2Label = nullptr;
  QLabel *Ob1Label = nullptr;
  QTreeView *ShowSearchListView = nullptr;
  TSearchListModel *ShowSearchListModel = nullptr;        // the hits (search/SearchListModel.h)
  TSearchListDelegate *ShowSearchListDelegate = nullptr;  // paints the rows
  QLabel *SearchResultLabel = nullptr;                    // how the last search ended, under the list
  QLabel *SearchHintLabel = nullptr;
  QPushButton *DownButton = nullptr;
  QLabel *FileTitleFontLabel = nullptr;  // hidden: font and colour of a row's title
  QLabel *SynopsisFont = nullptr;        // hidden: font and colour of a row's synopsis
  QLabel *DefaultFontLabel = nullptr;    // hidden: font and colour of the other cells

Q_SIGNALS:
  // A search in ASortOrder: the search button, Enter in the search box, a sort label shown as
  // a link.
  void SearchRequested(int ASortOrder);
  // The selected hits to the downloads: the download button, a row's download picture, a
  // double click on a row or Enter on the list.
  void DownloadRequested();

protected:
  // The events of the controls that have no signal for them: the search box's keys, the sort
  // labels' clicks, the results list's resizing.
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  void CreateControls();
  void ConnectHandlers();
  // What eventFilter does for one event; AConsumed set keeps the event from its control.
  void ControlEvent(QObject *AWatched, QEvent *AEvent, bool &AConsumed);

  void SearchButtonClick();
  void SearchEditKeyUp(int &Key);
  void Ob0LabelClick(QLabel *Sender);
  // A click on a row's download picture (the delegate's rule of press and release).
  void ShowSearchListViewMouseUp();
  // The list's activation, a double click on a row or Enter.
  void ShowSearchListViewDblClick();
  void ShowSearchListViewResize();
  void DownButtonClick();
  // The search worker told the list that its search ended: the line under the list says how.
  void ShowSearchResult();

  template <class... TArgs>
  auto Guarded(void (TSearchTab::*AHandler)(TArgs...)) {
    return GuardedHandler(this, AHandler, FErrorSink);
  }

  const TGeneralErrorSink FErrorSink;
  QString FSkippedText;  // ShowSkipped's part of the line under the list
};
