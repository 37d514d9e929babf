// SPDX-License-Identifier: LicenseRef-Quillmount
// The updater and a feed that answers as badly as it can.
#include "Platform/Linux/LinuxUpdater.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/MemoryBundle.h"
#include "Tests/Support/WaitFor.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace quillmount;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Status = Updater::Status;

namespace {

QByteArray lengthOfBody(const QByteArray &answer) {
    return QByteArray::number(answer.size() - answer.indexOf("\r\n\r\n") - 4);
}

// Sends the next of its answers, or the last one again, to every request. In them, {host} stands for its own address.
class FeedServer {
public:
    explicit FeedServer(std::unique_ptr<QTcpServer> server)
        : m_server(std::move(server)) {
        if (!m_server->listen(QHostAddress(QHostAddress::LocalHost)))
            qFatal("no port for the feed");
        QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, m_server.get(), [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    QByteArray answer = answers.value(std::min(requests++, answers.size() - 1));
                    if (answer.isEmpty())
                        return;
                    answer.replace("{host}", host());
                    if (!answer.contains("Content-Length"))
                        answer.replace("\r\n\r\n", "\r\nContent-Length: " + lengthOfBody(answer) + "\r\n\r\n");
                    socket->write(answer);
                    socket->disconnectFromHost();
                });
            }
        });
    }

    [[nodiscard]] QByteArray host() const { return "127.0.0.1:" + QByteArray::number(m_server->serverPort()); }

    QList<QByteArray> answers;
    qsizetype requests = 0;

private:
    std::unique_ptr<QTcpServer> m_server;
};

QByteArray ok(const QByteArray &body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n" + body;
}

QByteArray to(const QByteArray &address) {
    return "HTTP/1.1 302 Found\r\nLocation: " + address + "\r\nContent-Length: 0\r\n\r\n";
}

QByteArray feed(const QByteArray &items) {
    return ok(R"(<?xml version="1.0"?><rss version="2.0" xmlns:s="urn:any"><channel><title>Versions</title>)" + items +
              "</channel></rss>");
}

QByteArray item(const QByteArray &version, const QByteArray &system = "linux",
                const QByteArray &page = "http://{host}/new") {
    return "<item><title>One</title><link>" + page + "</link><s:shortVersionString>" + version +
           "</s:shortVersionString><s:os>" + system + "</s:os></item>";
}

QByteArray entityBomb() {
    QByteArray bomb = R"(<?xml version="1.0"?><!DOCTYPE rss [<!ENTITY a0 "aaaaaaaaaa">)";
    for (int level = 1; level < 10; ++level) {
        const QByteArray inner = "&a" + QByteArray::number(level - 1) + ';';
        bomb += "<!ENTITY a" + QByteArray::number(level) + " \"" + inner.repeated(10) + "\">";
    }
    return ok(bomb + "]><rss><channel><item><version>&a9;</version></item></channel></rss>");
}

} // namespace

class LinuxUpdaterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void tells_data();
    void tells();
    void hasNoOtherFeed_data();
    void hasNoOtherFeed();
    void asksOnceAndGivesUp();

private:
    ManualClock m_clock;
    QTemporaryDir m_folder;
    QSslConfiguration m_tls;
};

void LinuxUpdaterTest::initTestCase() {
    const QString key = m_folder.filePath(u"key"_s);
    const QString certificate = m_folder.filePath(u"certificate"_s);
    const QString options = u"req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=feed"_s;
    QCOMPARE(QProcess::execute(u"openssl"_s,
                               options.split(u' ') + QStringList{u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s,
                                                                 u"-keyout"_s, key, u"-out"_s, certificate}),
             0);
    QFile keyFile(key);
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certificate);
    m_tls.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
    m_tls.setLocalCertificateChain(certificates);
    QSslConfiguration ofClients = QSslConfiguration::defaultConfiguration();
    ofClients.setCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(ofClients);
}

