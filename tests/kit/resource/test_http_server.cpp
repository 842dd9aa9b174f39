/*
 * Listens on a free local port and, once a request's header block is complete, answers it from the
 * route table. Each connection gets its own buffer, which lives until the socket disconnects.
 */
#include "test_http_server.h"

#include <QTcpSocket>

TestHttpServer::TestHttpServer() {
    // Port 0 picks a free port, which url() reads back through serverPort.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, &TestHttpServer::onConnection);
}

QString TestHttpServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
}

void TestHttpServer::onConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // The buffer is freed in the disconnected handler, together with the socket.
        auto* request = new QByteArray;
        connect(socket, &QTcpSocket::disconnected, socket, [socket, request] {
            delete request;
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
            request->append(socket->readAll());
            // Waits for the blank line that ends the headers; request bodies are never read.
            if (!request->contains("\r\n\r\n") || request->isEmpty()) return;
            // Splits a request line such as "GET /img.png HTTP/1.1" on spaces, so that element 1
            // is the path.
            const QList<QByteArray> line = request->left(request->indexOf("\r\n")).split(' ');
            request->clear();
            const QByteArray path = line.size() > 1 ? line[1] : QByteArray();
            // Counted before the stall check, so stalled requests also count as served.
            ++served_;
            const Response r = routes_.value(path, Response{404, "text/plain", "missing"});
            // A stalled route sends nothing and leaves the socket open.
            if (r.stall) return;
            QByteArray out = "HTTP/1.0 " + QByteArray::number(r.status) + " X\r\n";
            out += "Content-Type: " + r.type + "\r\n";
            out += "Content-Length: " + QByteArray::number(r.body.size()) +
                   "\r\nConnection: close\r\n\r\n";
            out += r.body;
            socket->write(out);
            // With Connection: close set, the client sees the end of the body when the socket
            // closes.
            socket->disconnectFromHost();
        });
    }
}
