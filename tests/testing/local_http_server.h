// A small HTTP/1.1 server on 127.0.0.1 for the tests of the window and of the
// capture: serves registered pages from memory, answers 404 for everything
// else, and records every request.
// Runs on the thread that created it, so tests must spin the event loop
// (QTRY_*, QSignalSpy::wait) while the browser talks to it.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

class LocalHttpServer : public QObject {
    Q_OBJECT

public:
    explicit LocalHttpServer(QObject* parent = nullptr);
    ~LocalHttpServer() override;

    // Listens on 127.0.0.1 on a free port; false if that fails.
    bool start();
    quint16 port() const;
    // "http://127.0.0.1:PORT" followed by `path` ("/a.html?x=1").
    QString url(const QString& path) const;

    // Serves `body` for GET requests whose path (the request target without its
    // query) equals `path` exactly, compared as raw bytes: no percent-decoding.
    // A page registered with a query ("/s?wd=a&pn=10") is served for exactly
    // that request target, before a page registered for its path alone.
    void setPage(const QString& path, const QByteArray& body,
                 const QByteArray& contentType = "text/html; charset=utf-8");
    // A page that never finishes: the headers announce a longer body than
    // `start`, which is sent, and the connection is then held open until the
    // server is destroyed.
    void setHangingPage(const QString& path, const QByteArray& start,
                        const QByteArray& contentType = "text/html; charset=utf-8");

    // The next `count` requests for exactly `target` are answered with the
    // HTTP status `status` ("503 Service Unavailable"), or, when `status` is
    // empty, by closing the connection without an answer.
    void failNext(const QString& target, int count, const QByteArray& status);

    // Every request target received, in order, exactly as sent (query included).
    QStringList requestedPaths() const;
    // How many requests had this path (query ignored, as for the page lookup).
    int requestCount(const QString& path) const;

private:
    struct Page {
        QByteArray body;
        QByteArray contentType;
        bool hangs = false;
    };
    struct Connection {
        QByteArray received;
        QByteArray response;
        qsizetype sent = 0;
        bool responding = false;
        bool closeWhenSent = true;
    };

    void accept();
    void readRequest(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const QByteArray& target);
    void writeMore(QTcpSocket* socket);

    QTcpServer server_;
    QHash<QString, Page> pages_;
    QHash<QTcpSocket*, Connection> connections_;
    QStringList requested_;
    struct Failure {
        int count = 0;
        QByteArray status;
    };
    QHash<QString, Failure> failures_;
};
