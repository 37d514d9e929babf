// SPDX-License-Identifier: LicenseRef-Quillmount
#include "App/Auth/GoogleAuth.h"
#include "App/Network/NetworkError.h"
#include "Platform/Testing/ScopedPlatform.h"
#include "Tests/App/Auth/Browser.h"
#include "Tests/App/Auth/TokenServer.h"
#include "Tests/Support/Started.h"
#include "Tests/Support/WaitFor.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

using namespace quillmount;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using SignIn = std::shared_ptr<const Outcome<GoogleAuth::Result>>;

// What went wrong: "denied", "network 99", …; empty when nothing did.
QString failure(const SignIn &signIn) {
    // In the order of AuthError::Case.
    static const QStringList names =
        u"notConfigured cancelled denied driveNotGranted timedOut exchangeFailed"_s.split(u' ');
    if (const auto error = signIn->thrown<AuthError>())
        return names[error->which()];
    if (const auto error = signIn->thrown<NetworkError>())
        return error->code() == QNetworkReply::TimeoutError ? u"network, late"_s : u"network"_s;
    return signIn->error ? u"something else"_s : QString();
}

QStringList logLines;

void keepLogLine(QtMsgType, const QMessageLogContext &, const QString &text) {
    logLines.append(text);
}

} // namespace

class GoogleAuthTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void signsIn();
    void configuration_data();
    void configuration();
    void tokenEndpoint_data();
    void tokenEndpoint();
    void tokenEndpointOverTLS_data();
    void tokenEndpointOverTLS();
    void tokenEndpointTimesOut_data();
    void tokenEndpointTimesOut();
    void cancelBeforeTheBrowser();
    void cancel_data();
    void cancel();
    void identityTokenLater();
    void nothingSecretIsLogged();

private:
    [[nodiscard]] SignIn signIn() { return started(m_auth->signIn(m_stop.get_token())); }
    [[nodiscard]] QUrl opened() const {
        return m_platform->workspace().opened().value(m_platform->workspace().opened().size() - 1);
    }
    [[nodiscard]] static QString parameter(const QUrl &url, const QString &name) {
        return QUrlQuery(url).queryItemValue(name, QUrl::FullyDecoded);
    }
    // Comes back from Google's page with this code.
    void agree(const QUrl &url, const QString &code = u"the-code"_s);

    std::unique_ptr<ScopedPlatform> m_platform;
    std::unique_ptr<TokenServer> m_server;
    std::unique_ptr<GoogleAuth> m_auth;
    std::stop_source m_stop;
};

void GoogleAuthTest::init() {
    m_platform = std::make_unique<ScopedPlatform>();
    m_server = std::make_unique<TokenServer>();
    m_auth = std::make_unique<GoogleAuth>();
    m_stop = {};
    MemoryBundle &bundle = m_platform->bundle();
    bundle.setInfoString(u"QMGoogleClientID"_s, u"the client+id"_s);
    bundle.setInfoString(u"QMGoogleClientSecret"_s, u"client-secret"_s);
    bundle.setInfoString(u"QMGoogleTokenEndpoint"_s, m_server->url().toString());
}

void GoogleAuthTest::cleanup() {
    m_auth.reset();
    handleEvents();
    m_server.reset();
    m_platform.reset();
}

void GoogleAuthTest::agree(const QUrl &url, const QString &code) {
    Browser browser(quint16(QUrl(parameter(url, u"redirect_uri"_s)).port()));
    browser.get("/?state=" + parameter(url, u"state"_s).toLatin1() + "&code=" + QUrl::toPercentEncoding(code));
    QVERIFY(browser.received().contains("You're connected"));
}

