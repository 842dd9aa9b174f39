// Documents and stylesheets served over HTTP by an in-process server on
// 127.0.0.1. The server runs on its own thread, so it answers even while the
// kit waits synchronously for a linked stylesheet.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QHash>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>

#include "kit/css/istyle_sheet.h"
#include "kit/loader/iview_loader.h"
#include "kit/style/istyle.h"
#include "kit/view/iview.h"
#include "tests/support/patience.h"

namespace {

class HttpServerThread : public QThread {
public:
    // Holds pairs of request path and body; start() serves them until the object is destroyed.
    explicit HttpServerThread(QHash<QByteArray, QByteArray> files) : files_(std::move(files)) {}
    // Stops the server's event loop and joins the thread before the members are destroyed.
    ~HttpServerThread() override {
        quit();
        wait();
    }

    // Hides QThread::start and blocks until run() has bound a port, so the caller never reads
    // port_ before it is set.
    quint16 start() {
        QThread::start();
        ready_.acquire();
        return port_;
    }

    // Counts complete requests; the server thread increments it and the test reads it.
    std::atomic<int> requests{0};

protected:
    void run() override {
        QTcpServer server;
        // Port 0 lets the system choose a free port.
        server.listen(QHostAddress::LocalHost, 0);
        port_ = server.serverPort();
        // Sockets are children of the server, and each is deleted after it disconnects.
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { answer(s); });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        ready_.release();
        exec();
    }

private:
    void answer(QTcpSocket* s) {
        const QByteArray request = s->readAll();
        // Waits for the blank line that ends the headers; a partial request returns without an
        // answer.
        if (!request.contains("\r\n\r\n")) return;
        ++requests;
        // The path is the second word of the request line, for example "/css/style.css" in "GET
        // /css/style.css HTTP/1.1".
        const QByteArray path = request.split(' ').value(1);
        const bool found = files_.contains(path);
        const QByteArray body = found ? files_.value(path) : QByteArray("not here");
        // Content-Length together with "Connection: close" and the disconnect gives the client one
        // complete response per connection.
        s->write((found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                 QByteArray("Content-Length: ") + QByteArray::number(body.size()) +
                 "\r\nConnection: close\r\n\r\n" + body);
        s->disconnectFromHost();
    }

    QHash<QByteArray, QByteArray> files_;
    QSemaphore ready_;
    // Atomic as well: the semaphore is a futex the thread sanitizer cannot see.
    std::atomic<quint16> port_{0};
};

const QByteArray kCss = ".box{width: 33; height: 7}";
// The link is relative, so it resolves against the document's own URL.
const QByteArray kDoc = R"(<html><head><link rel="stylesheet" href="style.css"></head>
                           <body><div><div id="b" class="box"></div><div></div></div></body></html>)";

// Loads a document from url and waits (at most 10 s) for the loader's callback.
// Returns whether the callback ran; *root receives the view it handed over.
bool loadUrlAndWait(const QString& url, std::unique_ptr<IView>* root) {
    bool called = false;
    QEventLoop loop;
    IViewLoader::loadUrl(url, [&](std::unique_ptr<IView> v) {
        called = true;
        *root = std::move(v);
        loop.quit();
    });
    // If the timer fires first, the loop ends with called still false.
    QTimer::singleShot(testsupport::kPatienceMs, &loop, &QEventLoop::quit);
    loop.exec();
    return called;
}

}  // namespace

TEST(ViewLoaderHttp, LinkedStylesheetLoadsFromTheServer) {
    // missing.css gets a 404, so the sheet holds only the .box rule, yet both links count as
    // requests.
    HttpServerThread server({{"/css/style.css", kCss}});
    const quint16 port = server.start();
    const QString html =
        QString(R"(<head><link rel="stylesheet" href="http://127.0.0.1:%1/css/style.css">
                                    <link rel="stylesheet" href="http://127.0.0.1:%1/missing.css"></head>
                                    <body><div><div id="b" class="box"></div><div></div></div></body>)")
            .arg(port);
    std::unique_ptr<IView> root(IViewLoader::viewFromXml(html, "/base"));
    IView* box = root->getViewById("b");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(root->viewLoader()->styleSheet()->rules().size(), 1u);
    EXPECT_EQ(box->style()->w(), 33);
    EXPECT_EQ(box->style()->h(), 7);
    EXPECT_GE(server.requests.load(), 2);
}

TEST(ViewLoaderHttp, DocumentFromAUrlResolvesRelativeSheets) {
    HttpServerThread server({{"/ui/doc.html", kDoc}, {"/ui/style.css", kCss}});
    const quint16 port = server.start();
    std::unique_ptr<IView> root;
    ASSERT_TRUE(loadUrlAndWait(QString("http://127.0.0.1:%1/ui/doc.html").arg(port), &root));
    ASSERT_NE(root, nullptr);
    // The base path is the document URL's directory with a trailing slash, so "style.css" resolves
    // to "/ui/style.css".
    EXPECT_EQ(root->viewLoader()->basePath(), QString("http://127.0.0.1:%1/ui/").arg(port));
    IView* box = root->getViewById("b");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->style()->w(), 33);
}

TEST(ViewLoaderHttp, UnreachableServerGivesAnEmptyRoot) {
    quint16 port;
    {
        QTcpServer probe;  // a port that was free a moment ago and has no listener now
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    std::unique_ptr<IView> root;
    ASSERT_TRUE(loadUrlAndWait(QString("http://127.0.0.1:%1/doc.html").arg(port), &root));
    ASSERT_NE(root, nullptr);
    // A failed load still calls back, with an empty root tagged "view".
    EXPECT_TRUE(root->subs().isEmpty());
    EXPECT_EQ(root->style()->tagName(), "view");
}
