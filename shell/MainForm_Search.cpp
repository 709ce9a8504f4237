// The main window's side of the search tab (shell/SearchTab.cpp): a search that the tab asks
// for runs in the session, and the selected hits become tasks.

#include "shell/MainForm_Unit.h"

#include "search/SearchListModel.h"
#include "search/SearchWenkuThread_Unit1.h"

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTreeView>

void TMainForm::ConnectSearchHandlers() {
  connect(SearchPanelTabSheet, &TSearchTab::SearchRequested, this, Guarded(&TMainForm::StartSearch));
  connect(SearchPanelTabSheet, &TSearchTab::DownloadRequested, this, Guarded(&TMainForm::AddSelectedToTasks));
}

void TMainForm::StartSearch(qint32 sortOrder) {
  // 1-3. Empty the list and the line of the search before; all sort labels as links, the one
  // of sortOrder as the current order.
  SearchPanelTabSheet->ShowSearchStart(sortOrder);
  // 4. The type code of the first checked radio button.
  const qint32 BookType = SearchPanelTabSheet->BookType();
  // 5-7. The session's search: the address (keyword exactly as typed, then the type code,
  // then the sort order), the page count setting with the rules, and the worker, which starts
  // at once and frees itself when it ends.
  FSession->StartSearch(SearchEdit->text(), BookType, sortOrder, SearchPageCount(), ShowSearchListModel);
}

bool TMainForm::SearchButtonHitTest(int X, int Y) const { return SearchPanelTabSheet->SearchButtonHitTest(X, Y); }

void TMainForm::AddSelectedToTasks() {
  const int Count = ShowSearchListModel->HitCount();
  const QItemSelectionModel *Selection = ShowSearchListView->selectionModel();
  // Hits downloaded already and passed over (the setting 跳过已下载的文档): the line under
  // the results says so.
  int Skipped = 0;
  QString SkippedTitle;
  for (int Row = 0; Row < Count && Row < ShowSearchListModel->HitCount(); ++Row)
    if (Selection->isRowSelected(Row, QModelIndex())) {
      const TWenkuFile Hit = ShowSearchListModel->Hit(Row);
      if (AddTaskDownWenkuData(Hit).Skipped) {
        ++Skipped;
        SkippedTitle = Hit.wfFileTitle;
      }
    }
  SearchPanelTabSheet->ShowSkipped(Skipped, SkippedTitle);
}