void GoogleAuthTest::signsIn() {
    QSignalSpy codes(m_auth.get(), &GoogleAuth::codeReceived);
    const SignIn outcome = signIn();
    QCOMPARE(m_platform->workspace().opened().size(), 1);
    QCOMPARE(m_auth->authURL(), std::optional(opened()));
    QCOMPARE(QString::fromLatin1(opened().toEncoded()),
             u"https://accounts.google.com/o/oauth2/v2/auth?client_id=the%20client%2Bid"
             "&redirect_uri=http%3A%2F%2F127.0.0.1%3A"_s +
                 QString::number(QUrl(parameter(opened(), u"redirect_uri"_s)).port()) +
                 u"&response_type=code&scope=openid%20email%20https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive.file"
                 "&code_challenge="_s +
                 parameter(opened(), u"code_challenge"_s) +
                 u"&code_challenge_method=S256&access_type=offline&prompt=consent&state="_s +
                 parameter(opened(), u"state"_s));
    QVERIFY(codes.isEmpty());
    agree(opened(), u"4/0A+b="_s);
    QVERIFY(waitFor([&] { return outcome->isDone; }));
    QCOMPARE(failure(outcome), QString());
    QCOMPARE(codes.size(), 1);

    QCOMPARE(outcome->value->email, std::optional(u"ab@cd.ef"_s));
    QCOMPARE(QJsonDocument::fromJson(outcome->value->token.toUtf8())["access_token"_L1].toString(), u"access-secret"_s);

    QCOMPARE(m_server->requests().size(), 1);
    const TokenServer::Request &request = m_server->requests().first();
    QVERIFY(request.head.startsWith("POST /token HTTP/1.1\r\n"));
    QVERIFY(request.head.toLower().contains("content-type: application/x-www-form-urlencoded\r\n"));
    const QString verifier = request.form[u"code_verifier"_s];
    const QByteArray hash = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    QCOMPARE(parameter(opened(), u"code_challenge"_s).toLatin1() + '=', hash.toBase64(QByteArray::Base64UrlEncoding));
    QCOMPARE(verifier.size(), 64);
    QCOMPARE(parameter(opened(), u"state"_s).size(), 22);
    const QHash<QString, QString> expected = {
        {u"code"_s, u"4/0A+b="_s},
        {u"client_id"_s, u"the client+id"_s},
        {u"client_secret"_s, u"client-secret"_s},
        {u"redirect_uri"_s, parameter(opened(), u"redirect_uri"_s)},
        {u"grant_type"_s, u"authorization_code"_s},
        {u"code_verifier"_s, verifier},
    };
    QCOMPARE(request.form, expected);

    const QUrl former = opened();
    const SignIn next = signIn();
    QVERIFY(parameter(opened(), u"state"_s) != parameter(former, u"state"_s));
    QVERIFY(parameter(opened(), u"code_challenge"_s) != parameter(former, u"code_challenge"_s));
}

void GoogleAuthTest::configuration_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("usable");
    const auto row = [](const char *name, const QString &key, const QString &value, bool usable) {
        QTest::newRow(name) << key << value << usable;
    };
    const QString page = u"QMGoogleAuthorizationEndpoint"_s;
    const QString tokens = u"QMGoogleTokenEndpoint"_s;
    row("no client", u"QMGoogleClientID"_s, {}, false);
    row("no secret", u"QMGoogleClientSecret"_s, {}, false);
    row("https", page, u"https://login.example/auth"_s, true);
    row("loopback, version 6", tokens, u"http://[::1]:8080/token"_s, true);
    row("http", page, u"http://accounts.google.com/auth"_s, false);
    row("http to a name for loopback", tokens, u"http://localhost:8080/token"_s, false);
    row("http to a name like loopback", tokens, u"http://127.0.0.1.example/token"_s, false);
    row("address in the user", tokens, u"http://127.0.0.1@example.com/token"_s, false);
    row("user", tokens, u"https://me:secret@example.com/token"_s, false);
    row("every address", tokens, u"http://0.0.0.0/token"_s, false);
    row("file", page, u"file:///etc/passwd"_s, false);
    row("query", page, u"https://login.example/auth?client_id=x"_s, false);
    row("no host", tokens, u"https:///token"_s, false);
    row("empty", tokens, {}, false);
}

void GoogleAuthTest::configuration() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, usable);
    m_platform->bundle().setInfoString(key, value);
    const SignIn outcome = signIn();
    QCOMPARE(failure(outcome), usable ? QString() : u"notConfigured"_s);
    QCOMPARE(m_platform->workspace().opened().size(), usable ? 1 : 0);
    QVERIFY(usable || m_platform->clock().pending() == 0);
}

void GoogleAuthTest::tokenEndpoint_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("manner");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char *name, const QByteArray &raw, const QString &expected,
                        TokenServer::Manner manner = TokenServer::answering) {
        QTest::newRow(name) << raw << int(manner) << expected;
    };
    const auto answer = [](const QByteArray &status, const QByteArray &body, const QByteArray &fields = {}) {
        return "HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + fields +
               "\r\n" + body;
    };
    const QByteArray good = QJsonDocument(TokenServer::goodTokens()).toJson();
    const QString failed = u"exchangeFailed"_s;
    row("good", answer("200 OK", good), {});
    row("good, ended by closing", "HTTP/1.0 200 OK\r\n\r\n" + good, {});
    row("asks to try again", answer("408 Request Timeout", good), failed);
    row("broken", answer("500 Internal Server Error", good), failed);
    row("redirect", answer("307 Temporary Redirect", good, "Location: /elsewhere\r\n"), failed);
    row("too large", answer("200 OK", good + QByteArray(1024 * 1024, ' ')), failed);
    row("large without end", "HTTP/1.1 200 OK\r\n\r\n" + good + QByteArray(4 * 1024 * 1024, ' '), failed,
        TokenServer::stalling);
    row("packed", answer("200 OK", good, "Content-Encoding: gzip\r\n"), {});
    row("not HTTP", "SSH-2.0-x\r\n", u"network"_s);
    row("no answer", {}, u"network"_s, TokenServer::dropping);
    row("closed without an answer", {}, u"network"_s);
    row("cut short", answer("200 OK", good).chopped(3), u"network"_s);
    row("broken and cut short", answer("500 Internal Server Error", good).chopped(3), failed);
}

