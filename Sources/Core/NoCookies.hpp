// Pieces every QNetworkAccessManager of ours shares: a jar that keeps no cookies, and a deleter
// that lets Qt finish with the object on its own thread.
#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QObject>
#include <QUrl>

namespace core {

// Keeps and hands out no cookies, whatever a request's attributes say.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// For std::unique_ptr of a QObject that may still be inside one of its own signals.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

} // namespace core
