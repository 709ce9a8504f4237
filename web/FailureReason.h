#pragma once
// Why a fetch, a result page or a download failed, as a plain value that workers hand to the
// window with their last report, and the words the window shows for it. The one place that
// turns failures into the user's language.

#include <QString>

#include <utility>

class EHttpError;

enum class TFailureKind {
  None,                   // nothing failed, or nothing is known
  BadAddress,             // not an http or https address with a host
  Refused,                // the connection was refused
  NoSuchHost,             // the host's name has no address
  NoConnection,           // the connection could not be made for another reason
  Broken,                 // the connection broke, the answer was malformed or too large
  Timeout,                // no data within the read time-out
  Status,                 // an HTTP status other than 200 (Status holds it)
  Decompress,             // a compressed body that cannot be inflated
  UntrustedCertificate,   // the server's certificate does not verify
  Tls,                    // the secure connection failed otherwise
  FolderNotWritable,      // the document cannot be written into its folder
  PageNotMatched,         // a page that does not match the rules
  BadRule,                // a pattern of the rules that is empty or does not compile
  OutOfMemory,            // an allocation failed
  Unexpected,             // any other error the worker did not foresee
  DocumentTooLarge,       // the walk reached its bound on pages or on collected text
  OutsideDownloadFolder,  // the task's file is not directly in its download folder: nothing is done
  // The proxy failed, not the service:
  BadProxy,                // the proxy's address does not read
  ProxyNoSuchHost,         // the proxy's name has no address
  ProxyRefused,            // the proxy refused the connection or to serve it
  ProxyUnreachable,        // the proxy cannot be connected to for another reason
  ProxyAuthRequired,       // the proxy wants a user and password it did not get or turned down
  ProxyTargetUnreachable,  // the proxy cannot reach the service
  ProxyNoAnswer,           // the proxy did not answer in time
  ProxyBroken,             // the proxy closed the connection or answered wrongly
};

struct TFailureReason {
  TFailureReason(TFailureKind AKind = TFailureKind::None, int AStatus = 0, QString ARule = QString())
      : Kind(AKind), Status(AStatus), Rule(std::move(ARule)) {}

  TFailureKind Kind = TFailureKind::None;
  int Status = 0;  // for Kind == Status
  // For PageNotMatched and BadRule: the key of the rule that did not match or does not compile
  // ("PageTextPerl"), when known.
  QString Rule;

  friend bool operator==(const TFailureReason &, const TFailureReason &) = default;
};

// The reason of a failed fetch. The program stopping is no failure of the fetch: None.
TFailureReason FailureReasonOf(const EHttpError &AError);

// The reason in Chinese, e.g. "连接被拒绝", "状态 404", "页面与规则不符（PageTextPerl）"; the
// empty text for None.
QString FailureReasonText(const TFailureReason &AReason);