void LinuxUpdaterTest::tells_data() {
    QTest::addColumn<bool>("isSecure");
    QTest::addColumn<QList<QByteArray>>("answers");
    QTest::addColumn<Status>("status");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("requests");
    const auto row = [](const char *name, const QList<QByteArray> &answers, Status status, const QString &version = {},
                        int requests = 1, bool isSecure = false) {
        QTest::newRow(name) << isSecure << answers << status << version << requests;
    };
    const QByteArray redirect = to("https://{host}/again");

    row("newer", {feed(item("2.1"))}, Status::available, u"2.1"_s);
    row("the newest", {feed(item("2.1") + item("2.10") + item("2.9"))}, Status::available, u"2.10"_s);
    row("in an enclosure",
        {feed(R"(<item><link>http://{host}/new</link><enclosure s:version="3" s:os="linux"/></item>)")},
        Status::available, u"3"_s);
    row("the same", {feed(item("2"))}, Status::upToDate);
    row("the same, longer", {feed(item("2.0.0.0"))}, Status::upToDate);
    row("older", {feed(item("1.9"))}, Status::upToDate);
    row("of other systems", {feed(item("3", "macos") + item("3", "") + item("3", "Linux2"))}, Status::upToDate);
    row("none", {feed("")}, Status::upToDate);
    row("no version", {feed(item("latest") + item("3 now") + item(QByteArray(33, '9')))}, Status::upToDate);

    row("its page elsewhere", {feed(item("3", "linux", "https://elsewhere.example/new"))}, Status::failed);
    row("its page a file", {feed(item("3", "linux", "file:///etc/passwd"))}, Status::failed);
    row("its page for a name", {feed(item("3", "linux", "http://name@{host}/new"))}, Status::failed);
    row("a script", {feed(item("3", "linux", "javascript:alert(1)"))}, Status::failed);
    row("no page", {feed("<item><version>3</version><os>linux</os></item>")}, Status::failed);

    row("an entity bomb", {entityBomb()}, Status::failed);
    row("too long", {feed(QByteArray(5'000'000, ' ') + item("3"))}, Status::failed);
    row("nested", {ok("<rss><channel>" + QByteArray("<a>").repeated(100'000))}, Status::failed);
    row("cut off", {feed(item("3")).chopped(12)}, Status::failed);
    row("a page", {ok("<!DOCTYPE html><html><body>Welcome<br></body></html>")}, Status::failed);
    row("JSON", {ok("{\"version\": 3}")}, Status::failed);
    row("nothing", {ok("")}, Status::failed);
    row("not there", {feed(item("1")).replace("200 OK", "404 Not Found")}, Status::failed);
    row("wants a password", {"HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=x\r\nContent-Length: 0\r\n\r\n"},
        Status::failed);
    row("part of it", {feed(item("1")).replace("Content-Type", "Content-Length: 9999\r\nContent-Type")},
        Status::failed);

    row("to http", {to("http://{host}/again"), feed(item("1"))}, Status::failed);
    row("to a file", {to("file:///etc/passwd")}, Status::failed);
    row("to data", {to("data:text/xml,<rss><channel/></rss>")}, Status::failed);
    row("redirected", {redirect, redirect, redirect, feed(item("1"))}, Status::upToDate, {}, 4, true);
    row("for ever", {redirect}, Status::failed, {}, 4, true);
    row("from https to http", {to("http://{host}/again"), feed(item("1"))}, Status::failed, {}, 1, true);
}

void LinuxUpdaterTest::tells() {
    QFETCH(const bool, isSecure);
    QFETCH(const QList<QByteArray>, answers);
    QFETCH(const Status, status);
    auto socket = isSecure ? std::make_unique<QSslServer>() : std::make_unique<QTcpServer>();
    if (auto *secure = qobject_cast<QSslServer *>(socket.get()))
        secure->setSslConfiguration(m_tls);
    FeedServer server(std::move(socket));
    server.answers = answers;
    MemoryBundle bundle;
    bundle.setInfoString(u"CFBundleShortVersionString"_s, u"2.0"_s);
    bundle.setInfoString(u"SUFeedURL"_s,
                         (isSecure ? u"https://"_s : u"http://"_s) + QString::fromLatin1(server.host()));
    LinuxUpdater updater(m_clock, bundle);

    updater.check();
    QCOMPARE(updater.state().status, Status::checking);
    QVERIFY(waitFor([&] { return updater.state().status != Status::checking; }));
    QCOMPARE(updater.state().status, status);
    QTEST(updater.state().version, "version");
    QCOMPARE(updater.state().page, status == Status::available
                                       ? QUrl(u"http://"_s + QString::fromLatin1(server.host()) + u"/new"_s)
                                       : QUrl());
    QTEST(int(server.requests), "requests");
    QCOMPARE(m_clock.pending(), 0);
}

void LinuxUpdaterTest::hasNoOtherFeed_data() {
    QTest::addColumn<QString>("feed");
    for (const char *feed : {"", "http://updates.example/feed", "http://localhost/feed", "file:///feed", "feed",
                             "https://", "https://me:secret@updates.example/feed"})
        QTest::newRow(feed) << QString::fromLatin1(feed);
}

void LinuxUpdaterTest::hasNoOtherFeed() {
    QFETCH(const QString, feed);
    MemoryBundle bundle;
    bundle.setInfoString(u"SUFeedURL"_s, feed);
    LinuxUpdater updater(m_clock, bundle);
    updater.check();
    QVERIFY(!updater.hasFeed());
    QCOMPARE(updater.state().status, Status::idle);
}

void LinuxUpdaterTest::asksOnceAndGivesUp() {
    auto server = std::make_unique<FeedServer>(std::make_unique<QTcpServer>());
    server->answers = {{}};
    MemoryBundle bundle;
    bundle.setInfoString(u"SUFeedURL"_s, u"http://"_s + QString::fromLatin1(server->host()));
    LinuxUpdater updater(m_clock, bundle);
    const QSignalSpy changes(&updater, &Updater::stateChanged);
    updater.check();
    updater.check();
    QVERIFY(waitFor([&] { return server->requests > 0; }));
    m_clock.advance(29s);
    QCOMPARE(updater.state().status, Status::checking);
    m_clock.advance(1s);
    QCOMPARE(updater.state().status, Status::failed);
    QCOMPARE(server->requests, 1);
    QCOMPARE(changes.size(), 2);

    // Nobody is there any more, which does not mean that there is nothing new. And it may end while it asks.
    server.reset();
    updater.check();
    QVERIFY(waitFor([&] { return updater.state().status != Status::checking; }));
    QCOMPARE(updater.state().status, Status::failed);
    updater.check();
}

QTEST_GUILESS_MAIN(LinuxUpdaterTest)

#include "LinuxUpdaterTest.moc"
