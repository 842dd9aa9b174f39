#pragma once

#include <QByteArray>
#include <QHash>
#include <QTcpServer>

// A tiny HTTP/1.0 server on 127.0.0.1 for network tests, served by the test's
// own event loop. Unknown paths answer 404; a route may also stall (accept the
// request and never answer).
class TestHttpServer : public QObject {
public:
    struct Response {
        int status = 200;
        QByteArray type = "application/octet-stream";
        QByteArray body;
        bool stall = false;
    };

    TestHttpServer();
    void route(const QByteArray& path, const Response& response) { routes_[path] = response; }
    QString url(const QString& path) const;
    // Requests answered (or stalled) so far.
    int served() const { return served_; }

private:
    void onConnection();

    QTcpServer server_;
    QHash<QByteArray, Response> routes_;
    int served_ = 0;
};
