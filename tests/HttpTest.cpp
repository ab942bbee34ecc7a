#include "LoopbackServers.h"
#include "TestSupport.h"

#include <OrnUtil/Http.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace testing_support;
using testing::HasSubstr;

namespace {

HttpResponse Serve(const HttpRequest& request) {
    if (request.target == "/moved")
        return {302, {{"Location", "/echo"}}, ""};
    if (request.target == "/large")
        return {200, {{"Set-Cookie", "session=42"}}, std::string(300000, 'x') + "end"};
    return {request.target == "/missing" ? 404 : 200, {}, request.method + " " + request.body};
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

    // What Perform throws, or "" when it succeeds.
    std::string Failure(const std::string& url, const std::string& user = "") {
        try {
            return m_Http.Perform(url, user, user.empty() ? "" : "pw") ? "" : "false";
        } catch (const std::runtime_error& error) {
            return error.what();
        }
    }
    std::string Body() const { return std::string(m_Buffer.begin(), m_Buffer.end()); }
    HttpRequest Last() const { return m_Origin.Requests().back(); }
};

TEST_F(Http, TheResponseReplacesTheBufferWhoseContentIsPosted) {
    m_Http.HeaderAdd("X-Trace", "7");
    m_Http.CookieAdd("a=1");
    m_Http.CookieAdd("b=2");
    EXPECT_EQ(Failure(m_Origin.Url("/large")), "");
    EXPECT_EQ(Body(), std::string(300000, 'x') + "end") << "every chunk is kept";
    EXPECT_EQ(Last().method + Last().Header("X-Trace") + Last().Header("Cookie"), "GET7a=1;b=2;");

    // Reset drops the headers but keeps the cookies and the buffer, which is posted.
    m_Http.Reset();
    m_Buffer.resize(2);
    m_Http.SetContent("", "ignored");
    m_Http.SetContent("+y", "text/plain");
    EXPECT_EQ(Failure(m_Origin.Url("/moved")), "");
    EXPECT_EQ(Body(), "POST xx+y") << "a POST stays a POST across a redirect";
    EXPECT_EQ(Last().Header("Content-Type") + Last().Header("X-Trace"), "text/plain");
    EXPECT_EQ(Last().Header("Cookie"), "session=42; a=1;b=2;");

    // Beyond 1 MiB libcurl would otherwise ask for "100-continue" and wait for it.
    m_Buffer.assign(1100000, 'b');
    EXPECT_EQ(Failure(m_Origin.Url("/echo")), "");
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
    EXPECT_EQ(Failure(m_Origin.Url("/echo")), "");
    EXPECT_THAT(Last().Header("Content-Type"), HasSubstr("multipart/form-data; boundary="));
    EXPECT_THAT(Last().body, HasSubstr("\"field\"\r\nContent-Type: text/plain\r\n\r\nvalue\r\n"));
    EXPECT_THAT(Last().body,
                HasSubstr("\"blob\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                          std::string("b\0l\r\n", 5)));
    EXPECT_THAT(Last().body, testing::Not(testing::ContainsRegex("empty|none|refused")));
    m_Http.Reset();
    m_Buffer.clear();
    EXPECT_EQ(Failure(m_Origin.Url("/echo")), "");
    EXPECT_EQ(Body(), "GET ") << "Reset drops the form";
}

TEST_F(Http, AProxyThatCannotBeResolvedIsPassedOverForThisRequestOnly) {
    ScopedEnv proxy("http_proxy", "http://user:env-secret@proxy.invalid:3128/");
    EXPECT_EQ(Failure(m_Origin.Url("/"), "alice"), "");
    EXPECT_EQ(Failure(m_Origin.Url("/"), "alice"), "");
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
    EXPECT_THAT(Failure(m_Origin.Url("/"), "mallory"),
                testing::MatchesRegex("HTTP operation failed: No error HTTP_CODE:40[17]"));
    EXPECT_EQ(Failure(m_Origin.Url("/missing"), "alice"),
              "HTTP operation failed: No error HTTP_CODE:404");
    EXPECT_THAT(Last().Header("Via"), HasSubstr("loopback-proxy"));
}

// openssl's test server with a certificate made for 127.0.0.1 and trusted by nobody.
TEST_F(Http, TlsRefusesAnUntrustedCertificate) {
    const std::string key = m_Dir / "key.pem", cert = m_Dir / "cert.pem";
    ASSERT_EQ(testing_support::Run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                    "ec_paramgen_curve:P-256", "-nodes", "-keyout", key, "-out",
                                    cert, "-subj", "/CN=127.0.0.1"})
                  .exitCode,
              0);
    const std::string port = std::to_string(FreeLoopbackPort());
    ServerProcess server({"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:" + port, "-cert",
                          cert, "-key", key, "-WWW"});
    ASSERT_TRUE(server.WaitForOutput("ACCEPT")) << server.Output();
    EXPECT_THAT(Failure("https://127.0.0.1:" + port + "/"),
                testing::MatchesRegex("HTTP operation failed: .*certificate.* HTTP_CODE:0"));
}

} // namespace
