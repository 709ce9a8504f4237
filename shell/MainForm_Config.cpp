// The main window's side of the settings tab (shell/SettingsTab.cpp): the tab filled with the
// live settings when the user opens it, the folder chooser's start, and saving: the checks,
// the settings file and the queue's limit and skip rule.

#include "shell/MainForm_Unit.h"

#include "download/DownQueue.h"

#include <QFileInfo>

void TMainForm::ConnectConfigHandlers() {
  connect(ConfigTabSheet, &TSettingsTab::BrowseRequested, this, Guarded(&TMainForm::BrowseButtonClick));
  connect(ConfigTabSheet, &TSettingsTab::SaveRequested, this, Guarded(&TMainForm::SaveConfigButtonClick));
}

void TMainForm::FillConfigTab() {
  ConfigTabSheet->FillConfigTab(FSession->Settings());
  ShowLocalRules();
}

void TMainForm::ShowLocalRules() {
  ConfigTabSheet->ShowLocalRules(LocalRuleCount(FSession->RuleSources()), FSession->LocalRulesFileName());
}

void TMainForm::BrowseButtonClick() {
  const QString Start = FSession->Settings().AbsoluteFolder(ConfigTabSheet->TypedDownloadPath());
  ConfigTabSheet->ChooseDownloadFolder((!Start.isEmpty() && QFileInfo(Start).isDir()) ? Start : QString());
}

void TMainForm::SaveConfigButtonClick() {
  // Throws when no page count is selected (the shown text is empty); nothing changes then.
  const int PageCount = ConfigTabSheet->ShownSearchPageCount();
  const QString Typed = ConfigTabSheet->TypedDownloadPath();
  if (Typed.isEmpty()) {
    // An empty folder cannot be saved into: ask for one and change nothing.
    ShowInfo(this, QStringLiteral("请填写或选择下载保存路径!"));
    return;
  }
  // A relative folder is read as the settings read it (the home folder for "~", else the
  // settings file's folder), never against the current folder; it is saved and shown absolute.
  const QString Path = FSession->Settings().AbsoluteFolder(Typed);
  // A folder that cannot be made or written into would let every download fetch all its pages
  // and then fail: it is refused here, and nothing changes.
  const QString Problem = TAppSettings::DownloadFolderProblem(Path);
  if (!Problem.isEmpty()) {
    ShowInfo(this, QStringLiteral("下载保存路径无法创建或写入：") + WithTrailingSeparator(Path) + u'\n' + Problem);
    return;
  }
  if (!ConfigTabSheet->ShownProxyIsValid()) {
    ShowInfo(this, QStringLiteral("代理地址无效：请填写 http://主机:端口 或 socks5://主机:端口。"));
    return;
  }
  ConfigTabSheet->ReadInto(FSession->Settings(), PageCount, Path);
  // The queue takes the new limit at once: a higher one starts waiting downloads now.
  FDownQueue->SetLimit(FSession->Settings().MaxRunningTasks());
  FDownQueue->SetSkipDownloaded(FSession->Settings().SkipDownloaded());
  SaveConfig();
  ConfigTabSheet->FillProxy(FSession->Settings());
  ConfigTabSheet->ShowSaved(DownloadPath());
  ShowInfo(this, QStringLiteral("设置已经保存!"));
}
