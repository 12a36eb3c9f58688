#include "testing/local_http_server.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <algorithm>

namespace {

// Bytes handed to the socket at a time, so that a large body doesn't sit in
// the socket's buffer all at once.
constexpr qsizetype kChunk = 64 * 1024;
// How many more bytes a hanging page announces than it ever sends.
constexpr qsizetype kHangingShortfall = 1024 * 1024;

QString PathOf(const QString& target) {
    const qsizetype query = target.indexOf(QLatin1Char('?'));
    return query < 0 ? target : target.left(query);
}

QByteArray Head(const QByteArray& status, const QByteArray& contentType, qsizetype length) {
    return "HTTP/1.1 " + status +
           "\r\n"
           "Content-Type: " +
           contentType +
           "\r\n"
           "Content-Length: " +
           QByteArray::number(length) +
           "\r\n"
           "Cache-Control: no-store\r\n"
           "Connection: close\r\n"
           "\r\n";
}

QByteArray Error(const QByteArray& status) {
    const QByteArray body = status + "\n";
    return Head(status, "text/plain; charset=utf-8", body.size()) + body;
}

}  // namespace

LocalHttpServer::LocalHttpServer(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &LocalHttpServer::accept);
}

LocalHttpServer::~LocalHttpServer() {
    const auto sockets = connections_.keys();
    connections_.clear();
    for (QTcpSocket* socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

bool LocalHttpServer::start() {
    return server_.listen(QHostAddress::LocalHost, 0);
}

quint16 LocalHttpServer::port() const {
    return server_.serverPort();
}

QString LocalHttpServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void LocalHttpServer::setPage(const QString& path, const QByteArray& body,
                              const QByteArray& contentType) {
    pages_.insert(path, Page{body, contentType, false});
}

void LocalHttpServer::setHangingPage(const QString& path, const QByteArray& start,
                                     const QByteArray& contentType) {
    pages_.insert(path, Page{start, contentType, true});
}

QStringList LocalHttpServer::requestedPaths() const {
    return requested_;
}

int LocalHttpServer::requestCount(const QString& path) const {
    int count = 0;
    for (const QString& target : requested_) {
        if (PathOf(target) == path) ++count;
    }
    return count;
}

void LocalHttpServer::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Owned through connections_, deleted when the peer goes away.
        socket->setParent(nullptr);
        connections_.insert(socket, Connection{});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { writeMore(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (connections_.remove(socket)) socket->deleteLater();
        });
    }
}

void LocalHttpServer::readRequest(QTcpSocket* socket) {
    auto found = connections_.find(socket);
    if (found == connections_.end()) return;
    Connection& connection = *found;
    connection.received += socket->readAll();
    // One request per connection; anything after the head is ignored.
    if (connection.responding) return;
    const qsizetype headEnd = connection.received.indexOf("\r\n\r\n");
    if (headEnd < 0) return;
    connection.responding = true;

    const QByteArray requestLine = connection.received.left(connection.received.indexOf("\r\n"));
    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3 || !parts[2].startsWith("HTTP/")) {
        connection.response = Error("400 Bad Request");
    } else {
        requested_.append(QString::fromLatin1(parts[1]));
        if (parts[0] != "GET") {
            connection.response = Error("405 Method Not Allowed");
        } else {
            respond(socket, parts[1]);
            return;
        }
    }
    writeMore(socket);
}

void LocalHttpServer::failNext(const QString& target, int count, const QByteArray& status) {
    failures_[target] = {count, status};
}

void LocalHttpServer::respond(QTcpSocket* socket, const QByteArray& target) {
    Connection& connection = connections_[socket];
    auto failure = failures_.find(QString::fromLatin1(target));
    if (failure != failures_.end() && failure->count > 0) {
        --failure->count;
        if (failure->status.isEmpty()) {
            socket->abort();
            if (connections_.remove(socket)) socket->deleteLater();
            return;
        }
        connection.response = Error(failure->status);
        writeMore(socket);
        return;
    }
    auto page = pages_.constFind(QString::fromLatin1(target));
    if (page == pages_.constEnd()) page = pages_.constFind(PathOf(QString::fromLatin1(target)));
    if (page == pages_.constEnd()) {
        connection.response = Error("404 Not Found");
    } else if (page->hangs) {
        connection.response =
            Head("200 OK", page->contentType, page->body.size() + kHangingShortfall) + page->body;
        connection.closeWhenSent = false;
    } else {
        connection.response = Head("200 OK", page->contentType, page->body.size()) + page->body;
    }
    writeMore(socket);
}

void LocalHttpServer::writeMore(QTcpSocket* socket) {
    auto found = connections_.find(socket);
    if (found == connections_.end()) return;
    Connection& connection = *found;
    if (!connection.responding || connection.response.isEmpty()) return;
    while (connection.sent < connection.response.size() && socket->bytesToWrite() < kChunk) {
        const qsizetype size = std::min(kChunk, connection.response.size() - connection.sent);
        const qint64 written =
            socket->write(connection.response.constData() + connection.sent, size);
        if (written <= 0) return;
        connection.sent += written;
    }
    if (connection.sent == connection.response.size() && connection.closeWhenSent) {
        connection.closeWhenSent = false;  // disconnect once
        socket->disconnectFromHost();
    }
}
