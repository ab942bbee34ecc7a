#include "LoopbackServers.h"
#include "TestSupport.h"
#include "proxy/WinAutoProxy.h"

#include <OrnUtil/Http.h>
#include <OrnUtil/Log.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <unistd.h>

using OrnUtil::CLog;
using namespace testing_support;
using testing::HasSubstr;
using testing::Not;

namespace {

std::string Text(const std::vector<char>& buffer) {
    return std::string(buffer.begin(), buffer.end());
}

// The message Perform throws, or "" when it succeeded.
std::string Failure(HTTPcURL& http, const std::string& url, const std::string& user = "",
                    const std::string& password = "") {
    try {
        EXPECT_TRUE(http.Perform(url, user, password));
        return std::string();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

HttpResponse Serve(const HttpRequest& request) {
    if (request.target == "/missing")
        return {404, {}, "not here"};
    if (request.target == "/moved")
        return {302, {{"Location", "/echo"}}, ""};
    if (request.target == "/login")
        return {200, {{"Set-Cookie", "session=42; Path=/"}}, "welcome"};
    if (request.target == "/large")
        return {200, {}, std::string(300000, 'x') + "end"};
    if (request.target == "/echo")
        return {200, {}, request.method + " " + request.body};
    return {200, {}, "hello"};
}

// An origin server on 127.0.0.1, the library logging at every level into a captured stream, and
// no proxy variables but those a test sets.
class Http : public testing::Test {
protected:
    TempDir m_Dir;
    ScopedEnv m_AppData{"APPDATA", m_Dir.Path()};
    ClearedProxyEnvironment m_NoProxies;
    LoopbackHttpServer m_Origin{&Serve};
    std::unique_ptr<CapturedLog> m_Log;
    std::vector<char> m_Buffer;

    void SetUp() override {
        // DEBUG3 for APP, written as another program would: the API stops at DEBUG.
        ASSERT_EQ(std::system(("mkdir -p " + m_Dir.Path() + "/Marlek/ORN").c_str()), 0);
        std::string words;
        for (int32_t level : {7, 1, 1, 1, 1, 1, 1, 1})
            words.append(reinterpret_cast<const char*>(&level), 4);
        WriteFile(m_Dir / "Marlek/ORN/DEBUG.CFG", words);
        ASSERT_TRUE(CLog::Init(""));
        m_Log = std::make_unique<CapturedLog>();
    }
    void TearDown() override {
        m_Log.reset();
        CLog::Shutdown();
    }
    std::string Log() const { return m_Log->Text(); }
    HttpRequest LastRequest() const {
        const std::vector<HttpRequest> requests = m_Origin.Requests();
        return requests.empty() ? HttpRequest() : requests.back();
    }
};

TEST_F(Http, AnEmptyBufferIsAGetAndContentMakesAPost) {
    HTTPcURL http(m_Buffer);
    EXPECT_EQ(Failure(http, m_Origin.Url("/hello")), "");
    EXPECT_EQ(Text(m_Buffer), "hello");
    HttpRequest request = LastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_FALSE(request.HasHeader("Expect"));
    EXPECT_FALSE(request.HasHeader("Via"));

    http.Reset();
    m_Buffer.clear();
    http.SetContent("", "text/plain");
    http.SetContent("a=1", "text/plain");
    EXPECT_EQ(Failure(http, m_Origin.Url("/echo")), "");
    EXPECT_EQ(Text(m_Buffer), "POST a=1") << "the response replaces the request body";
    request = LastRequest();
    EXPECT_EQ(request.body, "a=1");
    EXPECT_EQ(request.Header("content-type"), "text/plain");
    EXPECT_FALSE(request.HasHeader("Expect")) << "no 100-continue for a body";

    // Without Reset the old response is posted again and the new one appended.
    EXPECT_EQ(Failure(http, m_Origin.Url("/echo")), "");
    EXPECT_EQ(Text(m_Buffer), "POST a=1POST POST a=1");
    EXPECT_EQ(m_Origin.Connections(), 1) << "one kept-alive connection";
}

TEST_F(Http, UrlEncodeAppendsEscapedPairsInKeyOrder) {
    HTTPcURL http(m_Buffer);
    http.UrlEncode({});
    EXPECT_TRUE(m_Buffer.empty());
    http.SetContent("x", "text/plain");
    http.UrlEncode({{"b", "x y"}, {"a", "1&2"}, {std::string("n\0l", 3), "\xff"}});
    EXPECT_EQ(Text(m_Buffer), "xa=1%262&b=x%20y&n%00l=%FF");
    EXPECT_EQ(Failure(http, m_Origin.Url("/echo")), "");
    EXPECT_EQ(LastRequest().body, "xa=1%262&b=x%20y&n%00l=%FF");
}

TEST_F(Http, FormPartsMakeAMultipartPost) {
    HTTPcURL http(m_Buffer);
    http.FormAddContent("empty", "", "text/plain");
    http.FormAddPtr("none", "x", 0, "");
    EXPECT_EQ(Failure(http, m_Origin.Url("/echo")), "");
    EXPECT_EQ(LastRequest().method, "GET") << "empty parts add nothing";

    const char blob[] = {'b', '\0', 'l', 'o', 'b'};
    http.FormAddContent("field", "value", "text/plain");
    http.FormAddPtr("blob", blob, sizeof blob, "application/octet-stream");
    EXPECT_EQ(Failure(http, m_Origin.Url("/echo")), "");
    const HttpRequest request = LastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_THAT(request.Header("Content-Type"), HasSubstr("multipart/form-data; boundary="));
    EXPECT_THAT(request.body, HasSubstr("name=\"field\"\r\nContent-Type: text/plain\r\n\r\nvalue"));
    EXPECT_THAT(request.body, HasSubstr("name=\"blob\"\r\nContent-Type: application/octet-stream"
                                        "\r\n\r\n" +
                                        std::string(blob, sizeof blob)));
}

TEST_F(Http, HeadersAndFormsGoWithResetButCookiesStay) {
    HTTPcURL http(m_Buffer);
    http.HeaderAdd("X-Trace", "7");
    http.CookieAdd("a=1");
    http.CookieAdd("b=2");
    http.FormAddContent("field", "value", "text/plain");
    EXPECT_EQ(Failure(http, m_Origin.Url("/login")), "");
    HttpRequest request = LastRequest();
    EXPECT_EQ(request.Header("X-Trace"), "7");
    EXPECT_EQ(request.Header("Cookie"), "a=1;b=2;");

    // Reset leaves the buffer: its content is posted, and the response replaces it.
    http.Reset();
    EXPECT_EQ(Failure(http, m_Origin.Url("/echo")), "");
    EXPECT_EQ(Text(m_Buffer), "POST welcome");
    request = LastRequest();
    EXPECT_THAT(request.Header("Content-Type"), Not(HasSubstr("multipart")));
    EXPECT_FALSE(request.HasHeader("X-Trace"));
    // The cookie the server set lives in the handle's engine; the added ones stay on the object.
    EXPECT_THAT(request.Header("Cookie"), HasSubstr("a=1;b=2;"));
    EXPECT_THAT(request.Header("Cookie"), HasSubstr("session=42"));
}

TEST_F(Http, RedirectsAreFollowedAndLargeBodiesArriveWhole) {
    HTTPcURL http(m_Buffer);
    http.SetContent("payload", "text/plain");
    EXPECT_EQ(Failure(http, m_Origin.Url("/moved")), "");
    EXPECT_EQ(Text(m_Buffer), "POST payload") << "a POST stays a POST across a 302";

    http.Reset();
    m_Buffer.clear();
    EXPECT_EQ(Failure(http, m_Origin.Url("/large")), "");
    EXPECT_EQ(m_Buffer.size(), 300003u);
    EXPECT_EQ(Text(m_Buffer).substr(299990), "xxxxxxxxxxend");
    size_t chunks = 0;
    for (const std::string& line : m_Log->Lines())
        chunks += line.find("HTTPcURL::InsertData:Size: ") != std::string::npos;
    EXPECT_GT(chunks, 2u) << "the body came in several chunks, each appended";
}

TEST_F(Http, FailuresThrowWithLibcurlsTextAndTheStatus) {
    HTTPcURL http(m_Buffer);
    EXPECT_EQ(Failure(http, m_Origin.Url("/missing")),
              "HTTP operation failed: No error HTTP_CODE:404");

    const uint16_t closedPort = FreeLoopbackPort();
    HTTPcURL refused(m_Buffer);
    EXPECT_EQ(Failure(refused, "http://127.0.0.1:" + std::to_string(closedPort) + "/"),
              "HTTP operation failed: Couldn't connect to server HTTP_CODE:0");
}

TEST_F(Http, EveryStepIsLogged) {
    HTTPcURL http(m_Buffer);
    EXPECT_EQ(Failure(http, m_Origin.Url("/hello")), "");
    const std::string line = "[0-9:.]{12} DEBUG  [0-9a-f]+:class HTTPcURL:[0-9]+:";
    const std::string body = "[0-9:.]{12} DEBUG2 [0-9a-f]+:class HTTPcURL:[0-9]+:";
    EXPECT_THAT(m_Log->Lines(),
                testing::ElementsAre(
                    testing::MatchesRegex(line + "HTTPcURL::Perform:" + m_Origin.Url("/hello")),
                    testing::MatchesRegex(line + "HTTPcURL::PerformRequest:"),
                    HasSubstr("Auto proxy failed and no manual settings found"),
                    testing::MatchesRegex(line + "HTTPcURL::InsertData:Size: 5"),
                    testing::MatchesRegex(body + "HTTPcURL::Perform:hello")));
}

TEST_F(Http, ADisabledResolverSendsEverythingDirect) {
    ScopedEnv proxy("http_proxy", "http://proxy.invalid:3128");
    AutoProxy::Instance()->SetEnabled(false);
    HTTPcURL http(m_Buffer);
    EXPECT_EQ(Failure(http, m_Origin.Url("/hello")), "");
    EXPECT_THAT(Log(), Not(HasSubstr("proxy.invalid")));
    EXPECT_FALSE(AutoProxy::Instance()->LookupAttempted());
}

TEST_F(Http, AProxyThatCannotBeResolvedIsPassedOverForThisRequestOnly) {
    ScopedEnv proxy("http_proxy", "http://user:env-secret@proxy.invalid:3128/");
    for (int request = 0; request < 2; ++request) {
        HTTPcURL http(m_Buffer);
        EXPECT_EQ(Failure(http, m_Origin.Url("/hello"), "alice", "pw-secret"), "");
        EXPECT_EQ(Text(m_Buffer), "hello");
    }
    const std::string log = Log();
    const auto warning = HasSubstr(" WARN   ");
    EXPECT_THAT(m_Log->Lines(), testing::Contains(warning).Times(2))
        << "the failure tag is cleared when a request is over";
    EXPECT_THAT(
        m_Log->Lines(),
        testing::Each(testing::AnyOf(
            Not(warning),
            testing::MatchesRegex("[0-9:.]{12} WARN   [0-9a-f]+:class HTTPcURL:[0-9]+:HTTPcURL::"
                                  "PerformRequest:HTTP request failed while using proxy "
                                  "\\{proxy\\.invalid:3128\\}"))));
    EXPECT_THAT(log,
                HasSubstr("WinAutoProxy::ProxyFailure:Unable to use proxy proxy.invalid:3128"));
    for (const char* secret : {"env-secret", "pw-secret", "alice"})
        EXPECT_THAT(log, Not(HasSubstr(secret)));
    EXPECT_EQ(m_Origin.Requests().size(), 2u);
}

class HttpThroughProxy : public Http {
protected:
    std::unique_ptr<TinyProxy> m_Proxy;
    void SetUp() override {
        Http::SetUp();
        ASSERT_TRUE(TinyProxy::Installed()) << "scripts/deps.sh test installs tinyproxy";
        m_Proxy = std::make_unique<TinyProxy>(m_Dir.Path());
        ASSERT_TRUE(m_Proxy->Started()) << m_Proxy->Log();
    }
};

TEST_F(HttpThroughProxy, HttpProxySendsTheRequestThroughTheProxyAndNoProxyBypassesIt) {
    const std::string proxyWithSecret =
        "http://user:env-secret@127.0.0.1:" + std::to_string(m_Proxy->Port());
    ScopedEnv proxy("http_proxy", proxyWithSecret);
    HTTPcURL http(m_Buffer);
    EXPECT_EQ(Failure(http, m_Origin.Url("/hello"), "alice", "pw-secret"), "");
    EXPECT_EQ(Text(m_Buffer), "hello");
    EXPECT_THAT(LastRequest().Header("Via"), HasSubstr("loopback-proxy"));
    EXPECT_THAT(Log(), HasSubstr("Manual proxy settings used: proxy = 127.0.0.1:" +
                                 std::to_string(m_Proxy->Port())));
    for (const char* secret : {"env-secret", "pw-secret", "alice"})
        EXPECT_THAT(Log(), Not(HasSubstr(secret)));

    {
        ScopedEnv bypass("no_proxy", "localhost, 127.0.0.1");
        http.Reset();
        m_Buffer.clear();
        EXPECT_EQ(Failure(http, m_Origin.Url("/hello")), "");
        EXPECT_FALSE(LastRequest().HasHeader("Via"));
    }
    http.Reset();
    m_Buffer.clear();
    EXPECT_EQ(Failure(http, m_Origin.Url("/missing")),
              "HTTP operation failed: No error HTTP_CODE:404");
    EXPECT_THAT(LastRequest().Header("Via"), HasSubstr("loopback-proxy"));
    EXPECT_EQ(m_Origin.Requests().size(), 3u);
}

// HTTPS against openssl's test server with a certificate made for 127.0.0.1 and trusted by nobody.
class Https : public Http {
protected:
    std::unique_ptr<ServerProcess> m_Server;
    std::string m_Url;
    void SetUp() override {
        Http::SetUp();
        const RunResult made = testing_support::Run(
            {"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
             "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", m_Dir / "key.pem", "-out",
             m_Dir / "cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
             "subjectAltName=IP:127.0.0.1"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        WriteFile(m_Dir / "greeting.txt", "hello over tls");
        for (int attempt = 0; attempt < 3 && !m_Server; ++attempt) {
            const std::string port = std::to_string(FreeLoopbackPort());
            m_Server = std::make_unique<ServerProcess>(
                std::vector<std::string>{"/usr/bin/openssl", "s_server", "-accept",
                                         "127.0.0.1:" + port, "-cert", m_Dir / "cert.pem", "-key",
                                         m_Dir / "key.pem", "-WWW"},
                m_Dir.Path());
            if (m_Server->WaitForOutput("ACCEPT"))
                m_Url = "https://127.0.0.1:" + port + "/greeting.txt";
            else
                m_Server.reset();
        }
        ASSERT_TRUE(m_Server);
    }
};

// What the library lets a caller do about trust: replace PerformRequest and set libcurl's
// options on the handle first.
class CTrustingHttp : public HTTPcURL {
public:
    CTrustingHttp(std::vector<char>& buffer, std::string caFile)
        : HTTPcURL(buffer), m_CaFile(std::move(caFile)) {}
    CURLcode PerformRequest(const std::string& url, const std::string& user,
                            const std::string& password) override {
        curl_easy_setopt(m_Curl, CURLOPT_CAINFO, m_CaFile.c_str());
        return HTTPcURL::PerformRequest(url, user, password);
    }

private:
    std::string m_CaFile;
};

TEST_F(Https, ASelfSignedCertificateFailsUntilTheCallerTrustsIt) {
    HTTPcURL untrusting(m_Buffer);
    const std::string failure = Failure(untrusting, m_Url);
    EXPECT_THAT(failure, testing::StartsWith("HTTP operation failed: "));
    EXPECT_THAT(failure, testing::EndsWith(" HTTP_CODE:0"));
    EXPECT_THAT(failure, HasSubstr("certificate"));

    CTrustingHttp trusting(m_Buffer, m_Dir / "cert.pem");
    EXPECT_EQ(Failure(trusting, m_Url), "");
    EXPECT_EQ(Text(m_Buffer), "hello over tls");
}

} // namespace
