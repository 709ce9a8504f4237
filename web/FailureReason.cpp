/*
 * Turns a failed fetch into a plain reason value, and a reason into the Chinese words shown for
 * it. FailureReasonOf reduces an EHttpError to a kind, plus the status number for HTTP status
 * errors, and drops the error's message text. FailureReasonText later takes such a value, gets the
 * fixed words from Text and may add a rule key. Kinds such as FolderNotWritable or PageNotMatched
 * never come out of FailureReasonOf, but Text has words for them too. No state is shared between
 * the calls.
 */
#include "web/FailureReason.h"

#include "web/HttpClient.h"

TFailureReason FailureReasonOf(const EHttpError &AError) {
  switch (AError.Kind) {
    case THttpErrorKind::BadUrl:
      return {TFailureKind::BadAddress};
    case THttpErrorKind::Connect:
      // Detail refines Kind: THttpClient sets ConnectionRefused or NoSuchHost where it can tell,
      // and any other connect failure falls through to NoConnection.
      if (AError.Detail == THttpErrorDetail::ConnectionRefused) return {TFailureKind::Refused};
      if (AError.Detail == THttpErrorDetail::NoSuchHost) return {TFailureKind::NoSuchHost};
      return {TFailureKind::NoConnection};
    case THttpErrorKind::Broken:
      return {TFailureKind::Broken};
    // Covers connecting, the TLS handshake, reading and too slow a response; a time-out while
    // reaching the proxy or opening its tunnel arrives as Proxy with ProxyNoAnswer instead.
    case THttpErrorKind::Timeout:
      return {TFailureKind::Timeout};
    case THttpErrorKind::Status:
      return {TFailureKind::Status, AError.Status};
    case THttpErrorKind::Decompress:
      return {TFailureKind::Decompress};
    case THttpErrorKind::Stopped:
      return {};
    case THttpErrorKind::Tls:
      if (AError.Detail == THttpErrorDetail::UntrustedCertificate) return {TFailureKind::UntrustedCertificate};
      return {TFailureKind::Tls};
    case THttpErrorKind::Proxy:
      // Every path of this inner switch returns, so control cannot run on past the Proxy case.
      switch (AError.Detail) {
        case THttpErrorDetail::BadProxy:
          return {TFailureKind::BadProxy};
        case THttpErrorDetail::ProxyNoSuchHost:
          return {TFailureKind::ProxyNoSuchHost};
        case THttpErrorDetail::ProxyRefused:
          return {TFailureKind::ProxyRefused};
        case THttpErrorDetail::ProxyAuthRequired:
          return {TFailureKind::ProxyAuthRequired};
        case THttpErrorDetail::ProxyTargetUnreachable:
          return {TFailureKind::ProxyTargetUnreachable};
        case THttpErrorDetail::ProxyNoAnswer:
          return {TFailureKind::ProxyNoAnswer};
        case THttpErrorDetail::ProxyBroken:
          return {TFailureKind::ProxyBroken};
        default:
          return {TFailureKind::ProxyUnreachable};
      }
  }
  // Reached only by a Kind outside the cases above, which then reads as None and shows no text.
  return {};
}

namespace {

QString Text(const TFailureReason &AReason) {
  // With no default label, compilers can warn when a new TFailureKind has no words here.
  switch (AReason.Kind) {
    case TFailureKind::None:
      return QString();
    case TFailureKind::BadAddress:
      return QStringLiteral("网址无效");
    case TFailureKind::Refused:
      return QStringLiteral("连接被拒绝");
    case TFailureKind::NoSuchHost:
      return QStringLiteral("找不到服务器");
    case TFailureKind::NoConnection:
      return QStringLiteral("无法连接服务器");
    case TFailureKind::Broken:
      return QStringLiteral("连接中断或回应有误");
    case TFailureKind::Timeout:
      return QStringLiteral("连接超时");
    case TFailureKind::Status:
      return QStringLiteral("状态 %1").arg(AReason.Status);
    case TFailureKind::Decompress:
      return QStringLiteral("回应无法解压");
    case TFailureKind::UntrustedCertificate:
      return QStringLiteral("证书不受信任");
    case TFailureKind::Tls:
      return QStringLiteral("安全连接失败");
    case TFailureKind::FolderNotWritable:
      return QStringLiteral("下载文件夹无法写入");
    case TFailureKind::PageNotMatched:
      return QStringLiteral("页面与规则不符");
    case TFailureKind::BadRule:
      return QStringLiteral("规则中的表达式无效");
    case TFailureKind::OutOfMemory:
      return QStringLiteral("内存不足");
    case TFailureKind::Unexpected:
      return QStringLiteral("意外错误");
    case TFailureKind::DocumentTooLarge:
      return QStringLiteral("文档过大");
    case TFailureKind::OutsideDownloadFolder:
      return QStringLiteral("保存位置不在下载文件夹");
    case TFailureKind::BadProxy:
      return QStringLiteral("代理服务器地址无效");
    case TFailureKind::ProxyNoSuchHost:
      return QStringLiteral("找不到代理服务器");
    case TFailureKind::ProxyRefused:
      return QStringLiteral("代理服务器拒绝连接");
    case TFailureKind::ProxyUnreachable:
      return QStringLiteral("无法连接代理服务器");
    case TFailureKind::ProxyAuthRequired:
      return QStringLiteral("代理服务器要求验证");
    case TFailureKind::ProxyTargetUnreachable:
      return QStringLiteral("代理服务器无法连接到目标");
    case TFailureKind::ProxyNoAnswer:
      return QStringLiteral("代理服务器没有响应");
    case TFailureKind::ProxyBroken:
      return QStringLiteral("代理服务器中断连接或回应有误");
  }
  return QString();
}

}  // namespace

QString FailureReasonText(const TFailureReason &AReason) {
  const QString Words = Text(AReason);
  // A rule key set on any other kind is ignored, and an empty key adds no empty brackets.
  if (AReason.Rule.isEmpty() || (AReason.Kind != TFailureKind::PageNotMatched && AReason.Kind != TFailureKind::BadRule))
    return Words;
  // Full-width brackets, as Chinese text uses: BadRule with "PageTextPerl" gives
  // "规则中的表达式无效（PageTextPerl）".
  return Words + u'\uFF08' + AReason.Rule + u'\uFF09';
}
