#include "LoopbackServers.h"
#include "TestSupport.h"

#include <OrnUtil/Http.h>
#include <csignal>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;
using testing::HasSubstr;

namespace {

const char* const BOMB = "head -c 33554432 /dev/zero | gzip -c"; // 32 MiB of zeros in 32 KiB

// Also a forward proxy (asked for absolute URLs) that answers itself once given Basic credentials.
HttpResponse Serve(const HttpRequest& request) {
    if (request.target.rfind("/to?", 0) == 0)
        return {302, {{"Location", request.target.substr(4)}}, ""};
    if (request.target.rfind("http:", 0) == 0 && request.Header("Proxy-Authorization").empty())
        return {407, {{"Proxy-Authenticate", "Basic realm=\"loopback\""}}, ""};
    if (request.target == "/bomb")
        return {200, {{"Content-Encoding", "gzip"}}, Run({"/bin/sh", "-c", BOMB}).out};
    if (request.target == "/large")
        return {200, {{"Set-Cookie", "session=42"}}, std::string(300000, 'x') + "end"};
    return {request.target == "/missing" ? 404 : 200, {}, request.method + " " + request.body};
}

// What a caller may add in its own PerformRequest: trust in a private CA, a bound on the body.
class CCallerHttp : public HTTPcURL {
public:
    CCallerHttp(std::vector<char>& buffer, std::string caFile, size_t bound = SIZE_MAX)
        : HTTPcURL(buffer), m_CaFile(std::move(caFile)), m_Bound(bound) {}
    CURLcode PerformRequest(const std::string& url, const std::string& user,
                            const std::string& password) override {
        curl_easy_setopt(m_Curl, CURLOPT_CAINFO, m_CaFile.c_str());
        curl_easy_setopt(m_Curl, CURLOPT_WRITEFUNCTION, &Keep);
        curl_easy_setopt(m_Curl, CURLOPT_WRITEDATA, this);
        return HTTPcURL::PerformRequest(url, user, password);
    }

private:
    static size_t Keep(char* data, size_t size, size_t count, CCallerHttp* self) {
        if (std::exchange(self->m_FirstWrite, false))
            self->m_Buffer.clear();
        if (self->m_Buffer.size() + size * count > self->m_Bound)
            return 0;
        self->m_Buffer.insert(self->m_Buffer.end(), data, data + size * count);
        return size * count;
    }
    std::string m_CaFile;
    size_t m_Bound;
};

// What Perform throws, or "" when it succeeds.
std::string Failure(HTTPcURL& http, const std::string& url, const std::string& user = "") {
    try {
        return http.Perform(url, user, user.empty() ? "" : "pw") ? "" : "false";
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

// An origin server on 127.0.0.1, the log captured, and no proxy variables but a test's own.
class Http : public testing::Test {
protected:
    TempDir m_Dir;
    ScopedEnv m_AppData{"APPDATA", m_Dir.Path()};
    ClearedProxyEnvironment m_NoProxies;
    LoopbackHttpServer m_Origin{&Serve};
    CapturedLog m_Log;
    std::vector<char> m_Buffer;
    HTTPcURL m_Http{m_Buffer};

    std::string Body() const { return std::string(m_Buffer.begin(), m_Buffer.end()); }
    HttpRequest Last() const { return m_Origin.Requests().back(); }
};

TEST_F(Http, TheResponseReplacesTheBufferWhoseContentIsPosted) {
    m_Http.HeaderAdd("X-Trace", "7");
    m_Http.CookieAdd("a=1");
    m_Http.CookieAdd(" bb=2");
    EXPECT_EQ(Failure(m_Http, m_Origin.Url("/large")), "");
    EXPECT_EQ(Body(), std::string(300000, 'x') + "end") << "every chunk is kept";
    EXPECT_EQ(Last().method + Last().Header("X-Trace") + Last().Header("Cookie"), "GET7bb=2; a=1");

    // Reset drops the headers but keeps the cookies and the buffer, which is posted.
    m_Http.Reset();
    m_Buffer.resize(2);
    m_Http.SetContent("", "ignored");
    m_Http.SetContent("+y", "text/plain");
    EXPECT_EQ(Failure(m_Http, m_Origin.Url("/to?/echo")), "");
    EXPECT_EQ(Body(), "POST xx+y") << "a POST stays a POST across a redirect";
    EXPECT_EQ(Last().Header("Content-Type") + Last().Header("X-Trace"), "text/plain");
    EXPECT_EQ(Last().Header("Cookie"), "session=42; bb=2; a=1");

    // Cookies go to the request's own host only, not where a redirect leads.
    LoopbackHttpServer elsewhere(&Serve, 0, "127.0.0.2");
    EXPECT_EQ(Failure(m_Http, m_Origin.Url("/to?" + elsewhere.Url("/echo"))), "");
    EXPECT_EQ(Failure(m_Http, elsewhere.Url("/echo")), "");
    EXPECT_EQ(elsewhere.Requests().at(0).Header("Cookie"), "");
    EXPECT_EQ(elsewhere.Requests().at(1).Header("Cookie"), "bb=2; a=1");
    LoopbackHttpServer sixth(&Serve, 0, "::1");
    EXPECT_EQ(Failure(m_Http, sixth.Url("/echo")), "");
    EXPECT_EQ(sixth.Requests().at(0).Header("Cookie"), "bb=2; a=1") << "an IPv6 host is its own";

    // Beyond 1 MiB libcurl would otherwise ask for "100-continue" and wait for it.
    m_Buffer.assign(1100000, 'b');
    EXPECT_EQ(Failure(m_Http, m_Origin.Url("/echo")), "");
    EXPECT_EQ(Last().Header("Expect") + std::to_string(Last().body.size()), "1100000");
}

TEST_F(Http, UrlEncodingAndFormsMakeTheBody) {
    m_Http.UrlEncode({});
    m_Http.SetContent("x", "text/plain");
    m_Http.UrlEncode({{"b", "x y"}, {"a", "1&2"}, {std::string("n\0l", 3), "\xff"}});
    EXPECT_EQ(Body(), "xa=1%262&b=x%20y&n%00l=%FF");

    m_Http.Reset();
    m_Buffer.clear();
    m_Http.FormAddContent("empty", "", "text/plain");
    m_Http.FormAddPtr("none", "x", 0, "text/plain");
    m_Http.FormAddContent("field", "value", "text/plain");
    m_Http.FormAddPtr("blob", "b\0l", 3, "application/octet-stream");
    EXPECT_THAT(m_Log.Text(), testing::Not(HasSubstr(" WARN ")));
    m_Http.FormAddPtr("refused", nullptr, 3, "text/plain");
    EXPECT_THAT(m_Log.Text(), HasSubstr(" WARN ")) << "a part libcurl refuses is logged";
    EXPECT_EQ(Failure(m_Http, m_Origin.Url("/echo")), "");
    EXPECT_THAT(Last().Header("Content-Type"), HasSubstr("multipart/form-data; boundary="));
    EXPECT_THAT(Last().body, HasSubstr("\"field\"\r\nContent-Type: text/plain\r\n\r\nvalue\r\n"));
    EXPECT_THAT(Last().body,
                HasSubstr("\"blob\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                          std::string("b\0l\r\n", 5)));
    EXPECT_THAT(Last().body, testing::Not(testing::ContainsRegex("empty|none|refused")));
    m_Http.Reset();
    m_Buffer.clear();
    EXPECT_EQ(Failure(m_Http, m_Origin.Url("/echo")), "");
    EXPECT_EQ(Body(), "GET ") << "Reset drops the form";
}

TEST_F(Http, AProxyThatCannotBeResolvedIsPassedOverForThisRequestOnly) {
    ScopedEnv proxy("http_proxy", "http://user:env-secret@proxy.invalid:3128/");
    EXPECT_EQ(Failure(m_Http, m_Origin.Url("/"), "alice"), "");
    EXPECT_EQ(Failure(m_Http, m_Origin.Url("/"), "alice"), "");
    EXPECT_THAT(m_Log.Lines(), testing::Contains(HasSubstr(" WARN ")).Times(2));
    EXPECT_THAT(m_Log.Lines(),
                testing::Contains(
                    testing::EndsWith("HTTPcURL::PerformRequest:HTTP request failed while using "
                                      "proxy {proxy.invalid:3128}"))
                    .Times(2))
        << "the failure tag is cleared when a request is over";
    EXPECT_THAT(m_Log.Text(), testing::Not(testing::ContainsRegex("secret|alice")));
}

TEST_F(Http, ARealForwardProxyCarriesTheRequestWithTheCallersCredentials) {
    ASSERT_TRUE(TinyProxy::Installed()) << "scripts/deps.sh test installs tinyproxy";
    TinyProxy tinyproxy(m_Dir.Path(), "alice pw");
    ASSERT_TRUE(tinyproxy.Started()) << tinyproxy.Log();
    ScopedEnv proxy("http_proxy", tinyproxy.Url());
    EXPECT_THAT(Failure(m_Http, m_Origin.Url("/"), "mallory"),
                testing::MatchesRegex("HTTP operation failed: No error HTTP_CODE:40[17]"));
    EXPECT_EQ(Failure(m_Http, m_Origin.Url("/missing"), "alice"),
              "HTTP operation failed: No error HTTP_CODE:404");
    EXPECT_THAT(Last().Header("Via"), HasSubstr("loopback-proxy"));
}

TEST_F(Http, EveryObjectSharesOneConnectionCacheKeyedOnTheProxyAndItsCredentials) {
    // New objects in turn, then on two threads at once, each posting a body of its own.
    const auto posts = [this](const std::string& name, int count) {
        std::vector<char> buffer;
        for (int i = 0; i < count; ++i) {
            HTTPcURL http(buffer);
            buffer.clear();
            http.SetContent(name + std::to_string(i), "text/plain");
            http.Perform(m_Origin.Url("/echo"), "", "");
            if (std::string(buffer.begin(), buffer.end()) != "POST " + name + std::to_string(i))
                return false;
        }
        return true;
    };
    auto earlier = std::make_unique<HTTPcURL>(m_Buffer); // keeps the cookie it gets, hands back
    EXPECT_EQ(Failure(*earlier, m_Origin.Url("/large")), "");
    EXPECT_EQ(Failure(*earlier, m_Origin.Url("/echo")), "");
    EXPECT_EQ(Last().Header("Cookie"), "session=42");
    earlier.reset();
    EXPECT_TRUE(posts("a", 10));
    EXPECT_EQ(m_Origin.Connections(), 1);
    EXPECT_EQ(Last().Header("Cookie"), "") << "cookies stay with their object";
    auto other = std::async(std::launch::async, posts, "b", 40);
    EXPECT_TRUE(posts("c", 40));
    EXPECT_TRUE(other.get());
    EXPECT_LE(m_Origin.Connections(), 2);

    LoopbackHttpServer first(&Serve), second(&Serve);
    const std::pair<LoopbackHttpServer*, std::string> uses[] = {
        {&first, "alice"}, {&first, "bob"}, {&second, "alice"}, {&first, "alice"}, {&first, "bob"}};
    for (const auto& use : uses) {
        ScopedEnv proxy("http_proxy", use.first->Url());
        HTTPcURL http(m_Buffer);
        EXPECT_EQ(Failure(http, "http://origin.test/", use.second), "");
    }
    EXPECT_EQ(first.Connections(), 2) << "one for each user";
    EXPECT_EQ(second.Connections(), 1);
}

TEST_F(Http, ACallersWriteFunctionBoundsTheDecodedBody) {
    CCallerHttp bounded(m_Buffer, "", 1 << 20);
    EXPECT_THAT(Failure(bounded, m_Origin.Url("/bomb")), HasSubstr("Failed writing received data"));
    EXPECT_LE(m_Buffer.size(), 1u << 20);
}

bool SigpipeIgnored() {
    struct sigaction now {};
    sigaction(SIGPIPE, nullptr, &now);
    return now.sa_handler == SIG_IGN;
}

// Records whether SIGPIPE was ignored at any moment of its transfers.
class CWatchingHttp : public HTTPcURL {
public:
    using HTTPcURL::HTTPcURL;
    bool m_SawSigpipeIgnored = false;
    CURLcode PerformRequest(const std::string& url, const std::string& user,
                            const std::string& password) override {
        curl_easy_setopt(m_Curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(m_Curl, CURLOPT_XFERINFOFUNCTION, &Watch);
        curl_easy_setopt(m_Curl, CURLOPT_XFERINFODATA, this);
        return HTTPcURL::PerformRequest(url, user, password);
    }

private:
    static int Watch(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        static_cast<CWatchingHttp*>(self)->m_SawSigpipeIgnored |= SigpipeIgnored();
        return 0;
    }
};

// A server that takes a connection, reads a little of the request and hangs up.
class CHangUp {
public:
    CHangUp() {
        m_Thread = std::thread([this] {
            const int connection = accept(m_Listener, nullptr, nullptr);
            char start[1024];
            if (connection >= 0 && read(connection, start, sizeof start) >= 0)
                close(connection);
        });
    }
    ~CHangUp() {
        m_Thread.join();
        close(m_Listener);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_Port) + "/"; }

private:
    uint16_t m_Port = 0;
    int m_Listener = LoopbackListener(m_Port);
    std::thread m_Thread;
};

// The process's SIGPIPE stays the application's during transfers, and a peer that hangs up while
// a body goes out fails the request without raising it.
TEST_F(Http, TransfersLeaveSigpipeToTheApplication) {
    signal(SIGPIPE, SIG_DFL);
    CWatchingHttp watched(m_Buffer);
    EXPECT_EQ(Failure(watched, m_Origin.Url("/")), "");
    EXPECT_FALSE(watched.m_SawSigpipeIgnored || SigpipeIgnored());
    CHangUp server;
    m_Buffer.assign(8 << 20, 'x');
    EXPECT_THAT(Failure(m_Http, server.Url()), HasSubstr("HTTP operation failed"));
}

// openssl's test server, whose status page tells whether the TLS session was resumed.
TEST_F(Http, TlsTrustsOnlyTheCallersCertificateAndSharesItsSessions) {
    const std::string key = m_Dir / "key.pem", cert = m_Dir / "cert.pem";
    ASSERT_EQ(testing_support::Run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ed25519",
                                    "-nodes", "-keyout", key, "-out", cert, "-subj",
                                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"})
                  .exitCode,
              0);
    const std::string port = std::to_string(FreeLoopbackPort());
    ServerProcess server({"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:" + port, "-cert",
                          cert, "-key", key, "-www"});
    ASSERT_TRUE(server.WaitForOutput("ACCEPT")) << server.Output();
    const std::string url = "https://127.0.0.1:" + port + "/";
    EXPECT_THAT(Failure(m_Http, url),
                testing::MatchesRegex("HTTP operation failed: .*certificate.* HTTP_CODE:0"));
    for (const char* session : {"\nNew, ", "\nReused, "}) {
        CCallerHttp trusting(m_Buffer, cert);
        m_Buffer.clear();
        EXPECT_EQ(Failure(trusting, url), "");
        EXPECT_THAT(Body(), HasSubstr(session));
    }
}

// Without the fixture, whose object would keep the cache in use.
TEST(HttpGlobalCleanup, ReleasesTheSharedConnections) {
    std::vector<char> buffer;
    // The first request reads the desktop's proxy settings, whose reader keeps descriptors open.
    HTTPcURL(buffer).PerformRequest("http://127.0.0.1:1/", "", "");
    HTTPcURL::GlobalCleanup();
    const size_t open = OpenDescriptors();
    {
        LoopbackHttpServer origin(&Serve);
        HTTPcURL(buffer).Perform(origin.Url("/echo"), "", "");
        HTTPcURL::GlobalCleanup();
        HTTPcURL(buffer).Perform(origin.Url("/echo"), "", "");
        EXPECT_EQ(origin.Connections(), 2);
        HTTPcURL::GlobalCleanup();
    }
    EXPECT_EQ(OpenDescriptors(), open) << "the server's ends are closed with it, and so are ours";
}

} // namespace