void GoogleAuthTest::tokenEndpoint() {
    QFETCH(QByteArray, raw);
    QFETCH(int, manner);
    m_server->setRaw(raw, TokenServer::Manner(manner));
    const SignIn outcome = signIn();
    agree(opened());
    QVERIFY(waitFor([&] { return outcome->isDone; }));
    QTEST(failure(outcome), "expected");
    handleEvents();
    QVERIFY2(m_server->requests().size() == 1, "the code was sent more than once");
    QVERIFY2(m_server->connections() == 1, "a redirect was followed");
    QVERIFY2(m_platform->clock().nextDue().value_or(0s) < 11s, "the request's time goes on");
}

void GoogleAuthTest::tokenEndpointOverTLS_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isTrusted");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the right one") << u"IP:127.0.0.1"_s << true << QString();
    QTest::newRow("nobody vouches for it") << u"IP:127.0.0.1"_s << false << u"network"_s;
    QTest::newRow("of another host") << u"DNS:oauth2.example"_s << true << u"network"_s;
}

void GoogleAuthTest::tokenEndpointOverTLS() {
    QFETCH(QString, name);
    QFETCH(bool, isTrusted);
    const QTemporaryDir folder;
    const QString key = folder.filePath(u"key"_s);
    const QString certificate = folder.filePath(u"certificate"_s);
    QProcess openssl;
    const QString options = u"req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=test"_s;
    openssl.start(u"openssl"_s, options.split(u' ') + QStringList{u"-addext"_s, u"subjectAltName="_s + name,
                                                                  u"-keyout"_s, key, u"-out"_s, certificate});
    QVERIFY(openssl.waitForFinished() && openssl.exitCode() == 0);
    QFile keyFile(key);
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certificate);
    QSslConfiguration ofServer;
    ofServer.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
    ofServer.setLocalCertificate(certificates.value(0));
    TokenServer server(ofServer);
    m_platform->bundle().setInfoString(u"QMGoogleTokenEndpoint"_s, server.url().toString());
    const QSslConfiguration standard = QSslConfiguration::defaultConfiguration();
    QSslConfiguration ofClient = standard;
    if (isTrusted)
        ofClient.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(ofClient);
    const SignIn outcome = signIn();
    agree(opened());
    const bool isDone = waitFor([&] { return outcome->isDone; });
    QSslConfiguration::setDefaultConfiguration(standard);
    QVERIFY(isDone);
    QTEST(failure(outcome), "expected");
    QCOMPARE(server.requests().size(), failure(outcome).isEmpty() ? 1 : 0); // the code has gone nowhere
}

void GoogleAuthTest::tokenEndpointTimesOut_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("manner");
    QTest::newRow("silent") << QByteArray() << int(TokenServer::stalling);
    QTest::newRow("stalled in the body") << QByteArray("HTTP/1.1 200 OK\r\n\r\n{") << int(TokenServer::stalling);
    QTest::newRow("dripping") << QByteArray("HTTP/1.1 200 OK\r\n\r\n{") << int(TokenServer::dripping);
}

void GoogleAuthTest::tokenEndpointTimesOut() {
    QFETCH(QByteArray, raw);
    QFETCH(int, manner);
    m_server->setRaw(raw, TokenServer::Manner(manner));
    const SignIn outcome = signIn();
    agree(opened());
    QVERIFY(waitFor([&] { return m_server->requests().size() == 1; }));
    m_platform->clock().advance(59s);
    QVERIFY(!outcome->isDone);
    m_platform->clock().advance(1s);
    QVERIFY(waitFor([&] { return outcome->isDone; }));
    QCOMPARE(failure(outcome), u"network, late"_s);
    QCOMPARE(m_server->requests().size(), 1);
}

void GoogleAuthTest::cancelBeforeTheBrowser() {
    m_stop.request_stop();
    QCOMPARE(failure(signIn()), u"cancelled"_s);
    QVERIFY(m_platform->workspace().opened().isEmpty());
    QCOMPARE(m_platform->clock().pending(), 0);
}

