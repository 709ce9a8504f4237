#include "shell/SearchTab.h"

#include "platform/Fonts.h"
#include "platform/FormWidgets.h"
#include "platform/Pictures.h"
#include "search/SearchListDelegate.h"
#include "search/SearchListModel.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

using FormWidgets::Button;
using FormWidgets::FontLabel;
using FormWidgets::Named;
using FormWidgets::ReportListView;

namespace {

// The colours of the sort labels: a link and the current order.
const QColor LinkColor(0, 0, 255);
const QColor CurrentColor(255, 0, 0);

// The key code of Enter (the main key and the one of the number pad alike).
constexpr int EnterKey = 13;

// What the resize rule keeps free besides the scroll bar and columns 1 to 4.
constexpr int ResizeMargin = 4;

void ShowAsLink(QLabel *ALabel, const QColor &AColor, bool AUnderline) {
  QPalette Palette = ALabel->palette();
  Palette.setColor(QPalette::WindowText, AColor);
  ALabel->setPalette(Palette);
  QFont Font = ALabel->font();
  Font.setUnderline(AUnderline);
  ALabel->setFont(Font);
  if (AUnderline)
    ALabel->setCursor(Qt::PointingHandCursor);
  else
    ALabel->unsetCursor();
}

}  // namespace

TSearchTab::TSearchTab(TGeneralErrorSink AErrorSink, QWidget *AParent)
    : QWidget(AParent), FErrorSink(std::move(AErrorSink)) {
  setObjectName(QStringLiteral("SearchPanelTabSheet"));
  CreateControls();
  ConnectHandlers();
}

void TSearchTab::ConnectHandlers() {
  ShowSearchListDelegate->SetTitleFont(FileTitleFontLabel->font(),
                                       FileTitleFontLabel->palette().color(QPalette::WindowText));
  ShowSearchListDelegate->SetSynopsisFont(SynopsisFont->font(), SynopsisFont->palette().color(QPalette::WindowText));
  ShowSearchListDelegate->SetDefaultFont(DefaultFontLabel->font(),
                                         DefaultFontLabel->palette().color(QPalette::WindowText));

  connect(SearchButton, &QPushButton::clicked, this, Guarded(&TSearchTab::SearchButtonClick));
  connect(ShowSearchListModel, &TSearchListModel::SearchEnded, this, Guarded(&TSearchTab::ShowSearchResult));
  connect(ShowSearchListModel, &TSearchListModel::WaitChanged, this, Guarded(&TSearchTab::ShowSearchResult));
  connect(DownButton, &QPushButton::clicked, this, Guarded(&TSearchTab::DownButtonClick));
  // The picture queues the selection as it stands when the button comes up on it; a double
  // click on a row and Enter (either key) on the list queue it too.
  connect(ShowSearchListDelegate, &TSearchListDelegate::PictureClicked, this,
          Guarded(&TSearchTab::ShowSearchListViewMouseUp));
  connect(ShowSearchListView, &QAbstractItemView::activated, this, Guarded(&TSearchTab::ShowSearchListViewDblClick));

  // The search box's keys, the sort labels' clicks, the list's held Enter and its resizing come
  // to eventFilter.
  for (QObject *Watched :
       std::initializer_list<QObject *>{SearchEdit, Ob0Label, Ob1Label, Ob2Label, ShowSearchListView})
    Watched->installEventFilter(this);
}

bool TSearchTab::eventFilter(QObject *AWatched, QEvent *AEvent) {
  // A handler's error goes to the error sink; the event is kept from its control as far as the
  // handler got (Consumed may be set before it fails).
  bool Consumed = false;
  RunGuarded([&] { ControlEvent(AWatched, AEvent, Consumed); }, FErrorSink);
  return Consumed;
}

void TSearchTab::ControlEvent(QObject *AWatched, QEvent *AEvent, bool &AConsumed) {
  const QEvent::Type Type = AEvent->type();
  if (AWatched == SearchEdit && Type == QEvent::KeyRelease) {
    // A key that the handler sets to 0 is kept from the edit, even when the search then fails.
    const auto *Key = static_cast<QKeyEvent *>(AEvent);
    if (Key->isAutoRepeat()) return;
    int KeyCode = (Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter) ? EnterKey : Key->key();
    const auto MarkConsumed = qScopeGuard([&] { AConsumed = KeyCode == 0; });
    SearchEditKeyUp(KeyCode);
  } else if (Type == QEvent::MouseButtonRelease &&
             (AWatched == Ob0Label || AWatched == Ob1Label || AWatched == Ob2Label)) {
    auto *Label = static_cast<QLabel *>(AWatched);
    const auto *Mouse = static_cast<QMouseEvent *>(AEvent);
    if (Mouse->button() == Qt::LeftButton && Label->rect().contains(Mouse->position().toPoint())) Ob0LabelClick(Label);
  } else if (AWatched == ShowSearchListView && Type == QEvent::KeyPress) {
    // A held Enter activates once: its repeats would queue the selection again and again.
    const auto *Key = static_cast<QKeyEvent *>(AEvent);
    AConsumed = Key->isAutoRepeat() && (Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter);
  } else if (AWatched == ShowSearchListView && Type == QEvent::Resize) {
    ShowSearchListViewResize();
  }
}

