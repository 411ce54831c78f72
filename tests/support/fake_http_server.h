#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>

// A small HTTP server on 127.0.0.1 and a free port for tests of the network clients. It records
// every request and answers from a script: per path, queued responses are served in order and
// the standing response (if any) after them; anything else gets 404.
class FakeHttpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
    };

    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray content_type = "application/json";
        QMap<QByteArray, QByteArray> headers;
        int delay_ms = 0; // wait before answering (cut short when the server stops)
    };

    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    bool ok() const;
    QString url() const; // "http://127.0.0.1:<port>"
    int port() const;

    void enqueue(const QByteArray& path, const Response& response);
    void set_response(const QByteArray& path, const Response& response);
    QList<Request> requests() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