void GoogleAuthTest::cancel_data() {
    QTest::addColumn<bool>("whileExchanging");
    QTest::addColumn<QString>("how");
    for (const bool exchanging : {false, true}) {
        const auto row = [exchanging](const char *name, const QString &how) {
            QTest::addRow("%s, %s", exchanging ? "exchanging" : "waiting", name) << exchanging << how;
        };
        row("by the task", u"stop"_s);
        row("by its owner's end", u"destroy"_s);
        row("by the next attempt", u"again"_s);
        if (!exchanging)
            row("by the result", u"finish"_s);
    }
}

void GoogleAuthTest::cancel() {
    QFETCH(bool, whileExchanging);
    QFETCH(QString, how);
    m_server->setRaw({}, TokenServer::stalling);
    const SignIn outcome = signIn();
    const QUrl url = opened();
    if (whileExchanging) {
        agree(url);
        QVERIFY(waitFor([&] { return m_server->requests().size() == 1; }));
    }
    // The former attempt's time, nearly over, is not the next one's.
    m_platform->clock().advance(whileExchanging ? 10s : 290s);
    SignIn next;
    if (how == "stop"_L1)
        m_stop.request_stop();
    else if (how == "finish"_L1)
        m_auth->finish(AuthError::cancelled);
    else if (how == "destroy"_L1)
        m_auth.reset();
    else
        next = started(m_auth->signIn({}));
    QVERIFY2(!outcome->isDone, "never inside the one who cancels");
    QVERIFY(waitFor([&] { return outcome->isDone; }));
    QCOMPARE(failure(outcome), u"cancelled"_s);
    QTcpSocket late;
    late.connectToHost(u"127.0.0.1"_s, quint16(QUrl(parameter(url, u"redirect_uri"_s)).port()));
    QVERIFY2(!late.waitForConnected(), "the port is still open");

    if (next) {
        m_platform->clock().advance(290s);
        QVERIFY(!next->isDone);
        m_server->setTokens(TokenServer::goodTokens());
        agree(opened());
        QVERIFY(waitFor([&] { return next->isDone; }));
        QCOMPARE(failure(next), QString());
    }
}

void GoogleAuthTest::identityTokenLater() {
    const auto ask = [] {
        const auto token = started(GoogleAuth::idToken(u"1//refresh+token"_s));
        return waitFor([&] { return token->isDone; }) && token->value ? *token->value : std::nullopt;
    };
    const QByteArray body = R"({"id_token":"a.b.c"})";
    m_server->setAnswer("200 OK", body);
    QCOMPARE(ask(), std::optional(u"a.b.c"_s));
    const QHash<QString, QString> expected = {
        {u"client_id"_s, u"the client+id"_s},
        {u"client_secret"_s, u"client-secret"_s},
        {u"refresh_token"_s, u"1//refresh+token"_s},
        {u"grant_type"_s, u"refresh_token"_s},
    };
    QCOMPARE(m_server->requests().last().form, expected);
    m_server->setAnswer("400 Bad Request", body);
    QCOMPARE(ask(), std::nullopt);
    m_server->setRaw({}, TokenServer::dropping);
    QCOMPARE(ask(), std::nullopt);
}

void GoogleAuthTest::nothingSecretIsLogged() {
    logLines.clear();
    QLoggingCategory::setFilterRules(u"*=true"_s);
    const auto former = qInstallMessageHandler(keepLogLine);
    const QByteArray answers[] = {"", "HTTP/1.1 500 Broken\r\n\r\nrefresh-secret",
                                  "HTTP/1.1 200 OK\r\n\r\nrefresh-secret"};
    QStringList secrets = {u"client-secret"_s, u"refresh-secret"_s, u"code-secret"_s};
    for (const QByteArray &answer : answers) {
        m_server->setRaw(answer);
        const SignIn outcome = signIn();
        m_platform->workspace().fail(m_platform->workspace().opened().size() - 1);
        agree(opened(), u"code-secret"_s);
        QVERIFY(waitFor([&] { return outcome->isDone; }));
        try {
            std::rethrow_exception(outcome->error);
        } catch (const std::exception &error) {
            logLines.append(QString::fromUtf8(error.what()));
        }
        secrets += {parameter(opened(), u"state"_s), m_server->requests().last().form[u"code_verifier"_s]};
    }
    const auto token = started(GoogleAuth::idToken(u"refresh-secret"_s));
    QVERIFY(waitFor([&] { return token->isDone; }));
    qInstallMessageHandler(former);
    QLoggingCategory::setFilterRules({});

    const QString log = logLines.join(u'\n');
    QVERIFY2(log.contains(u"browser could not be opened"_s), "nothing at all was logged");
    for (const QString &secret : std::as_const(secrets))
        QVERIFY2(!log.contains(secret), qPrintable(log));
}

QTEST_GUILESS_MAIN(GoogleAuthTest)
#include "GoogleAuthTest.moc"