void TSearchTab::ShowSearchStart(int ASortOrder) {
  // Empty the list, and the line of the search before.
  ShowSearchListModel->Clear();
  FSkippedText.clear();
  SearchResultLabel->clear();
  // All labels as links, the one of ASortOrder as the current order.
  for (QLabel *Label : {Ob0Label, Ob1Label, Ob2Label}) ShowAsLink(Label, LinkColor, true);
  for (QLabel *Label : {Ob0Label, Ob1Label, Ob2Label})
    if (Label->property("tag").toInt() == ASortOrder) ShowAsLink(Label, CurrentColor, false);
}

int TSearchTab::BookType() const {
  for (QRadioButton *Radio :
       {AllRadioButton, TXTRadioButton, DOCRadioButton, PDFRadioButton, PPTRadioButton, XLSRadioButton})
    if (Radio->isChecked()) return Radio->property("tag").toInt();
  return 0;
}

void TSearchTab::ShowSearchResult() {
  QString Line = ShowSearchListModel->EndText();
  if (!Line.isEmpty() && !FSkippedText.isEmpty()) Line += QStringLiteral("　");
  SearchResultLabel->setText(Line + FSkippedText);
}

void TSearchTab::ShowSkipped(int ACount, const QString &ATitle) {
  if (ACount <= 0)
    FSkippedText.clear();
  else if (ACount == 1)
    FSkippedText = QStringLiteral("“%1”已经下载过，没有重新下载").arg(ATitle);
  else
    FSkippedText = QStringLiteral("%1 个文档已经下载过，没有重新下载").arg(ACount);
  ShowSearchResult();
}

void TSearchTab::SearchButtonClick() { Q_EMIT SearchRequested(0); }

void TSearchTab::SearchEditKeyUp(int &Key) {
  if (Key != EnterKey) return;
  Key = 0;
  Q_EMIT SearchRequested(0);
}

void TSearchTab::Ob0LabelClick(QLabel *Sender) {
  if (Sender->palette().color(QPalette::WindowText) == LinkColor)
    Q_EMIT SearchRequested(Sender->property("tag").toInt());
}

bool TSearchTab::SearchButtonHitTest(int X, int Y) const {
  return ShowSearchListDelegate->ButtonHitTest(ShowSearchListView, QPoint(X, Y));
}

void TSearchTab::ShowSearchListViewMouseUp() { Q_EMIT DownloadRequested(); }

void TSearchTab::ShowSearchListViewDblClick() { Q_EMIT DownloadRequested(); }

void TSearchTab::ShowSearchListViewResize() {
  const int ScrollBar =
      ShowSearchListView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ShowSearchListView);
  int FixedColumns = 0;
  for (int C = TSearchListModel::ColUpDateTime; C < TSearchListModel::ColumnCount; ++C)
    FixedColumns += TSearchListDelegate::DesignedWidth(C);
  ShowSearchListView->setColumnWidth(TSearchListModel::ColTitle,
                                     qMax(0, ShowSearchListView->width() - FixedColumns - ResizeMargin - ScrollBar));
}

void TSearchTab::DownButtonClick() { Q_EMIT DownloadRequested(); }

void TSearchTab::CreateControls() {
  QWidget *Page = this;

  LogoImage = Named(new QLabel(Page), "LogoImage");
  LogoImage->setPixmap(RenderSvg(QStringLiteral(":/Logo.svg"), QSize(137, 46)));
  LogoImage->setFixedSize(137, 46);

  SearchEdit = Named(new QLineEdit(Page), "SearchEdit");
  SearchEdit->setFont(SongFont(19));
  SearchButton = Button(QStringLiteral("搜索文库"), Page, "SearchButton");
  SearchButton->setMinimumHeight(SearchEdit->sizeHint().height());

  // Type filter: each button carries the service's type code as its tag.
  struct TRadio {
    QRadioButton *TSearchTab::*Member;
    const char *Name;
    const char *Caption;
    int Tag;
  };
  const TRadio Radios[] = {
      {&TSearchTab::AllRadioButton, "AllRadioButton", "全部", 0},
      {&TSearchTab::TXTRadioButton, "TXTRadioButton", "TXT", 5},
      {&TSearchTab::DOCRadioButton, "DOCRadioButton", "DOC", 1},
      {&TSearchTab::PDFRadioButton, "PDFRadioButton", "PDF", 2},
      {&TSearchTab::PPTRadioButton, "PPTRadioButton", "PPT", 3},
      {&TSearchTab::XLSRadioButton, "XLSRadioButton", "XLS", 4},
  };
  auto *RadioGroup = new QButtonGroup(Page);
  auto *FilterRow = new QHBoxLayout;
  FilterRow->setSpacing(10);
  for (const TRadio &R : Radios) {
    auto *Radio = Named(new QRadioButton(QString::fromUtf8(R.Caption), Page), R.Name);
    Radio->setProperty("tag", R.Tag);
    RadioGroup->addButton(Radio);
    FilterRow->addWidget(Radio);
    this->*R.Member = Radio;
  }
  AllRadioButton->setChecked(true);

  // Sort labels: each carries its sort code as its tag; ordinary text until the first search.
  FilterRow->addSpacing(24);
  SortLabel = Named(new QLabel(QStringLiteral("排序："), Page), "SortLabel");
  FilterRow->addWidget(SortLabel);
  struct TSortLabel {
    QLabel *TSearchTab::*Member;
    const char *Name;
    const char *Caption;
    int Tag;
  };
  const TSortLabel SortLabels[] = {
      {&TSearchTab::Ob0Label, "Ob0Label", "相关性", 0},
      {&TSearchTab::Ob2Label, "Ob2Label", "最多下载", 2},
      {&TSearchTab::Ob1Label, "Ob1Label", "最新上传", 1},
  };
  for (size_t I = 0; I < std::size(SortLabels); ++I) {
    if (I > 0) FilterRow->addWidget(new QLabel(QStringLiteral("|"), Page));
    const TSortLabel &S = SortLabels[I];
    auto *Label = Named(new QLabel(QString::fromUtf8(S.Caption), Page), S.Name);
    Label->setProperty("tag", S.Tag);
    this->*S.Member = Label;
    FilterRow->addWidget(Label);
  }
  FilterRow->addStretch(1);

  auto *SearchRow = new QHBoxLayout;
  SearchRow->addWidget(SearchEdit, 1);
  SearchRow->addWidget(SearchButton);

  auto *SearchBox = new QVBoxLayout;
  SearchBox->setSpacing(6);
  SearchBox->addLayout(SearchRow);
  SearchBox->addLayout(FilterRow);

  auto *Top = new QHBoxLayout;
  Top->setSpacing(12);
  Top->addWidget(LogoImage, 0, Qt::AlignTop);
  Top->addLayout(SearchBox, 1);

  ShowSearchListView = ReportListView(Page, "ShowSearchListView", QAbstractItemView::ExtendedSelection);
  // The hits' model gives the captions "文件标题", "上传时间", "页数", "下载次数", "操作"; the
  // columns start at their designed widths (TSearchListDelegate::DesignedWidth); the delegate
  // paints the 55 px rows.
  ShowSearchListModel = new TSearchListModel(ShowSearchListView);
  ShowSearchListDelegate = new TSearchListDelegate(ShowSearchListView);
  SetupSearchListView(ShowSearchListView, ShowSearchListModel, ShowSearchListDelegate);

  // Empty until a search ends; it keeps its line, so the list does not move when it fills.
  SearchResultLabel = Named(new QLabel(Page), "SearchResultLabel");
  SearchResultLabel->setTextFormat(Qt::PlainText);
  SearchResultLabel->setMinimumHeight(SearchResultLabel->fontMetrics().height());

  SearchHintLabel = Named(new QLabel(QStringLiteral("提示：下载器支持多选下载，按Ctrl或Shift加点击进行多选。"), Page),
                          "SearchHintLabel");
  DownButton = Button(QStringLiteral("下载所有选定的文档"), Page, "DownButton");
  auto *Bottom = new QHBoxLayout;
  Bottom->addWidget(SearchHintLabel);
  Bottom->addStretch(1);
  Bottom->addWidget(DownButton);

  FileTitleFontLabel = FontLabel(Page, "FileTitleFontLabel", 14, QColor(198, 79, 6));
  SynopsisFont = FontLabel(Page, "SynopsisFont", 12, QColor(153, 153, 153));
  DefaultFontLabel = FontLabel(Page, "DefaultFontLabel", 12, QColor(0, 0, 0));

  auto *Layout = new QVBoxLayout(Page);
  Layout->setContentsMargins(8, 8, 8, 8);
  Layout->setSpacing(8);
  Layout->addLayout(Top);
  Layout->addWidget(ShowSearchListView, 1);
  Layout->addWidget(SearchResultLabel);
  Layout->addLayout(Bottom);
}
